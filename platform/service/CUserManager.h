#pragma once

#include "PlatformExport.h"
#include "records/CUserInfo.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace KDS {

// The signed-in administrator and his rights; the host fills it at sign-in.
class ITSM_PLATFORM_EXPORT CUserManager
{
public:
    CUserManager();

    boost::shared_ptr<rkservice::CUserInfo> getUserInfoPtr() const;
    // Asked for every button of every table row: O(1), no lock and no allocation while the
    // rights stay as they are (each thread keeps a copy, refreshed when they change).
    bool checkUserAuth(int right) const;

    void setUserInfo(const boost::shared_ptr<rkservice::CUserInfo>& user);
    void setRights(const std::set<int>& rights);
    std::set<int> rights() const;

private:
    mutable std::mutex m_mutex;
    boost::shared_ptr<rkservice::CUserInfo> m_pUser;
    std::set<int> m_setRights;
    // Changes with every setRights; unique across all instances, so a thread's copy never
    // passes for another instance's rights.
    std::atomic<std::uint64_t> m_nGeneration;
};

} // namespace KDS
