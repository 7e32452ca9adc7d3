#pragma once

#include "PlatformExport.h"
#include "records/IData.h"
#include "utils/Bson.h"
#include "utils/RKError.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/shared_mutex.hpp>

namespace utils {

// Lets a completion running on a service thread reach its owner only while the owner lives.
// The owner calls invalidate() first in its destructor; that waits for a completion that is
// inside the owner at that moment, and every later completion is dropped untouched.
class ITSM_PLATFORM_EXPORT CLifeGuard
{
public:
    typedef boost::function<void(const RKError&, const std::vector<rkservice::IDataPtr>&, bson::BSONObj)> QueryCallback;
    typedef boost::function<void(const RKError&, bson::BSONObj)> OperateCallback;

    static boost::shared_ptr<CLifeGuard> create();

    void invalidate();
    bool isAlive() const;

    // Wrap a completion bound to the owner.
    static QueryCallback guard(const boost::shared_ptr<CLifeGuard>& life, const QueryCallback& cb);
    static OperateCallback guard(const boost::shared_ptr<CLifeGuard>& life, const OperateCallback& cb);

private:
    CLifeGuard() = default;

    mutable boost::shared_mutex m_mutex;
    bool m_bAlive = true;
};

} // namespace utils
