#include "utils/IPAndFileChecker.h"

#include "os/IProcessNetwork.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <vector>

namespace utils {

IPAndFileChecker::IPAndFileChecker(unsigned long processId)
    : m_nProcessId(processId), m_pWhitelist(std::make_shared<const std::set<std::string>>()),
      m_pNetwork(os::IProcessNetwork::create())
{
}

IPAndFileChecker::~IPAndFileChecker()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    stopAndJoin(lock);
}

void IPAndFileChecker::setProcessID(unsigned long processId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nProcessId = processId;
}

void IPAndFileChecker::registerIPMoinitorCallback(boost::function<void(std::string)> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

void IPAndFileChecker::registerSightingCallback(boost::function<void(const std::vector<std::string>&)> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sightingCallback = std::move(callback);
}

void IPAndFileChecker::setIPCheckInterval(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nIntervalMs = milliseconds > 0 ? milliseconds : 1;
    m_cv.notify_all();
}

void IPAndFileChecker::setIPWhitelist(const std::set<std::string>& whitelist)
{
    std::shared_ptr<const std::set<std::string>> copy = std::make_shared<const std::set<std::string>>(whitelist);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pWhitelist = std::move(copy);
}

void IPAndFileChecker::startIPCheck(bool start)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!start) {
        stopAndJoin(lock);
        return;
    }
    ++m_nGeneration;
    m_nPolls = 0;
    if (m_bRunning) {
        m_cv.notify_all(); // look again now
        return;
    }
    if (m_thread.joinable()) // stopped from its own callback: finish it off
        stopAndJoin(lock);
    m_bStop = false;
    m_bRunning = true;
    m_thread = std::thread(&IPAndFileChecker::run, this);
}

bool IPAndFileChecker::isChecking() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bRunning;
}

std::set<std::string> IPAndFileChecker::ipWhitelist() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return *m_pWhitelist;
}

unsigned long IPAndFileChecker::pollCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nPolls;
}

void IPAndFileChecker::stopAndJoin(std::unique_lock<std::mutex>& lock)
{
    m_bStop = true;
    m_bRunning = false;
    m_cv.notify_all();
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        return; // called from the callback: the thread ends after it returns
    std::thread thread = std::move(m_thread);
    lock.unlock();
    thread.join();
    lock.lock();
}

bool IPAndFileChecker::allowed(const std::string& endpoint, const std::set<std::string>& whitelist) const
{
    if (whitelist.count(endpoint))
        return true;
    // "[addr]:port" may be whitelisted as it is typed: "addr:port".
    if (!endpoint.empty() && endpoint[0] == '[') {
        const size_t close = endpoint.find(']');
        if (close != std::string::npos)
            return whitelist.count(endpoint.substr(1, close - 1) + endpoint.substr(close + 1)) != 0;
    }
    return false;
}

void IPAndFileChecker::run()
{
    std::unordered_set<std::string> reported;
    unsigned long generation = 0;
    std::vector<std::string> endpoints;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        if (generation != m_nGeneration) {
            generation = m_nGeneration;
            reported.clear();
        }
        const unsigned long pid = m_nProcessId;
        const std::shared_ptr<const std::set<std::string>> whitelist = m_pWhitelist;
        const boost::function<void(std::string)> callback = m_callback;
        const boost::function<void(const std::vector<std::string>&)> sightings = m_sightingCallback;
        lock.unlock();

        m_pNetwork->remoteEndpoints(pid, endpoints);
        std::vector<std::string> fresh, seen;
        for (const std::string& endpoint : endpoints) {
            if (allowed(endpoint, *whitelist))
                continue;
            seen.push_back(endpoint);
            if (reported.insert(endpoint).second)
                fresh.push_back(endpoint);
        }
        for (const std::string& endpoint : fresh) {
            if (callback)
                callback(endpoint);
        }
        if (sightings && !seen.empty()) {
            // Two connections to one endpoint are one sighting of it.
            std::sort(seen.begin(), seen.end());
            seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
            sightings(seen);
        }

        lock.lock();
        if (generation == m_nGeneration)
            ++m_nPolls;
        else
            continue; // restarted meanwhile: poll again at once
        m_cv.wait_for(lock, std::chrono::milliseconds(m_nIntervalMs),
                      [this, generation] { return m_bStop || generation != m_nGeneration; });
    }
}

} // namespace utils
