#pragma once

#include "PlatformExport.h"

#include <boost/function.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace os {
class IProcessNetwork;
}

namespace utils {

// Watches the TCP connections of one process on its own thread. Every remote endpoint
// ("a.b.c.d:port", IPv6 "[addr]:port") that the whitelist lacks is reported through the callback,
// once per start. The callback runs on the monitor's thread. Setters may be called from any thread.
class ITSM_PLATFORM_EXPORT IPAndFileChecker
{
public:
    explicit IPAndFileChecker(unsigned long processId);
    ~IPAndFileChecker(); // stops and joins

    IPAndFileChecker(const IPAndFileChecker&) = delete;
    IPAndFileChecker& operator=(const IPAndFileChecker&) = delete;

    void setProcessID(unsigned long processId);
    void registerIPMoinitorCallback(boost::function<void(std::string)> callback);
    // After every poll: every endpoint the whitelist lacks that the poll saw, reported or not
    // (on the monitor's thread).
    void registerSightingCallback(boost::function<void(const std::vector<std::string>&)> callback);
    void setIPCheckInterval(int milliseconds);
    // Entries "address:port"; an IPv6 endpoint is allowed in either form, "[addr]:port" or "addr:port".
    void setIPWhitelist(const std::set<std::string>& whitelist);
    // true starts watching (again, with nothing reported yet); false stops and joins the thread.
    void startIPCheck(bool start);

    bool isChecking() const;
    std::set<std::string> ipWhitelist() const;
    // Polls finished since the last start; lets callers wait for the monitor to have looked.
    unsigned long pollCount() const;

private:
    void run();
    void stopAndJoin(std::unique_lock<std::mutex>& lock);
    bool allowed(const std::string& endpoint, const std::set<std::string>& whitelist) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    unsigned long m_nProcessId;
    int m_nIntervalMs = 1000;
    std::shared_ptr<const std::set<std::string>> m_pWhitelist;
    boost::function<void(std::string)> m_callback;
    boost::function<void(const std::vector<std::string>&)> m_sightingCallback;
    bool m_bRunning = false;
    bool m_bStop = false;
    unsigned long m_nGeneration = 0; // a start while running begins a new round of reports
    unsigned long m_nPolls = 0;
    std::unique_ptr<os::IProcessNetwork> m_pNetwork;
};

} // namespace utils
