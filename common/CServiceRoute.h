#pragma once

#include "kds_panels_export.h"
#include "service/CItsmClient.h"

#include <QString>

namespace KDS {

// Sends a panel's request to the service client it works against: the named client,
// or the service centre itself when the name is empty.
class KDS_PANELS_EXPORT CServiceRoute
{
public:
    // Both return false, and send nothing, when the centre knows no client of that name.
    static bool queryAsync(const QString& clientName, const boost::shared_ptr<rkservice::CItsmQueryDataReq>& req,
                           const QueryCompletion& completion);
    static bool operateAsync(const QString& clientName, const boost::shared_ptr<rkservice::COperateDataReq>& req,
                             const OperateCompletion& completion);
};

} // namespace KDS
