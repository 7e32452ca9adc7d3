#pragma once

#include "IStoreHandler.h"

// The usage of every whitelist entry: per network entry one record for each admin client whose
// safety checks saw it (one without a client when none did), per module one record, running
// modules counted as used now.
class CUsageHandler : public IStoreHandler
{
public:
    int dataType() const override;
    QString readName() const override;
    QString noun() const override;
    utils::RKError read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq& req,
                        std::vector<rkservice::IDataPtr>& records) const override;
};
