#pragma once

#include "records/CUserInfo.h"
#include "CSqlStore.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class CPreparedQueries;
class CSqlConnection;

// The service behind the centre or one named client, kept in an SQLite file or a PostgreSQL
// database (a connection URI, see CDbLocation); the engine only chooses the dialect. Calls arrive on the client's worker thread; each thread gets its own connection, since a Qt SQL
// connection serves only the thread that opened it. Every operate request is one transaction, and
// is refused when the signed-in user lacks its right in this database.
class CDatabaseStore : public CSqlStore
{
public:
    // `path`: a file path or a connection URI.
    explicit CDatabaseStore(const QString& path, int busyTimeoutMs = 2000);
    ~CDatabaseStore() override;

    const QString& path() const { return m_strPath; }

    // Reads a user and his rights; false with errorText for an unknown user or a failing database.
    bool findUser(const std::string& userName, rkservice::CUserInfo& user, std::set<int>& rights,
                  QString* errorText) const;

protected:
    QSqlDatabase* database(QString* errorText) override;
    CPreparedQueries* preparedQueries() const override;
    const IStoreDialect& dialect() const override;

private:
    struct Connection
    {
        std::unique_ptr<CSqlConnection> connection;
        std::unique_ptr<CPreparedQueries> queries; // goes first
    };
    QString m_strPath;
    const IStoreDialect& m_dialect;
    mutable std::mutex m_mutex;
    std::map<std::thread::id, Connection> m_mapConnections;
};
