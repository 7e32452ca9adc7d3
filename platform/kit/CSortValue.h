#pragma once

#include "PlatformExport.h"

#include <QString>
#include <QtGlobal>

namespace UW {

// What a table cell sorts by. A column sorts as the kind most of its texts read as: addresses
// (IPv4 or IPv6, with an optional port) by address then port, numbers (signs, thousands
// separators, decimals, a percent sign) by value, dates and times by time; other texts by the
// collation of their locale. Empty cells and the placeholder "-" come first; texts that do not
// read as the column's kind come after those that do.
class ITSM_PLATFORM_EXPORT CSortValue
{
public:
    enum Kind { KIND_TEXT, KIND_ADDRESS, KIND_NUMBER, KIND_TIME };
    enum Rank { RANK_EMPTY = 0, RANK_VALUE = 1, RANK_TEXT = 2 };

    // The value of `text` read as `kind`; rank RANK_TEXT when it does not read so (and always
    // for KIND_TEXT).
    static CSortValue read(const QString& text, Kind kind);
    // A number held as one (no text to read).
    static CSortValue ofNumber(double value);
    // Compares two values read as the same kind; RANK_TEXT values compare equal here (the
    // caller compares their collation keys).
    static int compare(const CSortValue& a, const CSortValue& b);

    static bool isEmptyText(const QString& text);
    static bool readAddress(const QString& text, quint64* hi, quint64* lo, int* port);
    static bool readNumber(const QString& text, double* value);
    // A millisecond count that orders dates with times; a time alone gives its milliseconds of the day.
    static bool readTime(const QString& text, qint64* ms);

    int rank() const { return m_nRank; }
    // The value as numbers that order as compare() does (for RANK_VALUE values): a, then b, then c.
    void packed(quint64* a, quint64* b, qint32* c) const;

private:
    int m_nRank = RANK_EMPTY;
    Kind m_eKind = KIND_TEXT;
    quint64 m_hi = 0; // address (IPv4 as ::ffff:a.b.c.d), or the bits of the time
    quint64 m_lo = 0;
    int m_nPort = -1;
    double m_dNumber = 0;
};

} // namespace UW
