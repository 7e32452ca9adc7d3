/*
 * Runs one piece of work at a time on a thread it keeps: start and the destructor both wait for
 * earlier work to end.
 */
#include "safety/CSafetyCheckThread.h"

#include <boost/thread/exceptions.hpp>

namespace KDS {

CSafetyCheckThread::~CSafetyCheckThread()
{
    join();
}

bool CSafetyCheckThread::start(const boost::function<void()>& work)
{
    join();
    try {
        m_thread = boost::thread(work);
    } catch (const boost::thread_resource_error&) {
        return false;
    }
    return true;
}

void CSafetyCheckThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace KDS
