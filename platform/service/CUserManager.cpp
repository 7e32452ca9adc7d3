#include "service/CUserManager.h"

namespace KDS {

CUserManager::CUserManager()
{
    m_vecLookups.emplace_back(new std::unordered_set<int>());
    m_pLookup.store(m_vecLookups.back().get(), std::memory_order_release);
}

boost::shared_ptr<rkservice::CUserInfo> CUserManager::getUserInfoPtr() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pUser;
}

bool CUserManager::checkUserAuth(int right) const
{
    return m_pLookup.load(std::memory_order_acquire)->count(right) > 0;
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
    m_vecLookups.emplace_back(new std::unordered_set<int>(rights.begin(), rights.end()));
    m_pLookup.store(m_vecLookups.back().get(), std::memory_order_release);
}

std::set<int> CUserManager::rights() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setRights;
}

} // namespace KDS
