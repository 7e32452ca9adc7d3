#include "CDbLocation.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A scheme of two letters or more (one is a Windows drive), after any blanks.
const QRegularExpression& schemePrefix()
{
    static const QRegularExpression re(QStringLiteral("^\\s*([A-Za-z][A-Za-z0-9+.-]+):"));
    return re;
}

QString passwordRefusal()
{
    return QStringLiteral("the connection URI holds a password; give it in PGPASSWORD or ~/.pgpass instead");
}

bool isPasswordKey(const QString& encodedKey)
{
    return QUrl::fromPercentEncoding(encodedKey.toUtf8()).compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
}

// A password in the user part of the authority ("user:secret@host"), read from the text itself:
// QUrl may not parse what holds one.
bool holdsUserPassword(const QString& text, int authorityStart)
{
    int end = text.size();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = text.indexOf(c, authorityStart);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString authority = text.mid(authorityStart, end - authorityStart);
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    return at >= 0 && authority.left(at).contains(QLatin1Char(':'));
}

bool holdsPasswordOption(const QString& text)
{
    const int query = text.indexOf(QLatin1Char('?'));
    if (query < 0)
        return false;
    const QString items = text.mid(query + 1).section(QLatin1Char('#'), 0, 0);
    for (const QString& item : items.split(QLatin1Char('&')))
        if (isPasswordKey(item.section(QLatin1Char('='), 0, 0)))
            return true;
    return false;
}

} // namespace

CDbLocation CDbLocation::parse(const QString& text)
{
    CDbLocation loc;
    loc.m_strText = text;
    if (text.isEmpty()) {
        loc.m_strError = QStringLiteral("no database given");
        return loc;
    }
    const QRegularExpressionMatch scheme = schemePrefix().match(text);
    if (!scheme.hasMatch())
        return loc;

    // SQLite would take anything else as a file name, and make a folder of the URI's parts:
    // a mistyped URI is refused, never a new, empty database.
    const QString name = scheme.captured(1);
    if (name.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) != 0 &&
        name.compare(QLatin1String("postgres"), Qt::CaseInsensitive) != 0) {
        loc.m_strText = redacted(text);
        loc.m_strError = QStringLiteral("\"%1\" 不是可用的数据库位置: 只支持 SQLite 文件路径和 postgresql:// URI "
                                        "(名称以 \"%2:\" 开头的文件请写成 ./%2:...)")
                             .arg(loc.m_strText, name);
        return loc;
    }
    loc.m_eKind = Postgres;
    const int rest = scheme.capturedEnd(0);
    if (!text.midRef(rest).startsWith(QLatin1String("//"))) {
        loc.m_strText = redacted(text);
        loc.m_strError = QStringLiteral("\"%1\" 不是有效的 PostgreSQL 连接 URI: \"%2:\" 后应为 \"//\" "
                                        "(postgresql://user@host:port/dbname)")
                             .arg(loc.m_strText, name);
        return loc;
    }
    if (holdsUserPassword(text, rest + 2) || holdsPasswordOption(text)) {
        // Keep the text from saying what it must not: it is shown in the window and in messages.
        loc.m_strText = QStringLiteral("postgresql://");
        loc.m_strError = passwordRefusal();
        return loc;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        loc.m_strText = redacted(text);
        // QUrl's text goes on with "; source was ..." and the parts: the reason alone.
        loc.m_strError = QStringLiteral("not a PostgreSQL connection URI (postgresql://user@host:port/dbname): %1")
                             .arg(url.errorString().section(QStringLiteral("; source was"), 0, 0));
        return loc;
    }
    if (!url.password().isEmpty()) {
        loc.m_strText = QStringLiteral("postgresql://");
        loc.m_strError = passwordRefusal();
        return loc;
    }
    loc.m_strHost = url.host();
    loc.m_nPort = url.port(0);
    loc.m_strUser = url.userName();
    loc.m_strDatabase = url.path().mid(1);
    if (loc.m_strDatabase.isEmpty() || loc.m_strDatabase.contains(QLatin1Char('/'))) {
        loc.m_strError = QStringLiteral("the connection URI names no database (postgresql://user@host:port/dbname)");
        return loc;
    }
    // Options become part of libpq's "key=value" list: allow plain words only.
    static const QRegularExpression key(QStringLiteral("^[a-z_]+$"));
    static const QRegularExpression value(QStringLiteral("^[A-Za-z0-9_.,/:@+-]+$"));
    QStringList options;
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (item.first.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) {
            loc.m_strText = QStringLiteral("postgresql://");
            loc.m_strError = passwordRefusal();
            return loc;
        }
        if (!key.match(item.first).hasMatch() || !value.match(item.second).hasMatch()) {
            loc.m_strError = QStringLiteral("unusable connection option \"%1\" in the URI").arg(item.first);
            return loc;
        }
        if (item.first == QLatin1String("host"))
            loc.m_strHost = item.second;
        else if (item.first == QLatin1String("port"))
            loc.m_nPort = item.second.toInt();
        else if (item.first == QLatin1String("user"))
            loc.m_strUser = item.second;
        else
            options << item.first + QLatin1Char('=') + item.second;
    }
    loc.m_strOptions = options.join(QLatin1Char(';'));
    return loc;
}

QString CDbLocation::redacted(const QString& text)
{
    // "scheme:", any slashes, the user, then ":" up to the last "@" of the authority; anywhere,
    // since a text may hold a URI after something else ("NAME=URI" of --client).
    static const QRegularExpression userInfo(
        QStringLiteral("(?<![A-Za-z0-9+.-])([A-Za-z][A-Za-z0-9+.-]+:/*[^:/?#@]*):[^/?#]*@"));
    QString out = text;
    out.replace(userInfo, QStringLiteral("\\1:***@"));
    const int query = out.indexOf(QLatin1Char('?'));
    if (query < 0)
        return out;
    // The option's name may be in any case, or percent-encoded.
    QStringList items = out.mid(query + 1).split(QLatin1Char('&'));
    for (QString& item : items) {
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq >= 0 && isPasswordKey(item.left(eq)))
            item = item.left(eq + 1) + QStringLiteral("***");
    }
    return out.left(query + 1) + items.join(QLatin1Char('&'));
}

bool CDbLocation::sameDatabase(const CDbLocation& other) const
{
    if (m_eKind != other.m_eKind)
        return false;
    if (m_eKind == File)
        return QFileInfo(m_strText).absoluteFilePath() == QFileInfo(other.m_strText).absoluteFilePath();
    return m_strHost == other.m_strHost && m_nPort == other.m_nPort && m_strDatabase == other.m_strDatabase;
}
