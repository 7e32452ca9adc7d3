#pragma once

#include "PlatformExport.h"

#include <boost/function.hpp>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace os {
class IProcessNetwork;
class ITcpEventSource;
} // namespace os

namespace utils {

// Watches the TCP connections of a process on its own thread, and of every other process of the
// same executable name once `setProcessName` is given: a decoy started first cannot hide the real
// client, and a client that exits and starts again is followed. Every connection the whitelist
// lacks is reported through the callback, once per start: an outbound one as its remote endpoint
// ("a.b.c.d:port", IPv6 "[addr]:port"), an inbound one as inboundText(). Where the kernel allows,
// outgoing connects are taken from its events as they happen, so a connection of a few
// milliseconds is seen; the sockets are polled besides. Whatever keeps the monitor from seeing
// (a process it may not read, an exit, lost events) is reported as a problem, never as silence.
// Callbacks run on the monitor's thread. Setters may be called from any thread.
class ITSM_PLATFORM_EXPORT IPAndFileChecker
{
public:
    struct Problem
    {
        enum Kind
        {
            CannotRead,  // the process's connections could not be read (detail: why)
            Exited,      // a watched process ended
            Followed,    // a process of the name came up after the start and is watched now
            EventsLost,  // the kernel dropped connect events (detail: how many)
            EventsFailed // the event source stopped; polling goes on (detail: why)
        };
        Kind kind = CannotRead;
        unsigned long pid = 0;
        std::string detail;
    };

    // A process being watched.
    struct Watched
    {
        unsigned long pid = 0;
        std::string path; // its executable; empty when it cannot be read
    };

    // How a whitelist entry ("address:port") was used by the watched processes during a check.
    struct Usage
    {
        long long intervals = 0; // check intervals in which a connection it allows was seen
        std::string lastSeen;    // local time, "yyyy-MM-dd hh:mm:ss"
    };
    typedef boost::function<void(const std::map<std::string, Usage>&)> UsageSink;

    // The host's recorder of what the checks saw of allowed connections: every checker hands it
    // what it gathered at the end of each check and every few minutes of a long one, on the
    // monitor's thread (it should only queue). An empty function stops the calls.
    static void setUsageSink(UsageSink sink);

    explicit IPAndFileChecker(unsigned long processId);
    // With the OS layer given (tests, benchmarks); a null event source means none.
    IPAndFileChecker(unsigned long processId, std::unique_ptr<os::IProcessNetwork> network,
                     std::unique_ptr<os::ITcpEventSource> events);
    ~IPAndFileChecker(); // stops and joins

    IPAndFileChecker(const IPAndFileChecker&) = delete;
    IPAndFileChecker& operator=(const IPAndFileChecker&) = delete;

    void setProcessID(unsigned long processId);
    // The executable name whose every process is watched besides the process id; empty: the id alone.
    void setProcessName(const std::string& name);
    void registerIPMoinitorCallback(boost::function<void(std::string)> callback);
    // Each endpoint the whitelist lacks at its first sighting in each check interval.
    void registerSightingCallback(boost::function<void(const std::vector<std::string>&)> callback);
    // Each problem once per start and process.
    void registerProblemCallback(boost::function<void(const Problem&)> callback);
    // Each process when its watch begins (the ones found at the start, and each one followed).
    void registerWatchCallback(boost::function<void(const Watched&)> callback);
    // The check interval: sightings are gathered over it, and no poll waits longer.
    void setIPCheckInterval(int milliseconds);
    // Entries "address:port"; an IPv6 endpoint is allowed in either form, "[addr]:port" or "addr:port".
    // An inbound connection is allowed by an entry of the peer's address and the client's own port.
    void setIPWhitelist(const std::set<std::string>& whitelist);
    // true starts watching (again, with nothing reported yet); false stops and joins the thread.
    void startIPCheck(bool start);

    bool isChecking() const;
    std::set<std::string> ipWhitelist() const;
    // Polls finished since the last start; lets callers wait for the monitor to have looked.
    unsigned long pollCount() const;
    // How the running check watches: "events + fast poll", "fast poll", "dump" (several joined
    // with " + " when processes differ); empty before the first poll.
    std::string watchMethod() const;

    // How an inbound connection is reported: the peer's address and the client's own port.
    static std::string inboundText(const std::string& peerEndpoint, unsigned localPort);

private:
    struct Round;
    void run();
    void stopAndJoin(std::unique_lock<std::mutex>& lock);
    static bool allowed(const std::string& endpoint, const std::set<std::string>& whitelist);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    unsigned long m_nProcessId;
    std::string m_strProcessName;
    int m_nIntervalMs = 1000;
    std::shared_ptr<const std::set<std::string>> m_pWhitelist;
    boost::function<void(std::string)> m_callback;
    boost::function<void(const std::vector<std::string>&)> m_sightingCallback;
    boost::function<void(const Problem&)> m_problemCallback;
    boost::function<void(const Watched&)> m_watchCallback;
    bool m_bRunning = false;
    bool m_bStop = false;
    unsigned long m_nGeneration = 0; // a start while running begins a new round of reports
    unsigned long m_nPolls = 0;
    std::string m_strMethod;
    std::unique_ptr<os::IProcessNetwork> m_pNetwork;
    std::unique_ptr<os::ITcpEventSource> m_pEvents;
    bool m_bEventsMade = false; // m_pEvents came from create() or the caller, once
};

} // namespace utils
