/*
 * Supplies the network whitelist's part of the named-record handling: the base checks and copies a
 * request's records and passes each to applyRecord() here.
 */
#pragma once

#include "CNamedRecordHandlerT.h"
#include "records/CNetworkConnectWhite.h"

// The network connection whitelist: endpoints and the users each is for.
class CNetworkWhiteHandler : public CNamedRecordHandlerT<rkservice::CNetworkConnectWhite>
{
public:
    int dataType() const override;
    utils::RKError read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq& req,
                        std::vector<rkservice::IDataPtr>& records) const override;
    // Gives 0 for an operation other than add, save and delete.
    int requiredRight(int op) const override;
    QString noun() const override;
    QString listName() const override;
    QJsonObject auditFields(const rkservice::IData& record) const override;
    // Success with empty fields means that no entry has the record's name.
    utils::RKError storedFields(const CStoreSql& sql, const rkservice::IData& record, QJsonObject& fields) const override;

protected:
    // Runs several statements without a begin or commit of its own, so the caller must hold the
    // write transaction.
    utils::RKError applyRecord(const CStoreSql& sql, int op, const rkservice::CNetworkConnectWhite& rec) const override;
    // The pointers lead into rec and are valid only as long as it is.
    std::vector<std::pair<QString, const std::string*>> writtenTexts(int op,
                                                                     const rkservice::CNetworkConnectWhite& rec) const override;
};
