/*
 * Opens one Qt SQL connection to either an SQLite file or a PostgreSQL server and closes it again
 * with the object. The constructor picks the way by the parsed location and does not throw: a
 * failure leaves the connection closed and a reason in m_strOpenError. Callers therefore check
 * isOpen() before using db().
 */
#include "CSqlConnection.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Qt keeps connections in a registry by name, so each needs a name of its own. Connections may be
// made on several threads, hence the atomic; only uniqueness matters, so relaxed order is enough.
QAtomicInt g_nextId;
// A server that does not answer is reported instead of waited for.
const int kConnectTimeoutS = 5;
} // namespace

CSqlConnection::CSqlConnection(const CDbLocation& location, EMode mode, int busyTimeoutMs)
    : m_strName(QStringLiteral("itsm-store-%1").arg(g_nextId.fetchAndAddRelaxed(1))), m_location(location)
{
    if (!m_location.isValid())
        m_strOpenError = m_location.errorText();
    else if (m_location.isPostgres())
        openServer(mode, busyTimeoutMs);
    else
        openFile(mode, busyTimeoutMs);
}

CSqlConnection::CSqlConnection(const QString& location, EMode mode, int busyTimeoutMs)
    : CSqlConnection(CDbLocation::parse(location), mode, busyTimeoutMs)
{
}

CSqlConnection::~CSqlConnection()
{
    m_db.close();
    // Qt wants no handle left when a connection is removed, so the member is emptied first.
    // Queries made from db() must be gone by then as well.
    m_db = QSqlDatabase();
    // For an invalid location nothing was ever registered under the name.
    if (QSqlDatabase::contains(m_strName))
        QSqlDatabase::removeDatabase(m_strName);
}

void CSqlConnection::openFile(EMode mode, int busyTimeoutMs)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_strName);
    m_db.setDatabaseName(m_location.path());
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
    // In this mode SQLite does not create a missing file; opening fails instead.
    if (mode == ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    m_db.setConnectOptions(options);
    if (!m_db.open()) {
        m_strOpenError = m_db.lastError().text();
        if (m_strOpenError.trimmed().isEmpty())
            m_strOpenError = QStringLiteral("cannot open %1").arg(m_location.path());
        return;
    }
    // SQLite has foreign keys off by default and keeps the setting per connection, so it is made
    // after each opening.
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

void CSqlConnection::openServer(EMode mode, int busyTimeoutMs)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_strName);
    if (!m_db.isValid()) {
        m_strOpenError = QStringLiteral("the PostgreSQL driver of Qt is not installed (package libqt5sql5-psql)");
        return;
    }
    // Host, port and user are set only when given; otherwise libpq falls back on its own defaults.
    if (!m_location.host().isEmpty())
        m_db.setHostName(m_location.host());
    if (m_location.port() > 0)
        m_db.setPort(m_location.port());
    if (!m_location.user().isEmpty())
        m_db.setUserName(m_location.user());
    m_db.setDatabaseName(m_location.databaseName());
    // Keepalives: a server behind a silently broken network is noticed in about a minute, not hours.
    QString options = QStringLiteral("connect_timeout=%1;keepalives_idle=30;keepalives_interval=10;keepalives_count=3")
                          .arg(kConnectTimeoutS);
    // The URI's own options come last, so they win.
    if (!m_location.connectOptions().isEmpty())
        options += QLatin1Char(';') + m_location.connectOptions();
    // With the values above a dead link shows after 30 + 3 * 10 = 60 seconds of silence.
    m_db.setConnectOptions(options);
    if (!m_db.open()) {
        m_strOpenError = m_db.lastError().text().simplified();
        if (m_strOpenError.isEmpty())
            m_strOpenError = QStringLiteral("cannot connect to %1").arg(m_location.text());
        return;
    }
    // These settings belong to the session, so they are made anew for each connection. PostgreSQL
    // reads a bare lock_timeout as milliseconds, the unit of busyTimeoutMs.
    QSqlQuery q(m_db);
    // libpq would print the server's notices (e.g. of IF NOT EXISTS) on stderr.
    bool ok = q.exec(QStringLiteral("SET client_min_messages = warning")) &&
              q.exec(QStringLiteral("SET lock_timeout = %1").arg(busyTimeoutMs));
    if (ok && mode == ReadOnly)
        ok = q.exec(QStringLiteral("SET default_transaction_read_only = on"));
    // A session that is only half set up is closed, so an open connection has all its settings.
    // The error is read before the close.
    if (!ok) {
        m_strOpenError = q.lastError().text().simplified();
        m_db.close();
    }
}
