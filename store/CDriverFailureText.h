#pragma once

#include <QString>

// The database driver's common connection failures in Chinese. The driver's own words follow on a
// line of their own behind kDetailMark, so a box can show them as its detail; the Chinese text
// names the database or the connection, which tells readers of it that the entry is not at fault.
class CDriverFailureText
{
public:
    static const char* const kDetailMark;

    // The Chinese text of a known failure, or empty.
    static QString known(const QString& driverText);
    // "PREFIX: CHINESE\nkDetailMark WORDS" for a known failure, else "PREFIX: WORDS" (no prefix
    // when it is empty).
    static QString describe(const QString& prefix, const QString& driverText);
    // Splits a text made by describe() into its main text and the driver's words; a text without
    // the mark is all main text.
    static void split(const QString& text, QString* main, QString* detail);
};
