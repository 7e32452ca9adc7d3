/*
 * Answers rights checks without a lock by reading an unchanging lookup through an atomic pointer;
 * the mutex guards the user and the rights set. setRights builds a new lookup, then publishes it.
 */
#include "service/CUserManager.h"

namespace KDS {

CUserManager::Lookup::Lookup(const std::set<int>& rights)
{
    if (rights.empty())
        return;
    // Computed in 64 bits, as the distance between two ints can overflow an int.
    const std::int64_t span = std::int64_t(*rights.rbegin()) - *rights.begin() + 1;
    const std::int64_t maxBits = std::int64_t(1) << 16;
    if (span > maxBits) {
        spread.insert(rights.begin(), rights.end());
        return;
    }
    first = *rights.begin();
    // Rights 100 and 170 span 71 numbers, so two words; 170 is at 70, word 1, bit 6.
    bits.assign(size_t((span + 63) / 64), 0);
    for (int right : rights) {
        const std::int64_t at = right - first;
        bits[size_t(at >> 6)] |= std::uint64_t(1) << (at & 63);
    }
}

bool CUserManager::Lookup::has(int right) const
{
    const std::int64_t at = right - first;
    if (at >= 0 && at < std::int64_t(bits.size()) * 64)
        return (bits[size_t(at >> 6)] >> (at & 63)) & 1;
    // When spread is used, bits is empty, so every check gets here.
    return !spread.empty() && spread.count(right) > 0;
}

CUserManager::CUserManager()
{
    // An empty lookup denies every right until setRights is called, and keeps the pointer from
    // being null.
    m_vecLookups.emplace_back(new Lookup(std::set<int>()));
    m_pLookup.store(m_vecLookups.back().get(), std::memory_order_release);
}

boost::shared_ptr<rkservice::CUserInfo> CUserManager::getUserInfoPtr() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pUser;
}

bool CUserManager::checkUserAuth(int right) const
{
    return m_pLookup.load(std::memory_order_acquire)->has(right);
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
    m_vecLookups.emplace_back(new Lookup(rights));
    // Release pairs with the acquire in checkUserAuth: a reader seeing the pointer also sees the
    // finished lookup.
    m_pLookup.store(m_vecLookups.back().get(), std::memory_order_release);
}

std::set<int> CUserManager::rights() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setRights;
}

} // namespace KDS
