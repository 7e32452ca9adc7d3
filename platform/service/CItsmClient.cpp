#include "service/CItsmClient.h"

#include "service/CPushCoalescer.h"
#include "service/CServiceWorker.h"
#include "service/IItsmStore.h"
#include "records/DataTypes.h"
#include "utils/CThreadHandOff.h"

#include <exception>

namespace KDS {

IItsmStore::~IItsmStore() = default;

namespace {
const char* const kNoStore = "未连接到服务";

// The two long lists: only they are worth a second connection.
bool isWhitelist(int dataType)
{
    return dataType == rkservice::DATA_TYPE_FRAMEWORK_WHITE || dataType == rkservice::DATA_TYPE_NETWORK_WHITE;
}
} // namespace

CItsmClient::CItsmClient(std::string name, boost::shared_ptr<IItsmStore> store)
    : m_strName(std::move(name)), m_pStore(std::move(store)), m_pWorker(new CServiceWorker())
{
}

CItsmClient::~CItsmClient()
{
    // Each runs what is queued, then joins.
    m_pWorker.reset();
    m_pReader.reset();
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
    CServiceWorker* reader = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_routeMutex);
        reader = m_pReader.get();
    }
    if (reader)
        reader->waitIdle();
}

CServiceWorker* CItsmClient::routeQuery(int dataType)
{
    std::lock_guard<std::mutex> lock(m_routeMutex);
    bool reader = false;
    if (m_mainPending.queries.count(dataType)) {
        reader = false;
    } else if (m_readerPending.queries.count(dataType)) {
        reader = true;
    } else if (isWhitelist(dataType) && m_mainPending.calls > 0 && m_mainPending.operations == 0 &&
               m_readerPending.calls == 0) {
        // Both lists at start-up, 100 000 + 100 000 entries, 2 cores: the screenshot typically
        // 370 -> 335 ms on SQLite, 385-455 -> 342-347 ms on PostgreSQL.
        const boost::shared_ptr<IItsmStore> st = store();
        reader = st && st->takesQueriesSideBySide();
    }
    if (reader && !m_pReader)
        m_pReader.reset(new CServiceWorker());
    Pending& pending = reader ? m_readerPending : m_mainPending;
    ++pending.calls;
    ++pending.queries[dataType];
    return reader ? m_pReader.get() : m_pWorker.get();
}

void CItsmClient::finished(CServiceWorker* worker, int dataType, unsigned what)
{
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(m_routeMutex);
        const bool reader = worker == m_pReader.get();
        Pending& pending = reader ? m_readerPending : m_mainPending;
        if (what & kCall)
            --pending.calls;
        if (what & kType) {
            const auto it = pending.queries.find(dataType);
            if (it != pending.queries.end() && --it->second == 0)
                pending.queries.erase(it);
        }
        if (what & kMoved) {
            ++m_mainPending.calls;
            ++m_mainPending.queries[dataType];
        }
        release = reader && (what & kCall) && pending.calls == 0;
    }
    // The second thread's connection is held only while lists are read side by side.
    if (release)
        if (const boost::shared_ptr<IItsmStore> st = store())
            st->releaseThread();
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
    const int dataType = req ? req->m_nDataType : 0;
    const QueryCompletion completion = CPushCoalescer::track(dataType, queryCompletion);
    CServiceWorker* worker = routeQuery(dataType);
    worker->post([this, worker, req, completion] { runQuery(worker, req, completion); });
}

void CItsmClient::runQuery(CServiceWorker* worker, const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                           const QueryCompletion& completion)
{
    const int dataType = req ? req->m_nDataType : 0;
    if (worker != m_pWorker.get()) {
        const boost::shared_ptr<IItsmStore> st = store();
        if (st && !st->takeThread()) {
            // Behind what the first thread has, and before a later query of the type (which
            // comes this way too while this one is still counted here).
            finished(worker, dataType, kCall | kType | kMoved);
            m_pWorker->post([this, req, completion] { runQuery(m_pWorker.get(), req, completion); });
            return;
        }
    }
    std::vector<rkservice::IDataPtr> records;
    const utils::RKError err = doQuery(req, records);
    utils::CThreadHandOff::publish();
    // Free before the completion, for the follow-up request it brings about; the list's next
    // query stays here until this one has completed.
    finished(worker, dataType, kCall);
    if (completion)
        completion(err, records, bson::BSONObj());
    finished(worker, dataType, kType);
    keepUntilReplaced(dataType, records);
}

void CItsmClient::keepUntilReplaced(int dataType, std::vector<rkservice::IDataPtr>& records)
{
    // A panel frees the whitelist it showed when it takes the next one, on the GUI thread: at
    // 100 000 modules about 30 ms of each reload. Held here until the list after next arrives,
    // the panel only lets go of it, and the worker frees it, beside the panel's work on the other
    // core: a push at 100 000 modules 15-35 ms sooner (median and p95, 2 cores). By then the
    // panel has taken the next list (a push fires again only once its reload was shown); should
    // it still hold some, they go when it lets go. Costs one list of memory between reloads.
    if (!isWhitelist(dataType))
        return;
    std::vector<rkservice::IDataPtr> freed;
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        Kept& kept = m_mapKept[dataType];
        freed.swap(kept.older);
        kept.older.swap(kept.newer);
        kept.newer.swap(records);
    }
}

void CItsmClient::operateData_async(const boost::shared_ptr<rkservice::COperateDataReq>& request,
                                    const OperateCompletion& completion, unsigned char)
{
    // Copied here, on the caller's thread: the caller may change its records as soon as this
    // returns (a dialog keeps editing the record it sent), and the worker must not read them then.
    const boost::shared_ptr<rkservice::COperateDataReq> req =
        request ? boost::static_pointer_cast<rkservice::COperateDataReq>(request->clone())
                : boost::shared_ptr<rkservice::COperateDataReq>();
    {
        std::lock_guard<std::mutex> lock(m_routeMutex);
        ++m_mainPending.calls;
        ++m_mainPending.operations;
    }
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
        std::lock_guard<std::mutex> lock(m_routeMutex);
        --m_mainPending.calls;
        --m_mainPending.operations;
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
