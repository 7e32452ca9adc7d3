#pragma once

#include "records/CUserInfo.h"
#include "service/IItsmStore.h"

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
class CSqliteStore : public KDS::IItsmStore
{
public:
    explicit CSqliteStore(const QString& path, int busyTimeoutMs = 2000);
    ~CSqliteStore() override;

    const QString& path() const { return m_strPath; }

    // The administrator whose rights operations are checked against; set by the host at sign-in.
    void setSignedInUser(const std::string& userName);
    std::string signedInUser() const;

    // Reads a user and his rights; false with errorText for an unknown user or a failing database.
    bool findUser(const std::string& userName, rkservice::CUserInfo& user, std::set<int>& rights,
                  QString* errorText) const;

    utils::RKError query(const rkservice::CItsmQueryDataReq& req, std::vector<rkservice::IDataPtr>& records) override;
    utils::RKError operate(const rkservice::COperateDataReq& req) override;

private:
    // The calling thread's connection, opened on first use; null with errorText when it cannot open.
    CSqlConnection* connection(QString* errorText);

    QString m_strPath;
    int m_nBusyTimeoutMs;
    mutable std::mutex m_mutex;
    std::string m_strUser;
    std::map<std::thread::id, std::unique_ptr<CSqlConnection>> m_mapConnections;
};
