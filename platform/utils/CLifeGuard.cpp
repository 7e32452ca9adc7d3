/*
 * Ties completions to an owner's life through a mutex and a flag. Each wrapped call holds the
 * mutex shared while it checks the flag and runs; invalidation takes it exclusively, so it waits
 * for running calls and stops later ones.
 */
#include "utils/CLifeGuard.h"

#include <boost/thread/locks.hpp>

namespace utils {

boost::shared_ptr<CLifeGuard> CLifeGuard::create()
{
    return boost::shared_ptr<CLifeGuard>(new CLifeGuard());
}

void CLifeGuard::invalidate()
{
    // Must not be reached from inside a guarded completion: that thread already holds the shared
    // lock this one waits for.
    boost::unique_lock<boost::shared_mutex> lock(m_mutex);
    m_bAlive = false;
}

bool CLifeGuard::isAlive() const
{
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    return m_bAlive;
}

CLifeGuard::QueryCallback CLifeGuard::guard(const boost::shared_ptr<CLifeGuard>& life, const QueryCallback& cb)
{
    // The wrapper owns a reference to the guard, so the mutex outlives the owner.
    return [life, cb](const RKError& err, const std::vector<rkservice::IDataPtr>& records, bson::BSONObj obj) {
        // Held across the call: the owner cannot finish dying while its completion runs.
        boost::shared_lock<boost::shared_mutex> lock(life->m_mutex);
        if (life->m_bAlive && cb)
            cb(err, records, obj);
    };
}

CLifeGuard::OperateCallback CLifeGuard::guard(const boost::shared_ptr<CLifeGuard>& life, const OperateCallback& cb)
{
    return [life, cb](const RKError& err, bson::BSONObj obj) {
        boost::shared_lock<boost::shared_mutex> lock(life->m_mutex);
        if (life->m_bAlive && cb)
            cb(err, obj);
    };
}

} // namespace utils
