/*
 * Appends one account record per row through takeSelected, which reads the columns of singleSelect
 * from a given offset, so the two must change together.
 */
#pragma once

#include "IStoreHandler.h"

// The trading accounts; read only.
class CAccountHandler : public IStoreHandler
{
public:
    int dataType() const override;
    QString readName() const override;
    utils::RKError read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq& req,
                        std::vector<rkservice::IDataPtr>& records) const override;
    QString singleSelect() const override;
    void takeSelected(const QSqlQuery& row, int first, std::vector<rkservice::IDataPtr>& records) const override;
};
