#pragma once

#include "PlatformExport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace UW {

// CSV as spreadsheet programs read it: RFC 4180 quoting, CRLF line ends, UTF-8 behind a
// byte-order mark (without it Chinese texts open as mojibake). A cell a spreadsheet would run as
// a formula is written as text.
class ITSM_PLATFORM_EXPORT CCsvWriter
{
public:
    static QByteArray byteOrderMark();
    // A field goes in quotes, with its quotes doubled, when it holds a comma, a quote, CR or LF.
    // One starting with "=", "+", "@", a tab or CR, or with "-" without being a number (a user
    // name, a remark), gets a leading apostrophe, which spreadsheets take as "this is text".
    static void appendField(QByteArray& out, const QString& field);
    // The text as written to the cell (before quoting): with the apostrophe where one is needed.
    static QString cellText(const QString& field);
    // The fields separated by commas, then CRLF.
    static void appendRecord(QByteArray& out, const QStringList& fields);
};

} // namespace UW
