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
// and each completion is called there exactly once. An operate request is deep-copied, records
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
    void keepUntilReplaced(int dataType, std::vector<rkservice::IDataPtr>& records);

    // On the worker: the last two whitelists handed out, per type (see keepUntilReplaced).
    struct Kept
    {
        std::vector<rkservice::IDataPtr> older, newer;
    };
    std::map<int, Kept> m_mapKept;

    std::string m_strName;
    mutable std::mutex m_mutex;
    boost::shared_ptr<IItsmStore> m_pStore;
    std::unique_ptr<CServiceWorker> m_pWorker;
};

} // namespace KDS
