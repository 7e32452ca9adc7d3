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
    // Records of `dataType` this store handed out earlier, now let go of by the caller: the store
    // may take them (swapping them out of `records`) and reuse those nobody else holds for its
    // next hand-out. What is left in `records` the caller frees. By default nothing is taken.
    virtual void giveBack(int dataType, std::vector<rkservice::IDataPtr>& records);
};

} // namespace KDS
