/*
 * Turns cell texts into sort values and orders them. read() picks the parser for the requested
 * kind and records in the rank whether it succeeded; compare() orders by rank first and looks at
 * the parsed fields only for RANK_VALUE. packed() expresses the same order as plain integers, so a
 * change to one must be matched in the other. The small readers share a cursor `i` that they
 * advance past what they consume, and callers check that the cursor reached the end of the text.
 */
#include "kit/CSortValue.h"

#include <cstring>

namespace UW {

namespace {

bool isDigit(QChar c)
{
    // Only ASCII digits count; QChar::isDigit() would also accept digits of other scripts, for
    // which subtracting '0' gives wrong values.
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Reads `count` (min..max) decimal digits at `i`; false when fewer than min.
bool readDigits(const QString& s, int& i, int minCount, int maxCount, int* value)
{
    int v = 0;
    int n = 0;
    while (i < s.size() && n < maxCount && isDigit(s[i])) {
        v = v * 10 + (s[i].unicode() - '0');
        ++i;
        ++n;
    }
    *value = v;
    // The cursor stays advanced even on failure, so a caller that wants to try another form must
    // reset it. Digits beyond maxCount are left unread: "1234" with a maximum of 3 yields 123 and
    // leaves "4" to fail the caller's next check.
    return n >= minCount;
}

bool readIpv4(const QString& s, int& i, quint32* out)
{
    quint32 v = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= s.size() || s[i] != QLatin1Char('.'))
                return false;
            ++i;
        }
        int octet = 0;
        if (!readDigits(s, i, 1, 3, &octet) || octet > 255)
            return false;
        v = (v << 8) | quint32(octet);
    }
    *out = v;
    return true;
}

bool readPort(const QString& s, int& i, int* port)
{
    // A missing port is valid and leaves *port as the caller set it, which is -1 in readAddress.
    if (i >= s.size())
        return true;
    if (s[i] != QLatin1Char(':'))
        return false;
    ++i;
    int p = 0;
    if (!readDigits(s, i, 1, 5, &p) || p > 65535 || i != s.size())
        return false;
    *port = p;
    return true;
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// RFC 4291 text forms: eight groups, one "::", an IPv4 tail.
bool readIpv6(const QString& s, quint64* hi, quint64* lo)
{
    quint16 groups[8] = {};
    int count = 0;
    // Index of the group before which "::" stands, or -1 while none was seen.
    int gap = -1;
    int i = 0;
    const int n = s.size();
    if (n < 2)
        return false;
    // A leading colon is valid only as part of "::". Starting after both colons lets "::" alone
    // pass with no groups, giving all zeros.
    if (s[0] == QLatin1Char(':')) {
        if (s[1] != QLatin1Char(':'))
            return false;
        gap = 0;
        i = 2;
    }
    while (i < n) {
        if (count == 8)
            return false;
        // An IPv4 tail?
        int j = i;
        quint32 v4 = 0;
        // The tail fills two groups, hence at most 6 before it. The attempt runs on the copy j, so
        // when it fails the same characters are read as hex from i.
        if (count <= 6 && readIpv4(s, j, &v4) && j == n) {
            groups[count++] = quint16(v4 >> 16);
            groups[count++] = quint16(v4 & 0xffff);
            i = j;
            break;
        }
        int v = 0;
        int digits = 0;
        while (i < n && digits < 4 && hexValue(s[i]) >= 0) {
            v = v * 16 + hexValue(s[i]);
            ++i;
            ++digits;
        }
        if (digits == 0)
            return false;
        groups[count++] = quint16(v);
        if (i == n)
            break;
        if (s[i] != QLatin1Char(':'))
            return false;
        ++i;
        if (i < n && s[i] == QLatin1Char(':')) {
            // With two gaps it would be unclear how many zero groups each stands for.
            if (gap >= 0)
                return false;
            gap = count;
            ++i;
        } else if (i == n) {
            return false; // a trailing single colon
        }
    }
    if (gap < 0 && count != 8)
        return false;
    if (gap >= 0) {
        // "::" has to replace at least one group, so eight written groups plus a gap are rejected.
        if (count == 8)
            return false;
        // The groups after the gap move to the end and the space between is zeroed. For "1::2:3",
        // count is 3, gap 1 and tail 2: 3 goes to groups[7], 2 to groups[6], and groups 1 to 5
        // become 0. Copying from the back avoids overwriting a group before it has been moved.
        const int tail = count - gap;
        for (int k = 0; k < tail; ++k)
            groups[7 - k] = groups[count - 1 - k];
        for (int k = gap; k < 8 - tail; ++k)
            groups[k] = 0;
    }
    *hi = 0;
    *lo = 0;
    for (int k = 0; k < 4; ++k)
        *hi = (*hi << 16) | groups[k];
    for (int k = 4; k < 8; ++k)
        *lo = (*lo << 16) | groups[k];
    return true;
}

qint64 daysFromCivil(int y, int m, int d)
{
    // A day number of the proleptic Gregorian calendar (days since 0000-03-01).
    y -= m <= 2;
    // Years are counted from March, so a leap day falls at the end of its year. 1970-01-01 becomes
    // year 1969, era 4, yoe 369, doy 306 and doe 135080, which gives 719468.
    const qint64 era = y / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

bool readClock(const QString& s, int& i, qint64* ms)
{
    int h = 0, mi = 0, sec = 0, milli = 0;
    if (!readDigits(s, i, 1, 2, &h) || h > 23)
        return false;
    if (i >= s.size() || s[i] != QLatin1Char(':'))
        return false;
    ++i;
    if (!readDigits(s, i, 2, 2, &mi) || mi > 59)
        return false;
    if (i < s.size() && s[i] == QLatin1Char(':')) {
        ++i;
        // 60 is let through for a leap second; it counts the same as second 0 of the next minute.
        if (!readDigits(s, i, 2, 2, &sec) || sec > 60)
            return false;
        if (i < s.size() && s[i] == QLatin1Char('.')) {
            ++i;
            int digits = i;
            if (!readDigits(s, i, 1, 3, &milli))
                return false;
            // `digits` held the start index and now becomes the number of digits read, so the
            // fraction is scaled to milliseconds: ".5" gives 500 and ".05" gives 50.
            for (digits = i - digits; digits < 3; ++digits)
                milli *= 10;
        }
    }
    *ms = ((qint64(h) * 60 + mi) * 60 + sec) * 1000 + milli;
    return true;
}

} // namespace

bool CSortValue::isEmptyText(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("-");
}

bool CSortValue::readAddress(const QString& text, quint64* hi, quint64* lo, int* port)
{
    const QString s = text.trimmed();
    *port = -1;
    int i = 0;
    quint32 v4 = 0;
    if (readIpv4(s, i, &v4)) {
        if (!readPort(s, i, port))
            return false;
        *hi = 0;
        *lo = 0xffff00000000ULL | v4;
        return true;
    }
    // An IPv6 address can carry a port only in brackets, as in "[::1]:80", because its own groups
    // are separated by colons.
    if (s.startsWith(QLatin1Char('['))) {
        const int close = s.indexOf(QLatin1Char(']'));
        if (close < 0 || !readIpv6(s.mid(1, close - 1), hi, lo))
            return false;
        i = close + 1;
        return readPort(s, i, port);
    }
    return readIpv6(s, hi, lo);
}

bool CSortValue::readNumber(const QString& text, double* value)
{
    const QString s = text.trimmed();
    int i = 0;
    const int n = s.size();
    bool negative = false;
    if (i < n && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    double v = 0;
    int intDigits = 0;
    int groupDigits = -1; // digits since the last thousands separator, -1 before any
    for (; i < n; ++i) {
        const QChar c = s[i];
        if (isDigit(c)) {
            v = v * 10 + (c.unicode() - '0');
            ++intDigits;
            if (groupDigits >= 0 && ++groupDigits > 3)
                return false;
        } else if (c == QLatin1Char(',') && intDigits > 0 && (groupDigits < 0 ? intDigits <= 3 : groupDigits == 3)) {
            groupDigits = 0;
        } else {
            break;
        }
    }
    // The last group must have exactly three digits: "1,234" passes and "1,23" fails here.
    // "1234,567" stops at the comma, which may follow at most three leading digits, and fails the
    // end check below.
    if (intDigits == 0 || (groupDigits >= 0 && groupDigits != 3))
        return false;
    if (i < n && s[i] == QLatin1Char('.')) {
        ++i;
        double scale = 0.1;
        int fracDigits = 0;
        for (; i < n && isDigit(s[i]); ++i, ++fracDigits, scale /= 10)
            v += (s[i].unicode() - '0') * scale;
        if (fracDigits == 0)
            return false;
    }
    // The percent sign is dropped without scaling, so "50%" reads as 50.
    if (i < n && s[i] == QLatin1Char('%'))
        ++i;
    if (i != n)
        return false;
    *value = negative ? -v : v;
    return true;
}

bool CSortValue::readTime(const QString& text, qint64* ms)
{
    const QString s = text.trimmed();
    int i = 0;
    int y = 0, m = 0, d = 0;
    const int start = i;
    if (readDigits(s, i, 4, 4, &y) && i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('/'))) {
        const QChar sep = s[i++];
        if (!readDigits(s, i, 1, 2, &m) || m < 1 || m > 12 || i >= s.size() || s[i] != sep)
            return false;
        ++i;
        if (!readDigits(s, i, 1, 2, &d) || d < 1 || d > 31)
            return false;
        qint64 clock = 0;
        if (i < s.size()) {
            if (s[i] != QLatin1Char(' ') && s[i] != QLatin1Char('T'))
                return false;
            ++i;
            if (!readClock(s, i, &clock) || i != s.size())
                return false;
        }
        *ms = daysFromCivil(y, m, d) * 86400000LL + clock;
        return true;
    }
    // The date attempt may have consumed digits, as with the "12" of "12:30", so the clock is read
    // from the start again.
    i = start;
    qint64 clock = 0;
    if (!readClock(s, i, &clock) || i != s.size())
        return false;
    *ms = clock;
    return true;
}

CSortValue CSortValue::read(const QString& text, Kind kind)
{
    CSortValue v;
    v.m_eKind = kind;
    if (isEmptyText(text))
        return v;
    // Text that is not empty counts as unreadable until a reader succeeds. A failed reader may
    // leave some fields written, which is harmless to compare() because it ignores them at this
    // rank.
    v.m_nRank = RANK_TEXT;
    switch (kind) {
    case KIND_ADDRESS:
        if (readAddress(text, &v.m_hi, &v.m_lo, &v.m_nPort))
            v.m_nRank = RANK_VALUE;
        break;
    case KIND_NUMBER:
        if (readNumber(text, &v.m_dNumber))
            v.m_nRank = RANK_VALUE;
        break;
    case KIND_TIME: {
        qint64 ms = 0;
        if (readTime(text, &ms)) {
            v.m_hi = quint64(ms);
            v.m_nRank = RANK_VALUE;
        }
        break;
    }
    case KIND_TEXT:
        break;
    }
    return v;
}

int CSortValue::compare(const CSortValue& a, const CSortValue& b)
{
    if (a.m_nRank != b.m_nRank)
        return a.m_nRank < b.m_nRank ? -1 : 1;
    if (a.m_nRank != RANK_VALUE)
        return 0;
    switch (a.m_eKind) {
    case KIND_ADDRESS:
        if (a.m_hi != b.m_hi)
            return a.m_hi < b.m_hi ? -1 : 1;
        if (a.m_lo != b.m_lo)
            return a.m_lo < b.m_lo ? -1 : 1;
        // An address without a port holds -1 and so comes before the same address with port 0 or
        // higher.
        return a.m_nPort == b.m_nPort ? 0 : (a.m_nPort < b.m_nPort ? -1 : 1);
    case KIND_NUMBER:
        return a.m_dNumber == b.m_dNumber ? 0 : (a.m_dNumber < b.m_dNumber ? -1 : 1);
    case KIND_TIME:
        // m_hi holds the bits of a signed count, so it is cast back before ordering.
        return a.m_hi == b.m_hi ? 0 : (qint64(a.m_hi) < qint64(b.m_hi) ? -1 : 1);
    case KIND_TEXT:
        break;
    }
    return 0;
}

CSortValue CSortValue::ofNumber(double value)
{
    CSortValue v;
    v.m_eKind = KIND_NUMBER;
    v.m_nRank = RANK_VALUE;
    v.m_dNumber = value;
    return v;
}

void CSortValue::packed(quint64* a, quint64* b, qint32* c) const
{
    *a = *b = 0;
    *c = 0;
    switch (m_eKind) {
    case KIND_ADDRESS:
        *a = m_hi;
        *b = m_lo;
        *c = m_nPort;
        break;
    case KIND_NUMBER: {
        const double v = m_dNumber == 0 ? 0.0 : m_dNumber; // -0 orders as 0
        quint64 bits;
        // Read as unsigned integers, IEEE doubles order wrongly for negatives. Setting the top bit
        // of positives and inverting all bits of negatives repairs this: -2, -1 and 1 give values
        // starting 0x3fff, 0x400f and 0xbff0.
        std::memcpy(&bits, &v, sizeof bits);
        *a = (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
        break;
    }
    // Flipping the sign bit makes signed order match unsigned order: -1 becomes 0x7fff... and 0
    // becomes 0x8000...
    case KIND_TIME:
        *a = m_hi ^ (quint64(1) << 63);
        break;
    case KIND_TEXT:
        break;
    }
}

} // namespace UW
