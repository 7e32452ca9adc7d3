#pragma once

#include "PlatformExport.h"
#include "records/CUserInfo.h"

#include <atomic>
#include <cstdint>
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
    // The rights as readers use them without the lock: a bit per number over the range they
    // span (rights are numbered close together), a hash set when they lie too far apart.
    struct Lookup
    {
        explicit Lookup(const std::set<int>& rights);
        bool has(int right) const;

        std::int64_t first = 0;
        std::vector<std::uint64_t> bits;
        std::unordered_set<int> spread;
    };
    // Every lookup made stays until the manager dies, so a reader on another thread never holds
    // a freed one; rights are set at sign-in, a handful of times in a run.
    std::vector<std::unique_ptr<const Lookup>> m_vecLookups;
    std::atomic<const Lookup*> m_pLookup;
};

} // namespace KDS
