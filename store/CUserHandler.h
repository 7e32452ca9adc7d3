#pragma once

#include "IStoreHandler.h"

// The users known to the service; read only.
class CUserHandler : public IStoreHandler
{
public:
    int dataType() const override;
    QString readName() const override;
    utils::RKError read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq& req,
                        std::vector<rkservice::IDataPtr>& records) const override;
};
