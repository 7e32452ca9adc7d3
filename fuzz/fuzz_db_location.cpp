// The database location given with --db or --client: whatever the text, a location is a file
// only when nothing at its start looks like a URI scheme, a PostgreSQL location holds no
// password and only plain options, and no text shown of a location (itself, its refusal, its
// redacted form) gives away a password the text holds.
#include "FuzzSupport.h"

#include "store/CDbLocation.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

// "scheme:" (two characters or more, RFC 3986's letters) after blanks: what SQLite must never
// take for a file name. A one-letter scheme is a Windows drive.
bool looksLikeUri(const QString& text)
{
    int i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const int start = i;
    if (i >= text.size() || !isAsciiLetter(text[i]))
        return false;
    for (++i; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(':'))
            return i - start >= 2;
        if (!isAsciiLetter(c) && !isDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    return false;
}

// "key=value" as libpq's list may take it: a lower-case key, a value of plain characters.
bool plainOption(const QString& option)
{
    const int eq = option.indexOf(QLatin1Char('='));
    if (eq <= 0 || eq == option.size() - 1)
        return false;
    for (int i = 0; i < eq; ++i) {
        const QChar c = option[i];
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && c != QLatin1Char('_'))
            return false;
    }
    for (int i = eq + 1; i < option.size(); ++i) {
        const QChar c = option[i];
        if (!isAsciiLetter(c) && !isDigit(c) && !QStringLiteral("_.,/:@+-").contains(c))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const CDbLocation loc = CDbLocation::parse(text);
    const CDbLocation again = CDbLocation::parse(text);
    FUZZ_CHECK(loc.isValid() == again.isValid() && loc.errorText() == again.errorText() && loc.text() == again.text(), text);
    FUZZ_CHECK(loc.isValid() == loc.errorText().isEmpty(), text);

    if (text.isEmpty()) {
        FUZZ_CHECK(!loc.isValid(), text);
    } else if (!looksLikeUri(text)) {
        // Any other text is a file, as given.
        FUZZ_CHECK(loc.isValid() && !loc.isPostgres() && loc.path() == text, text);
    } else {
        FUZZ_CHECK(!loc.isValid() || loc.isPostgres(), text);
    }

    if (loc.isValid() && loc.isPostgres()) {
        const QUrl url(text, QUrl::StrictMode);
        FUZZ_CHECK(url.isValid() && url.password().isEmpty(), text);
        for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            FUZZ_CHECK(item.first.compare(QLatin1String("password"), Qt::CaseInsensitive) != 0, text);
        FUZZ_CHECK(!loc.databaseName().isEmpty() && !loc.databaseName().contains(QLatin1Char('/')), text);
        if (!loc.connectOptions().isEmpty())
            for (const QString& option : loc.connectOptions().split(QLatin1Char(';')))
                FUZZ_CHECK(plainOption(option), text + QStringLiteral(" -> ") + option);
        FUZZ_CHECK(loc.text() == text, text);
    }

    // A password as a URL reader finds it, in the form the text spells it: the text up to its end
    // (scheme, user, password) is shown nowhere. (The same characters may come again later, in
    // the path say, where they are no password: those may stay.)
    const QUrl tolerant(text, QUrl::TolerantMode);
    const QString password = tolerant.password(QUrl::FullyEncoded);
    const int at = text.indexOf(QLatin1Char(':') + password + QLatin1Char('@'));
    if (tolerant.scheme().size() >= 2 && password.size() >= 3 && at >= 0) {
        const QString secret = text.left(at + password.size() + 2);
        const int elsewhere = text.count(secret) - 1;
        FUZZ_CHECK(!loc.isValid(), text);
        FUZZ_CHECK(loc.text().count(secret) <= elsewhere && loc.errorText().count(secret) <= elsewhere, text);
        FUZZ_CHECK(CDbLocation::redacted(text).count(secret) <= elsewhere, text);
    }
    return 0;
}
