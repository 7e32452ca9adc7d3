#pragma once

#include "PlatformExport.h"
#include "service/CItsmClient.h"

#include <QObject>
#include <map>
#include <mutex>
#include <vector>

namespace KDS {

class IItsmStore;
class CPushCoalescer;

// The service centre: reached through utils::CSingletonT<KDS::CItsmClientCenter>::instance().
// Its own calls go to the store installed under the empty name; named clients have their own.
class ITSM_PLATFORM_EXPORT CItsmClientCenter : public QObject
{
    Q_OBJECT
public:
    CItsmClientCenter();
    ~CItsmClientCenter() override;

    void queryData_async(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                         const QueryCompletion& completion, unsigned char flag = 0);
    void operateData_async(const boost::shared_ptr<rkservice::COperateDataReq>& req,
                           const OperateCompletion& completion, unsigned char flag = 0);
    void queryData(const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req, utils::RKError& err,
                   std::vector<rkservice::IDataPtr>& records, bson::BSONObj* obj = nullptr,
                   unsigned char flag = 0);

    // Null for a name without a store.
    boost::shared_ptr<CItsmClient> getClientByName(const std::string& name) const;

    // Host side. The empty name is the centre itself.
    void installStore(const std::string& clientName, const boost::shared_ptr<IItsmStore>& store);
    void removeStore(const std::string& clientName);
    void removeAllStores();
    std::vector<std::string> clientNames() const; // named clients, sorted

    // Waits until no call of the centre or any client is queued or running.
    void waitIdle();

    // Any thread: announces that the module whitelist changed on the service side. The push goes
    // out at once unless the reload an earlier push caused is still under way; then it goes once
    // that reload has been shown, once for every change that came meanwhile.
    void notifyFrameWorkStationChanged();

signals:
    void sigPushFrameWorkStation();

private:
    boost::shared_ptr<CItsmClient> m_pSelf;
    CPushCoalescer* m_pPush; // a child
    mutable std::mutex m_mutex;
    std::map<std::string, boost::shared_ptr<CItsmClient>> m_mapClients;
};

} // namespace KDS
