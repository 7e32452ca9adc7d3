#pragma once

#include "PlatformExport.h"
#include "records/CUserInfo.h"

#include <mutex>
#include <set>

namespace KDS {

// The signed-in administrator and his rights; the host fills it at sign-in.
class ITSM_PLATFORM_EXPORT CUserManager
{
public:
    boost::shared_ptr<rkservice::CUserInfo> getUserInfoPtr() const;
    bool checkUserAuth(int right) const;

    void setUserInfo(const boost::shared_ptr<rkservice::CUserInfo>& user);
    void setRights(const std::set<int>& rights);
    std::set<int> rights() const;

private:
    mutable std::mutex m_mutex;
    boost::shared_ptr<rkservice::CUserInfo> m_pUser;
    std::set<int> m_setRights;
};

} // namespace KDS
