#include "service/CItsmClient.h"

#include "service/CPushCoalescer.h"
#include "service/CServiceWorker.h"
#include "service/IItsmStore.h"
#include "records/DataTypes.h"
#include "utils/CThreadHandOff.h"

#include <exception>

namespace KDS {

IItsmStore::~IItsmStore() = default;

void IItsmStore::giveBack(int, std::vector<rkservice::IDataPtr>&) {}

namespace {
const char* const kNoStore = "未连接到服务";
}

CItsmClient::CItsmClient(std::string name, boost::shared_ptr<IItsmStore> store)
    : m_strName(std::move(name)), m_pStore(std::move(store)), m_pWorker(new CServiceWorker())
{
}

CItsmClient::~CItsmClient()
{
    m_pWorker.reset(); // runs what is queued, then joins
}

void CItsmClient::setStore(boost::shared_ptr<IItsmStore> store)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pStore = std::move(store);
}

boost::shared_ptr<IItsmStore> CItsmClient::store() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pStore;
}

void CItsmClient::waitIdle()
{
    m_pWorker->waitIdle();
}

utils::RKError CItsmClient::doQuery(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                                    std::vector<rkservice::IDataPtr>& records) const
{
    boost::shared_ptr<IItsmStore> st = store();
    if (!st)
        return utils::RKError::fail(kNoStore);
    if (!req)
        return utils::RKError::fail("empty request");
    try {
        return st->query(*req, records);
    } catch (const std::exception& e) {
        records.clear();
        return utils::RKError::fail(e.what());
    }
}

void CItsmClient::queryData_async(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                                  const QueryCompletion& queryCompletion, unsigned char)
{
    const QueryCompletion completion = CPushCoalescer::track(req ? req->m_nDataType : 0, queryCompletion);
    m_pWorker->post([this, req, completion] {
        std::vector<rkservice::IDataPtr> records;
        const utils::RKError err = doQuery(req, records);
        utils::CThreadHandOff::publish();
        if (completion)
            completion(err, records, bson::BSONObj());
        keepUntilReplaced(req ? req->m_nDataType : 0, records);
    });
}

void CItsmClient::keepUntilReplaced(int dataType, std::vector<rkservice::IDataPtr>& records)
{
    // A panel frees the whitelist it showed when it takes the next one, on the GUI thread: at
    // 100 000 modules about 30 ms of each reload. Held here until the list after next arrives,
    // the panel only lets go of it, and the worker frees it, beside the panel's work on the other
    // core: a push at 100 000 modules 15-35 ms sooner (median and p95, 2 cores). By then the
    // panel has taken the next list (a push fires again only once its reload was shown); should
    // it still hold some, they go when it lets go. Costs one list of memory between reloads.
    if (dataType != rkservice::DATA_TYPE_FRAMEWORK_WHITE && dataType != rkservice::DATA_TYPE_NETWORK_WHITE)
        return;
    Kept& kept = m_mapKept[dataType];
    // The panel has let go of these by now; the store may copy its next hand-out into them.
    if (!kept.older.empty()) {
        if (boost::shared_ptr<IItsmStore> st = store())
            st->giveBack(dataType, kept.older);
    }
    kept.older.clear();
    kept.older.swap(kept.newer);
    kept.newer.swap(records);
}

void CItsmClient::operateData_async(const boost::shared_ptr<rkservice::COperateDataReq>& request,
                                    const OperateCompletion& completion, unsigned char)
{
    // Copied here, on the caller's thread: the caller may change its records as soon as this
    // returns (a dialog keeps editing the record it sent), and the worker must not read them then.
    const boost::shared_ptr<rkservice::COperateDataReq> req =
        request ? boost::static_pointer_cast<rkservice::COperateDataReq>(request->clone())
                : boost::shared_ptr<rkservice::COperateDataReq>();
    m_pWorker->post([this, req, completion] {
        utils::RKError err;
        boost::shared_ptr<IItsmStore> st = store();
        if (!st) {
            err = utils::RKError::fail(kNoStore);
        } else if (!req) {
            err = utils::RKError::fail("empty request");
        } else {
            try {
                err = st->operate(*req);
            } catch (const std::exception& e) {
                err = utils::RKError::fail(e.what());
            }
        }
        utils::CThreadHandOff::publish();
        if (completion)
            completion(err, bson::BSONObj());
    });
}

void CItsmClient::queryData(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req, utils::RKError& err,
                            std::vector<rkservice::IDataPtr>& records, bson::BSONObj*, unsigned char)
{
    m_pWorker->runAndWait([&] {
        records.clear();
        err = doQuery(req, records);
    });
}

} // namespace KDS
