#pragma once

#include "PlatformExport.h"
#include "records/COperateDataReq.h"
#include "records/CItsmQueryDataReq.h"
#include "utils/Bson.h"
#include "utils/RKError.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace KDS {

class IItsmStore;
class CServiceWorker;

typedef boost::function<void(const utils::RKError&, const std::vector<rkservice::IDataPtr>&, bson::BSONObj)>
    QueryCompletion;
typedef boost::function<void(const utils::RKError&, bson::BSONObj)> OperateCompletion;

// One service client: its calls run on its own worker thread against its store,
// and each completion is called there exactly once. A store that takes queries side by side
// gets a query on a second thread while the first is busy with queries only (two lists read
// at once); queries of one data type stay on one thread, in order, and none overtakes an
// operation. An operate request is deep-copied, records
// included, before operateData_async returns: the store sees the records as they were then.
class ITSM_PLATFORM_EXPORT CItsmClient
{
public:
    explicit CItsmClient(std::string name, boost::shared_ptr<IItsmStore> store = {});
    ~CItsmClient();

    const std::string& name() const { return m_strName; }

    void queryData_async(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                         const QueryCompletion& completion, unsigned char flag = 0);
    void operateData_async(const boost::shared_ptr<rkservice::COperateDataReq>& req,
                           const OperateCompletion& completion, unsigned char flag = 0);
    void queryData(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req, utils::RKError& err,
                   std::vector<rkservice::IDataPtr>& records, bson::BSONObj* obj = nullptr,
                   unsigned char flag = 0);

    void setStore(boost::shared_ptr<IItsmStore> store);
    boost::shared_ptr<IItsmStore> store() const;
    void waitIdle();

private:
    utils::RKError doQuery(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                           std::vector<rkservice::IDataPtr>& records) const;
    // The worker for a query of `dataType` (counted as pending there), and the end of a call.
    CServiceWorker* routeQuery(int dataType);
    void runQuery(CServiceWorker* worker, const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                  const QueryCompletion& completion);
    enum : unsigned { kCall = 1, kType = 2, kMoved = 4 }; // what a call's end lets go of
    void finished(CServiceWorker* worker, int dataType, unsigned what);
    void keepUntilReplaced(int dataType, std::vector<rkservice::IDataPtr>& records);

    // On the worker: the last two whitelists handed out, per type (see keepUntilReplaced).
    struct Kept
    {
        std::vector<rkservice::IDataPtr> older, newer;
    };
    std::mutex m_keptMutex;
    std::map<int, Kept> m_mapKept;

    // What each worker has queued or running (under m_routeMutex).
    struct Pending
    {
        int calls = 0;
        int operations = 0;
        std::map<int, int> queries; // by data type
    };
    std::mutex m_routeMutex;
    Pending m_mainPending, m_readerPending;

    std::string m_strName;
    mutable std::mutex m_mutex;
    boost::shared_ptr<IItsmStore> m_pStore;
    std::unique_ptr<CServiceWorker> m_pWorker;
    std::unique_ptr<CServiceWorker> m_pReader; // made on first use
};

} // namespace KDS
