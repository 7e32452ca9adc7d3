/*
 * Chooses the receiver of an asynchronous request by client name and hands request and completion
 * on unchanged. A named client is looked up anew on each call, so no client is held here between
 * calls. The return value tells only that the request was handed over; its outcome is left to the
 * completion.
 */
#include "common/CServiceRoute.h"

#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"

namespace KDS {

bool CServiceRoute::queryAsync(const QString& clientName, const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                               const QueryCompletion& completion)
{
    CItsmClientCenter* centre = utils::CSingletonT<CItsmClientCenter>::instance();
    if (clientName.isEmpty()) {
        centre->queryData_async(req, completion, 0);
        return true;
    }
    boost::shared_ptr<CItsmClient> client = centre->getClientByName(clientName.toUtf8().toStdString());
    // The completion goes nowhere in this case, so the caller has to act on false itself.
    if (!client)
        return false;
    client->queryData_async(req, completion, 0);
    return true;
}

bool CServiceRoute::operateAsync(const QString& clientName, const boost::shared_ptr<rkservice::COperateDataReq>& req,
                                 const OperateCompletion& completion)
{
    CItsmClientCenter* centre = utils::CSingletonT<CItsmClientCenter>::instance();
    if (clientName.isEmpty()) {
        centre->operateData_async(req, completion, 0);
        return true;
    }
    boost::shared_ptr<CItsmClient> client = centre->getClientByName(clientName.toUtf8().toStdString());
    if (!client)
        return false;
    client->operateData_async(req, completion, 0);
    return true;
}

} // namespace KDS
