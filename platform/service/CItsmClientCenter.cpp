/*
 * Routes service calls to clients: the centre's own go to an unnamed client, others to clients
 * looked up by name in a map guarded by a mutex. Removing a store first lets the work queued on
 * its client finish. Change notices for the module whitelist pass through the coalescer, which
 * decides when the signal goes out.
 */
#include "service/CItsmClientCenter.h"

#include "service/CPushCoalescer.h"
#include "service/IItsmStore.h"
#include "records/DataTypes.h"

namespace KDS {

// The unnamed client starts without a store, so its requests fail until one is installed under the
// empty name.
CItsmClientCenter::CItsmClientCenter()
    : m_pSelf(new CItsmClient(std::string())),
      m_pPush(new CPushCoalescer(rkservice::DATA_TYPE_FRAMEWORK_WHITE, [this] { emit sigPushFrameWorkStation(); }, this))
{
}

CItsmClientCenter::~CItsmClientCenter()
{
    // Completions still queued run during this drain, while the centre's members are alive.
    removeAllStores();
    m_pSelf.reset();
}

void CItsmClientCenter::queryData_async(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                                        const QueryCompletion& completion, unsigned char flag)
{
    m_pSelf->queryData_async(req, completion, flag);
}

void CItsmClientCenter::operateData_async(const boost::shared_ptr<rkservice::COperateDataReq>& req,
                                          const OperateCompletion& completion, unsigned char flag)
{
    m_pSelf->operateData_async(req, completion, flag);
}

void CItsmClientCenter::queryData(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req, utils::RKError& err,
                                  std::vector<rkservice::IDataPtr>& records, bson::BSONObj* obj, unsigned char flag)
{
    m_pSelf->queryData(req, err, records, obj, flag);
}

boost::shared_ptr<CItsmClient> CItsmClientCenter::getClientByName(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapClients.find(name);
    return it == m_mapClients.end() ? boost::shared_ptr<CItsmClient>() : it->second;
}

void CItsmClientCenter::installStore(const std::string& clientName, const boost::shared_ptr<IItsmStore>& store)
{
    if (clientName.empty()) {
        m_pSelf->setStore(store);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapClients.find(clientName);
    // A known client is kept, so pointers callers hold stay current. Requests still queued on it
    // use the new store, since the store is read when each one runs.
    if (it != m_mapClients.end())
        it->second->setStore(store);
    else
        m_mapClients[clientName].reset(new CItsmClient(clientName, store));
}

void CItsmClientCenter::removeStore(const std::string& clientName)
{
    if (clientName.empty()) {
        // Wait first: clearing the store earlier would make the queued requests fail.
        m_pSelf->waitIdle();
        m_pSelf->setStore({});
        return;
    }
    boost::shared_ptr<CItsmClient> client;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapClients.find(clientName);
        if (it == m_mapClients.end())
            return;
        client = it->second;
        m_mapClients.erase(it);
    }
    // Waited for outside the lock, because a completion may itself call getClientByName, which
    // takes the same mutex.
    client->waitIdle();
}

void CItsmClientCenter::removeAllStores()
{
    std::map<std::string, boost::shared_ptr<CItsmClient>> clients;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clients.swap(m_mapClients);
    }
    for (auto& kv : clients)
        kv.second->waitIdle();
    clients.clear();
    if (m_pSelf) {
        m_pSelf->waitIdle();
        m_pSelf->setStore({});
    }
}

std::vector<std::string> CItsmClientCenter::clientNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& kv : m_mapClients)
        names.push_back(kv.first);
    return names;
}

void CItsmClientCenter::waitIdle()
{
    // The copied pointers keep the clients alive while waiting without the lock. Never call this
    // from a completion: its own task counts as busy until it returns, so the wait would not end.
    std::vector<boost::shared_ptr<CItsmClient>> clients;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& kv : m_mapClients)
            clients.push_back(kv.second);
    }
    m_pSelf->waitIdle();
    for (auto& c : clients)
        c->waitIdle();
}

void CItsmClientCenter::notifyFrameWorkStationChanged()
{
    m_pPush->changed();
}

} // namespace KDS
