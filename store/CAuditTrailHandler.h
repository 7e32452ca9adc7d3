#pragma once

#include "IStoreHandler.h"

// The trail of operations, newest first; read only: the store writes it with each operation,
// and no request can change it.
class CAuditTrailHandler : public IStoreHandler
{
public:
    int dataType() const override;
    QString readName() const override;
    utils::RKError read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq& req,
                        std::vector<rkservice::IDataPtr>& records) const override;
    QString noun() const override;
};
