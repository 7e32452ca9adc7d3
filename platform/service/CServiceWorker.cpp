/*
 * Runs posted tasks one at a time, in order, on a single thread. Posters and the loop share the
 * queue and two flags under one mutex; one condition wakes the loop, the other whoever waits for
 * idleness. The loop ends only when stopped with an empty queue.
 */
#include "service/CServiceWorker.h"

namespace KDS {

CServiceWorker::CServiceWorker() : m_thread([this] { run(); }) {}

CServiceWorker::~CServiceWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cvWork.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CServiceWorker::post(boost::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_cvWork.notify_one();
}

void CServiceWorker::runAndWait(const boost::function<void()>& task)
{
    // Waiting here for its own thread would never end; run inline, the task goes ahead of those
    // queued.
    if (isWorkerThread()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    post([&] {
        task();
        // Notified under the lock, so the waiter cannot return and destroy these locals too early.
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneCv.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

void CServiceWorker::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvIdle.wait(lock, [this] { return m_queue.empty() && !m_bBusy; });
}

bool CServiceWorker::isWorkerThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void CServiceWorker::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cvWork.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        if (m_queue.empty()) {
            if (m_bStop)
                return;
            continue;
        }
        boost::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        m_bBusy = true;
        lock.unlock();
        task();
        // Frees what the task captured before the worker counts as idle, and outside the lock, as
        // destructors may post.
        task.clear();
        lock.lock();
        m_bBusy = false;
        if (m_queue.empty())
            m_cvIdle.notify_all();
    }
}

} // namespace KDS
