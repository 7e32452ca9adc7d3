/*
 * Turns cell texts into UTF-8 CSV records. appendRecord separates the fields with commas and ends
 * the line; appendField first lets cellText put an apostrophe before a text that a spreadsheet
 * would run as a formula, then quotes the result if it needs it. The byte order mark is separate,
 * for the caller to put once ahead of the first record.
 */
#include "kit/CCsvWriter.h"

namespace UW {

QByteArray CCsvWriter::byteOrderMark()
{
    return QByteArray("\xEF\xBB\xBF", 3);
}

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A negative amount as the tables show it: "-12", "-1,234.50", "-.5", "-3.2%", "-1e-3".
// Thousands separators only in groups of three.
bool isNegativeNumber(const QString& t)
{
    int i = 1; // after the "-"
    const int n = t.size();
    int digits = 0;
    int group = -1; // digits since the last separator, -1 before the first
    for (; i < n && (isDigit(t[i]) || t[i] == QLatin1Char(',')); ++i) {
        if (t[i] == QLatin1Char(',')) {
            // "-1,234" passes; "-1234,567" fails here with four digits before the first comma, and
            // "-1,23" fails after the loop on its short last group.
            if (digits == 0 || (group >= 0 && group != 3) || (group < 0 && digits > 3))
                return false;
            group = 0;
            continue;
        }
        ++digits;
        if (group >= 0)
            ++group;
    }
    if (group >= 0 && group != 3)
        return false;
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        for (; i < n && isDigit(t[i]); ++i)
            ++digits;
    }
    // Digits on both sides of the point are counted, so "-.5" passes and "-." does not.
    if (digits == 0)
        return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ++i;
        const int start = i;
        for (; i < n && isDigit(t[i]); ++i) {
        }
        if (i == start)
            return false;
    }
    if (i < n && t[i] == QLatin1Char('%'))
        ++i;
    // Anything left over, as in "-1+2", means it is no plain number, and the field gets the
    // apostrophe.
    return i == n;
}

bool runsAsFormula(const QString& field)
{
    if (field.isEmpty())
        return false;
    switch (field[0].unicode()) {
    case '=':
    case '+':
    case '@':
    case '\t':
    case '\r':
        return true;
    case '-':
        // A lone "-" (an empty cell's mark) computes nothing; a negative amount must stay a number.
        return field.size() > 1 && !isNegativeNumber(field);
    default:
        return false;
    }
}

} // namespace

QString CCsvWriter::cellText(const QString& field)
{
    return runsAsFormula(field) ? QLatin1Char('\'') + field : field;
}

void CCsvWriter::appendField(QByteArray& out, const QString& given)
{
    // Done before the quote test so that the apostrophe lands inside the quotes: =A1,B1 becomes
    // "'=A1,B1".
    const QString field = cellText(given);
    bool quote = false;
    for (const QChar c : field) {
        const ushort u = c.unicode();
        if (u == ',' || u == '"' || u == '\r' || u == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += field.toUtf8();
        return;
    }
    out += '"';
    // A quote inside a quoted field is written twice: a"b becomes "a""b".
    QString doubled = field;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    out += doubled.toUtf8();
    out += '"';
}

void CCsvWriter::appendRecord(QByteArray& out, const QStringList& fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        appendField(out, fields[i]);
    }
    out += "\r\n";
}

} // namespace UW
