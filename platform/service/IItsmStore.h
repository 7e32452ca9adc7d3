#pragma once

#include "PlatformExport.h"
#include "records/COperateDataReq.h"
#include "records/CItsmQueryDataReq.h"
#include "utils/RKError.h"

namespace KDS {

// What stands behind the service centre or one named client. The host installs its store,
// tests install theirs; callers of the service cannot tell them apart.
// Calls arrive on the owning client's worker thread, one at a time, unless the store takes
// queries side by side.
class ITSM_PLATFORM_EXPORT IItsmStore
{
public:
    virtual ~IItsmStore();

    virtual utils::RKError query(const rkservice::CItsmQueryDataReq& req,
                                 std::vector<rkservice::IDataPtr>& records) = 0;
    virtual utils::RKError operate(const rkservice::COperateDataReq& req) = 0;

    // True: a query may also arrive on a second thread while another call runs.
    virtual bool takesQueriesSideBySide() const { return false; }
    // On that second thread, before each query: false when the store cannot serve the thread
    // (no connection to be had), and the query then waits for the first thread. When the thread
    // has nothing more to do for now, what the store holds for it (a connection) may go.
    virtual bool takeThread() { return true; }
    virtual void releaseThread() {}
};

} // namespace KDS
