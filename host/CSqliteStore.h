#pragma once

#include "records/CUserInfo.h"
#include "store/CSqlStore.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class CSqlConnection;

// The service behind the centre or one named client, kept in one SQLite file.
// Calls arrive on the client's worker thread; each thread gets its own connection, since a Qt SQL
// connection serves only the thread that opened it. Every operate request is one transaction, and
// is refused when the signed-in user lacks its right in this database.
class CSqliteStore : public CSqlStore
{
public:
    explicit CSqliteStore(const QString& path, int busyTimeoutMs = 2000);
    ~CSqliteStore() override;

    const QString& path() const { return m_strPath; }

    // Reads a user and his rights; false with errorText for an unknown user or a failing database.
    bool findUser(const std::string& userName, rkservice::CUserInfo& user, std::set<int>& rights,
                  QString* errorText) const;

protected:
    QSqlDatabase* database(QString* errorText) override;
    const IStoreDialect& dialect() const override;

private:
    QString m_strPath;
    std::mutex m_mutex;
    std::map<std::thread::id, std::unique_ptr<CSqlConnection>> m_mapConnections;
};
