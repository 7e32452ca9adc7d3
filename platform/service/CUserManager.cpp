#include "service/CUserManager.h"

#include <unordered_set>

namespace KDS {

namespace {
std::atomic<std::uint64_t> s_nextGeneration{1};

std::uint64_t nextGeneration()
{
    return s_nextGeneration.fetch_add(1, std::memory_order_relaxed);
}

struct RightsCopy
{
    std::uint64_t generation = 0; // never handed out
    std::unordered_set<int> rights;
};
} // namespace

CUserManager::CUserManager() : m_nGeneration(nextGeneration()) {}

boost::shared_ptr<rkservice::CUserInfo> CUserManager::getUserInfoPtr() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pUser;
}

bool CUserManager::checkUserAuth(int right) const
{
    thread_local RightsCopy copy;
    if (copy.generation != m_nGeneration.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        copy.rights.clear();
        copy.rights.insert(m_setRights.begin(), m_setRights.end());
        copy.generation = m_nGeneration.load(std::memory_order_relaxed);
    }
    return copy.rights.count(right) > 0;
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
    m_nGeneration.store(nextGeneration(), std::memory_order_release);
}

std::set<int> CUserManager::rights() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setRights;
}

} // namespace KDS
