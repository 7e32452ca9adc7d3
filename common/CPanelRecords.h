#pragma once

#include "kds_panels_export.h"
#include "records/CItsmUserInfo.h"

#include <map>
#include <string>
#include <vector>

namespace KDS {

// Result handling that both whitelist panels share.
class KDS_PANELS_EXPORT CPanelRecords
{
public:
    // Appends the users an entry may be given: kinds 90 and 92, active, not the signed-in user.
    // Other records are skipped.
    static void appendSelectableUsers(const std::vector<rkservice::IDataPtr>& records,
                                      std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users);
    // The account records of an account result, by account key.
    static std::map<std::string, rkservice::IDataPtr> accountsByKey(const std::vector<rkservice::IDataPtr>& records);
};

} // namespace KDS
