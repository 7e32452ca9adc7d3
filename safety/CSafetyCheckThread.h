#pragma once

#include "kds_panels_export.h"

#include <boost/function.hpp>
#include <boost/thread/thread.hpp>

namespace KDS {

// The background thread of one safety check. Kept, not detached: its owner joins it before it
// starts the next one and before it destroys what the thread uses.
class KDS_PANELS_EXPORT CSafetyCheckThread
{
public:
    CSafetyCheckThread() = default;
    ~CSafetyCheckThread(); // joins
    CSafetyCheckThread(const CSafetyCheckThread&) = delete;
    CSafetyCheckThread& operator=(const CSafetyCheckThread&) = delete;

    // Joins the previous thread, then runs work on a new one; false when no thread could be started.
    bool start(const boost::function<void()>& work);
    void join();

private:
    boost::thread m_thread;
};

} // namespace KDS
