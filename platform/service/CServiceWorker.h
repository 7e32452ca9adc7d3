#pragma once

#include "PlatformExport.h"

#include <boost/function.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace KDS {

// One thread that runs posted tasks in order. Stopping runs what is queued, then joins.
class ITSM_PLATFORM_EXPORT CServiceWorker
{
public:
    CServiceWorker();
    ~CServiceWorker();

    CServiceWorker(const CServiceWorker&) = delete;
    CServiceWorker& operator=(const CServiceWorker&) = delete;

    void post(boost::function<void()> task);
    // Runs the task on the worker and waits for it; runs it inline when called from the worker.
    void runAndWait(const boost::function<void()>& task);
    // Waits until the queue is empty and no task runs.
    void waitIdle();
    bool isWorkerThread() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvIdle;
    std::deque<boost::function<void()>> m_queue;
    bool m_bStop = false;
    bool m_bBusy = false;
    std::thread m_thread;
};

} // namespace KDS
