#include "service/CUserManager.h"

namespace KDS {

boost::shared_ptr<rkservice::CUserInfo> CUserManager::getUserInfoPtr() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pUser;
}

bool CUserManager::checkUserAuth(int right) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setRights.count(right) > 0;
}

void CUserManager::setUserInfo(const boost::shared_ptr<rkservice::CUserInfo>& user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pUser = user;
}

void CUserManager::setRights(const std::set<int>& rights)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setRights = rights;
}

std::set<int> CUserManager::rights() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setRights;
}

} // namespace KDS
