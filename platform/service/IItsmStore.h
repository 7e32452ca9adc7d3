#pragma once

#include "PlatformExport.h"
#include "records/COperateDataReq.h"
#include "records/CItsmQueryDataReq.h"
#include "utils/RKError.h"

namespace KDS {

// What stands behind the service centre or one named client. The host installs its store,
// tests install theirs; callers of the service cannot tell them apart.
// Calls arrive on the owning client's worker thread, one at a time.
class ITSM_PLATFORM_EXPORT IItsmStore
{
public:
    virtual ~IItsmStore();

    virtual utils::RKError query(const rkservice::CItsmQueryDataReq& req,
                                 std::vector<rkservice::IDataPtr>& records) = 0;
    virtual utils::RKError operate(const rkservice::COperateDataReq& req) = 0;
};

} // namespace KDS
