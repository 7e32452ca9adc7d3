/*
 * Gives a test its own store, either an SQLite file in a temporary folder or a database on the
 * shared PostgreSQL server. Both constructors lead to make(), which creates the schema at the
 * wanted version and leaves the file path or URI in m_strPath. The query helpers then open a
 * connection of their own from that string on each call, so they work alike on both backends.
 */
#include "CTestDatabase.h"

#include "store/CDbLocation.h"
#include "CPgTestServer.h"
#include "store/CSqlConnection.h"
#include "store/CStoreSchema.h"
#include "store/demo/CDemoData.h"
#include "store/CPgDialect.h"
#include "store/CSqliteDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

CTestDatabase::EBackend CTestDatabase::defaultBackend()
{
    // Any other value, or none, means SQLite.
    return qgetenv("ITSM_TEST_BACKEND") == "postgresql" ? Postgres : Sqlite;
}

CTestDatabase::CTestDatabase(bool emptyWhitelists, EBackend backend)
    : m_strPath(m_dir.filePath(QStringLiteral("store.db"))), m_eBackend(backend)
{
    make(backend, CStoreSchema::kVersion, emptyWhitelists);
}

CTestDatabase::CTestDatabase(int version, EBackend backend)
    : m_strPath(m_dir.filePath(QStringLiteral("store.db"))), m_eBackend(backend)
{
    make(backend, version, false);
}

void CTestDatabase::make(EBackend backend, int version, bool emptyWhitelists)
{
    QString error;
    m_bValid = m_dir.isValid();
    bool prepared = false;
    if (m_bValid && backend == Postgres) {
        CPgTestServer* server = CPgTestServer::shared();
        // A prepared store is copied: much quicker than making the schema and demo data each time.
        static QString preparedCopy;
        // The name is kept only once the preparation has succeeded, so after a failure the next
        // test database tries again.
        if (server && preparedCopy.isEmpty()) {
            QString uri;
            if (server->createDatabase(&uri, &error) && CStoreSchema::prepare(uri, CStoreSchema::CreateIfNew, &error, &CDemoData::fill))
                preparedCopy = CDbLocation::parse(uri).databaseName();
        }
        // The copy has the current schema, so it serves only that version; an older one starts
        // from an empty database and is built below.
        prepared = version == CStoreSchema::kVersion && !preparedCopy.isEmpty();
        // Replaces the file path set by the constructor with the new database's URI.
        m_bValid = server && server->createDatabase(&m_strPath, &error, prepared ? preparedCopy : QString());
    }
    if (m_bValid && !prepared)
        m_bValid = version == CStoreSchema::kVersion ? CStoreSchema::prepare(m_strPath, CStoreSchema::CreateIfNew, &error, &CDemoData::fill)
                                                     : CStoreSchema::createAtVersion(m_strPath, version, &error);
    if (!m_bValid)
        qWarning("cannot prepare %s: %s", qPrintable(m_strPath), qPrintable(error));
    // Done on this test's own database, after copying, so the shared prepared store keeps its
    // whitelist rows.
    if (m_bValid && emptyWhitelists)
        m_bValid = exec(QStringLiteral("DELETE FROM network_white")) && exec(QStringLiteral("DELETE FROM module_white"));
}

const IStoreDialect& CTestDatabase::dialect() const
{
    if (m_eBackend == Postgres)
        return CPgDialect::instance();
    return CSqliteDialect::instance();
}

bool CTestDatabase::exec(const QString& sql, const QVariantList& values) const
{
    CSqlConnection conn(m_strPath);
    // Declared after the connection and therefore destroyed before it, as a query must not outlive
    // its database. The same holds in value().
    QSqlQuery q(conn.db());
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

QVariant CTestDatabase::value(const QString& sql, const QVariantList& values) const
{
    CSqlConnection conn(m_strPath);
    QSqlQuery q(conn.db());
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    // First column of the first row. A failed query and an empty result both give an invalid
    // QVariant, without a warning.
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

void CTestDatabase::addUser(const QString& name, const std::set<int>& rights) const
{
    exec(QStringLiteral("INSERT INTO users(name, real_name, kind, status) VALUES(?, ?, 91, 1)"), {name, name});
    // The database assigns the id, so it is read back by name before the rights can refer to it;
    // the name should therefore be new.
    const QVariant id = value(QStringLiteral("SELECT id FROM users WHERE name = ?"), {name});
    for (int r : rights)
        exec(QStringLiteral("INSERT INTO user_rights(user_id, right_id) VALUES(?, ?)"), {id, r});
}
