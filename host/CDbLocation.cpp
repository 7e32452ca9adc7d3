/*
 * Turns a database location into its parts and says whether two locations mean the same database.
 * A text with a PostgreSQL scheme is split into host, port, user, database and extra options;
 * other texts stay as they are and are treated as file paths. Parsing does not throw: it stops at
 * the first problem and leaves an error text in the result, so callers must check validity before
 * using the parts.
 */
#include "CDbLocation.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

CDbLocation CDbLocation::parse(const QString& text)
{
    CDbLocation loc;
    loc.m_strText = text;
    if (text.isEmpty()) {
        loc.m_strError = QStringLiteral("no database given");
        return loc;
    }
    if (!text.startsWith(QLatin1String("postgresql://")) && !text.startsWith(QLatin1String("postgres://")))
        return loc;

    loc.m_eKind = Postgres;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        loc.m_strError = QStringLiteral("not a PostgreSQL connection URI (postgresql://user@host:port/dbname): %1")
                             .arg(url.errorString());
        return loc;
    }
    if (!url.password().isEmpty()) {
        // Keep the text from saying what it must not: it is shown in the window and in messages.
        loc.m_strText = QStringLiteral("postgresql://");
        loc.m_strError = QStringLiteral("the connection URI holds a password; give it in PGPASSWORD or ~/.pgpass instead");
        return loc;
    }
    loc.m_strHost = url.host();
    // Port 0 means that the URI names none; CSqlConnection then sets no port.
    loc.m_nPort = url.port(0);
    loc.m_strUser = url.userName();
    // The path comes with its leading slash: "/itsm" becomes "itsm".
    loc.m_strDatabase = url.path().mid(1);
    if (loc.m_strDatabase.isEmpty() || loc.m_strDatabase.contains(QLatin1Char('/'))) {
        loc.m_strError = QStringLiteral("the connection URI names no database (postgresql://user@host:port/dbname)");
        return loc;
    }
    // Options become part of libpq's "key=value" list: allow plain words only.
    static const QRegularExpression key(QStringLiteral("^[a-z_]+$"));
    static const QRegularExpression value(QStringLiteral("^[A-Za-z0-9_.,/:@+-]+$"));
    QStringList options;
    // Decoding comes before the checks, so an encoded separator is seen as itself: "a%3Bb" arrives
    // as "a;b" and the value pattern refuses it.
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (item.first == QLatin1String("password")) {
            loc.m_strText = QStringLiteral("postgresql://");
            loc.m_strError = QStringLiteral("the connection URI holds a password; give it in PGPASSWORD or ~/.pgpass instead");
            return loc;
        }
        if (!key.match(item.first).hasMatch() || !value.match(item.second).hasMatch()) {
            loc.m_strError = QStringLiteral("unusable connection option \"%1\" in the URI").arg(item.first);
            return loc;
        }
        // Host, port and user given as options replace those from the front of the URI and stay
        // out of the option list.
        if (item.first == QLatin1String("host"))
            loc.m_strHost = item.second;
        else if (item.first == QLatin1String("port"))
            loc.m_nPort = item.second.toInt();
        else if (item.first == QLatin1String("user"))
            loc.m_strUser = item.second;
        else
            options << item.first + QLatin1Char('=') + item.second;
    }
    // Qt separates connect options with semicolons. For
    // "?host=/run/pg&sslmode=require&application_name=x" the host is "/run/pg" and the list
    // "sslmode=require;application_name=x".
    loc.m_strOptions = options.join(QLatin1Char(';'));
    return loc;
}

QString CDbLocation::redacted(const QString& text)
{
    static const QRegularExpression userInfo(QStringLiteral("(postgres(?:ql)?://[^:/@?#]*):[^@/?#]*@"));
    static const QRegularExpression passwordOption(QStringLiteral("([?&]password=)[^&#]*"));
    QString out = text;
    out.replace(userInfo, QStringLiteral("\\1:***@"));
    return out.replace(passwordOption, QStringLiteral("\\1***"));
}

bool CDbLocation::sameDatabase(const CDbLocation& other) const
{
    if (m_eKind != other.m_eKind)
        return false;
    // Absolute paths make a relative and a full spelling of one file equal; symbolic links are not
    // resolved.
    if (m_eKind == File)
        return QFileInfo(m_strText).absoluteFilePath() == QFileInfo(other.m_strText).absoluteFilePath();
    // User and options do not count: two accounts on one server database still share the same
    // data.
    return m_strHost == other.m_strHost && m_nPort == other.m_nPort && m_strDatabase == other.m_strDatabase;
}
