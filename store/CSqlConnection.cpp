#include "CSqlConnection.h"

#include "CDriverFailureText.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {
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
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_strName))
        QSqlDatabase::removeDatabase(m_strName);
}

namespace {

// A WAL reader needs the -shm file beside the database, made by the first reader. Where no -wal
// holds changes not yet in the file, the file alone is the whole database: SQLite reads it so,
// making nothing beside it, when told it is immutable.
bool walWithoutSidecars(const QString& path)
{
    if (!QFileInfo(path).isFile() || QFile::exists(path + QStringLiteral("-wal")) ||
        QFile::exists(path + QStringLiteral("-shm")))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // SQLite opens the WAL when the header's read version (byte 19) is 2, whatever the rest says.
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith(QByteArray("SQLite format 3\0", 16)) && header.at(19) == 2;
}

} // namespace

void CSqlConnection::openFile(EMode mode, int busyTimeoutMs)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_strName);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
    const QString& path = m_location.path();
    m_bSnapshot = walWithoutSidecars(path) &&
                  (mode == ReadAsIs || !QFileInfo(QFileInfo(path).absolutePath()).isWritable());
    if (m_bSnapshot) {
        m_db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(m_location.path()).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                             QStringLiteral("?mode=ro&immutable=1"));
        options += QStringLiteral(";QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY");
    } else {
        m_db.setDatabaseName(m_location.path());
        if (mode != ReadWrite)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    }
    m_db.setConnectOptions(options);
    if (!m_db.open()) {
        m_strOpenError = m_db.lastError().text();
        if (m_strOpenError.trimmed().isEmpty())
            m_strOpenError = QStringLiteral("cannot open %1").arg(m_location.path());
        return;
    }
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

void CSqlConnection::openServer(EMode mode, int busyTimeoutMs)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_strName);
    if (!m_db.isValid()) {
        m_strOpenError = QStringLiteral("the PostgreSQL driver of Qt is not installed (package libqt5sql5-psql)");
        return;
    }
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
    m_db.setConnectOptions(options);
    if (!m_db.open()) {
        m_strOpenError = CDriverFailureText::describe(QString(), m_db.lastError().text());
        if (m_strOpenError.isEmpty())
            m_strOpenError = QStringLiteral("cannot connect to %1").arg(m_location.text());
        return;
    }
    QSqlQuery q(m_db);
    // libpq would print the server's notices (e.g. of IF NOT EXISTS) on stderr.
    bool ok = q.exec(QStringLiteral("SET client_min_messages = warning")) &&
              q.exec(QStringLiteral("SET lock_timeout = %1").arg(busyTimeoutMs));
    if (ok && mode != ReadWrite)
        ok = q.exec(QStringLiteral("SET default_transaction_read_only = on"));
    // The store's statements are short: compiling one costs more than it could save. A push's
    // read at 100 000 modules, whose generic plan is estimated for 200 changed modules, was
    // compiled on every run (24 ms of a 25 ms statement). Servers older than 11 have no JIT and
    // no such setting, hence no check.
    if (ok)
        q.exec(QStringLiteral("SET jit = off"));
    if (!ok) {
        m_strOpenError = CDriverFailureText::describe(QString(), q.lastError().text());
        m_db.close();
    }
}
