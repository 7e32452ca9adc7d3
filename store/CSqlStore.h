#pragma once

#include "service/IItsmStore.h"

#include <QJsonObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CChangeLogCache;
class CPreparedQueries;
class CStoreSql;
class IStoreDialect;
class IStoreHandler;
class QSqlDatabase;
class QSqlError;
class QVariant;

// A store on an SQL database: finds the data type's handler, runs every query in one read
// transaction and every operation in one write transaction, after checking in the database that
// the signed-in user is known and enabled and holds the right. Every operation performed or refused is recorded in the
// operation trail, in the operation's own transaction. Subclasses supply the connection and the
// engine's dialect.
class CSqlStore : public KDS::IItsmStore
{
public:
    explicit CSqlStore(int busyTimeoutMs);
    ~CSqlStore() override;

    // The administrator whose rights operations are checked against; set by the host at sign-in.
    void setSignedInUser(const std::string& userName);
    std::string signedInUser() const;
    // The admin client the trail records operations of (default: this machine's name).
    void setClientName(const std::string& name);
    // Called on the operation's thread once an operation's trail entry is committed; an empty
    // function stops the calls (once this returns, none is running).
    void setTrailListener(std::function<void()> listener);

    // Whether the store stands behind the service centre (the default) or a named client;
    // data types of the centre alone are refused by a client's store.
    void setServesCentre(bool centre) { m_bCentre = centre; }
    bool servesCentre() const { return m_bCentre; }

    utils::RKError query(const rkservice::CItsmQueryDataReq& req, std::vector<rkservice::IDataPtr>& records) override;
    // How the last query of a type with a change log was read (a CChangeLogCache::EKind).
    int lastCachedRead(int dataType);
    utils::RKError operate(const rkservice::COperateDataReq& req) override;
    void giveBack(int dataType, std::vector<rkservice::IDataPtr>& records) override;

protected:
    // The calling thread's connection, opened on first use; null with errorText when it cannot open.
    virtual QSqlDatabase* database(QString* errorText) = 0;
    // The calling thread's statements kept prepared on the connection database() gave; null: none kept.
    virtual CPreparedQueries* preparedQueries() const { return nullptr; }
    virtual const IStoreDialect& dialect() const = 0;
    int busyTimeoutMs() const { return m_nBusyTimeoutMs; }

private:
    // Imports run the same checks and trail inside one transaction of their own.
    friend class CWhitelistImport;
    friend class CNetworkUsageRecorder;

    // operate() apart from its log line; `refused` tells a refusal from a failure.
    utils::RKError perform(const rkservice::COperateDataReq& req, bool& refused);
    utils::RKError queryOnce(const rkservice::CItsmQueryDataReq& req, std::vector<rkservice::IDataPtr>& records);
    // Runs `first`, the first statement on the calling thread's connection (`db`), giving its
    // outcome and the driver's error; once more on a new connection when the server went away.
    utils::RKError firstStatement(const std::function<utils::RKError(QSqlDatabase&, QSqlError&)>& first,
                                  QSqlDatabase*& db);
    // Starts a transaction on the calling thread's connection; `lock` runs right after `begin`.
    utils::RKError begin(const QString& begin, const QString& lock, QSqlDatabase*& db);
    // `user` is signed in, known to the database and enabled; `what` names the refused action.
    utils::RKError checkUser(const CStoreSql& sql, const std::string& user, const QString& what) const;
    // The refusal of `user` (empty: none) given his row of the dialect's userStatus(): `known`
    // whether there was one, then its status and login.
    static utils::RKError judgeUser(const std::string& user, const QString& what, bool known, int status,
                                    const QVariant& login);
    // A read of the handler's singleSelect() with the user's checks, in one statement.
    utils::RKError readSingle(const IStoreHandler& handler, std::vector<rkservice::IDataPtr>& records);
    // `user` holds `right`; `what` names the refused action.
    utils::RKError checkRight(const CStoreSql& sql, const std::string& user, int right, const QString& what) const;
    // A known, enabled user with the operation's right, or for every record the handler's alternative right.
    utils::RKError checkOperateRight(const CStoreSql& sql, const IStoreHandler& handler, int op, const std::string& user,
                                     const std::vector<rkservice::IDataPtr>& records) const;
    utils::RKError holdsRight(const CStoreSql& sql, const std::string& user, int right, bool& held) const;

    struct AuditRow
    {
        std::string name;
        QJsonObject before;
        QJsonObject after;
    };
    // One trail entry per row, inside the caller's transaction; an empty refusal: performed.
    utils::RKError writeAudit(const CStoreSql& sql, int dataType, int op, const std::string& user,
                              const std::vector<AuditRow>& rows, const QString& refusal) const;
    // A request refused before its transaction: the refusal gets a transaction of its own.
    void recordRefusal(const rkservice::COperateDataReq& req, const IStoreHandler* handler, const utils::RKError& refusal);
    void notifyTrail() const;
    // Commits a write transaction; a COMMIT that fails without the engine saying it surely did
    // not is reported as an unknown outcome.
    utils::RKError commitWrite(QSqlDatabase& db, const CStoreSql& sql);

    int m_nBusyTimeoutMs;
    mutable std::mutex m_userMutex;
    std::string m_strUser;
    std::string m_strClient;
    mutable std::mutex m_listenerMutex;
    std::function<void()> m_trailListener;
    std::atomic<bool> m_bCentre{true};
    // The last result of each type with a change log; queries come one at a time, the lock is for safety.
    std::mutex m_cacheMutex;
    std::map<int, std::unique_ptr<CChangeLogCache>> m_mapCaches;
};
