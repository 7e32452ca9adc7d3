#include "CSqlConnection.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

namespace {
QAtomicInt g_nextId;
}

CSqlConnection::CSqlConnection(const QString& path, EMode mode, int busyTimeoutMs)
    : m_strName(QStringLiteral("itsm-store-%1").arg(g_nextId.fetchAndAddRelaxed(1))), m_strPath(path)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_strName);
    m_db.setDatabaseName(path);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
    if (mode == ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    m_db.setConnectOptions(options);
    if (!m_db.open()) {
        m_strOpenError = m_db.lastError().text();
        if (m_strOpenError.trimmed().isEmpty())
            m_strOpenError = QStringLiteral("cannot open %1").arg(path);
        return;
    }
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

CSqlConnection::~CSqlConnection()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_strName);
}
