#pragma once

#include "PlatformExport.h"
#include "records/CUserInfo.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

namespace KDS {

// The signed-in administrator and his rights; the host fills it at sign-in.
class ITSM_PLATFORM_EXPORT CUserManager
{
public:
    CUserManager();

    boost::shared_ptr<rkservice::CUserInfo> getUserInfoPtr() const;
    // Asked for every button of every table row: O(1), no lock and no allocation.
    bool checkUserAuth(int right) const;

    void setUserInfo(const boost::shared_ptr<rkservice::CUserInfo>& user);
    void setRights(const std::set<int>& rights);
    std::set<int> rights() const;

private:
    mutable std::mutex m_mutex;
    boost::shared_ptr<rkservice::CUserInfo> m_pUser;
    std::set<int> m_setRights;
    // The rights as a hash set that readers use without the lock. Every set given stays until the
    // manager dies, so a reader on another thread never holds a freed one; rights are set at
    // sign-in, a handful of times in a run.
    std::vector<std::unique_ptr<const std::unordered_set<int>>> m_vecLookups;
    std::atomic<const std::unordered_set<int>*> m_pLookup;
};

} // namespace KDS
