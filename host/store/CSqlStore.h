#pragma once

#include "service/IItsmStore.h"

#include <QString>
#include <mutex>
#include <string>

class CStoreSql;
class IStoreDialect;
class IStoreHandler;
class QSqlDatabase;

// A store on an SQL database: finds the data type's handler, runs every query in one read
// transaction and every operation in one write transaction, after checking the signed-in
// user's right in the database. Subclasses supply the connection and the engine's dialect.
class CSqlStore : public KDS::IItsmStore
{
public:
    explicit CSqlStore(int busyTimeoutMs);
    ~CSqlStore() override;

    // The administrator whose rights operations are checked against; set by the host at sign-in.
    void setSignedInUser(const std::string& userName);
    std::string signedInUser() const;

    utils::RKError query(const rkservice::CItsmQueryDataReq& req, std::vector<rkservice::IDataPtr>& records) override;
    utils::RKError operate(const rkservice::COperateDataReq& req) override;

protected:
    // The calling thread's connection, opened on first use; null with errorText when it cannot open.
    virtual QSqlDatabase* database(QString* errorText) = 0;
    virtual const IStoreDialect& dialect() const = 0;
    int busyTimeoutMs() const { return m_nBusyTimeoutMs; }

private:
    // Starts a transaction on the calling thread's connection; `lock` runs right after `begin`.
    utils::RKError begin(const QString& begin, const QString& lock, QSqlDatabase*& db);
    utils::RKError checkRight(const CStoreSql& sql, const IStoreHandler& handler, int op) const;

    int m_nBusyTimeoutMs;
    mutable std::mutex m_userMutex;
    std::string m_strUser;
};
