#pragma once

#include "CNamedRecordHandlerT.h"
#include "records/CFrameWorkWhite.h"

// The function-extension module whitelist with its scopes, blacklists and (read only) runs.
class CModuleWhiteHandler : public CNamedRecordHandlerT<rkservice::CFrameWorkWhite>
{
public:
    int dataType() const override;
    utils::RKError read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq& req,
                        std::vector<rkservice::IDataPtr>& records) const override;
    bool hasChangeLog() const override { return true; }
    utils::RKError readLogged(const CStoreSql& sql, std::vector<qint64>& ids,
                              std::vector<rkservice::IDataPtr>& records) const override;
    QString loggedRows(const IStoreDialect& dialect, const QString& ids) const override;
    void takeLoggedRow(const QSqlQuery& row, std::vector<qint64>& ids, std::vector<rkservice::IDataPtr>& records) const override;
    int requiredRight(int op) const override;
    // A save that changes nothing but the blacklist is also allowed by the run monitoring right.
    utils::RKError alternativeRight(const CStoreSql& sql, int op, const rkservice::IData& record,
                                    int& right) const override;
    QString noun() const override;
    QString listName() const override;
    QJsonObject auditFields(const rkservice::IData& record) const override;
    utils::RKError storedFields(const CStoreSql& sql, const rkservice::IData& record, QJsonObject& fields) const override;
    QString operationName(int op) const override;

protected:
    // Run state belongs to the service: m_mapRunInfo of a request is never written.
    utils::RKError applyRecord(const CStoreSql& sql, int op, const rkservice::CFrameWorkWhite& rec) const override;
    std::vector<std::pair<QString, const std::string*>> writtenTexts(int op,
                                                                     const rkservice::CFrameWorkWhite& rec) const override;

private:
    // Ends the runs of the module whose user (the first part of the run key) is on the blacklist.
    utils::RKError endBlacklistedRuns(const CStoreSql& sql, qint64 id, const std::vector<std::string>& blacklist) const;
};
