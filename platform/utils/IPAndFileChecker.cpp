/*
 * Reads the sockets of the watched processes, and kernel events where available, in a loop on one
 * thread, and sorts each connection by the whitelist. Callers and the loop share state under one
 * mutex: the loop copies the settings, unlocks for the poll and its callbacks, then locks again to
 * publish the result and wait. A generation counter turns a start during a running check into a
 * new round. Stopping sets a flag, wakes the loop and joins it. Uses of allowed connections go to
 * one process-wide sink.
 */
#include "utils/IPAndFileChecker.h"

#include "os/IProcessNetwork.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unordered_set>
#include <vector>

namespace utils {

namespace {

typedef std::chrono::steady_clock Clock;

// A poll may take a tenth of the monitor's time at most, and is never further apart than this
// floor: a fast poll costs about 0.05 ms for a few sockets, so it runs every 10 ms at well under
// 1 % of a core, which sees connections that live 50 ms or longer.
const std::chrono::milliseconds kMinWait(10);
const int kCostShare = 10;
// Without events, new processes of the name are looked for this often (a scan costs a few ms).
const std::chrono::milliseconds kRescanEvery(500);
// A long check hands its usage over this often, so a few writes a check reach the store.
const std::chrono::minutes kUsageEvery(5);

// The kernel keeps the first 15 bytes of a program's name.
std::string commOf(const std::string& name)
{
    // "averylongprogramname" becomes "averylongprogra". Longer names with the same beginning
    // become equal, so a match is only a hint that a scan is worthwhile.
    return name.substr(0, 15);
}

} // namespace

// What one start of the monitor has seen so far; lives on the monitor's thread.
struct IPAndFileChecker::Round
{
    struct Process
    {
        // Decides whether the end of the process is reported.
        bool byName = false; // found by the name (not a child of a watched process)
    };
    std::map<unsigned long, Process> processes;
    std::unordered_set<std::string> reported;
    // Kind and process id of what was already reported, so a lasting failure does not repeat at
    // every poll.
    std::set<std::pair<int, unsigned long>> problems;
    std::set<std::string> sightings;
    // Allowed endpoints seen in this interval, and what the check has gathered of them.
    std::set<std::string> used;
    // Keyed by the connection's own text, so an IPv6 endpoint keeps its brackets here even if the
    // whitelist has it without.
    std::map<std::string, IPAndFileChecker::Usage> usage;
    Clock::time_point nextUsage;
    Clock::time_point lastSightings;
    Clock::time_point nextRescan;
    // Set when a watched process ends, so that its successor is looked for in the same poll.
    bool rescan = true;
};

namespace {

std::mutex& usageSinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

IPAndFileChecker::UsageSink& usageSink()
{
    static IPAndFileChecker::UsageSink sink;
    return sink;
}

void handOverUsage(std::map<std::string, IPAndFileChecker::Usage>& usage)
{
    if (usage.empty())
        return;
    // The sink runs under this lock. Once setUsageSink returns, the former sink is no longer
    // running; a sink that called setUsageSink itself would deadlock.
    std::lock_guard<std::mutex> lock(usageSinkMutex());
    if (usageSink())
        usageSink()(usage);
    // Cleared without a sink too: what was gathered while none was set is dropped, not saved up.
    usage.clear();
}

std::string localTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

} // namespace

void IPAndFileChecker::setUsageSink(UsageSink sink)
{
    std::lock_guard<std::mutex> lock(usageSinkMutex());
    usageSink() = std::move(sink);
}

// Delegates with no event source, then clears the flag, which tells run() to open a source of its
// own for each check.
IPAndFileChecker::IPAndFileChecker(unsigned long processId)
    : IPAndFileChecker(processId, os::IProcessNetwork::create(), nullptr)
{
    m_bEventsMade = false;
}

IPAndFileChecker::IPAndFileChecker(unsigned long processId, std::unique_ptr<os::IProcessNetwork> network,
                                   std::unique_ptr<os::ITcpEventSource> events)
    : m_nProcessId(processId), m_pWhitelist(std::make_shared<const std::set<std::string>>()),
      m_pNetwork(std::move(network)), m_pEvents(std::move(events)), m_bEventsMade(true)
{
}

// Has to run on a thread other than the monitor's, where stopAndJoin returns without joining.
IPAndFileChecker::~IPAndFileChecker()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    stopAndJoin(lock);
}

// Takes effect at the next start, because run() begins the watch of this id only in a fresh round.
// A new process name, by contrast, is used from the next poll on.
void IPAndFileChecker::setProcessID(unsigned long processId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nProcessId = processId;
}

void IPAndFileChecker::setProcessName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strProcessName = name;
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

void IPAndFileChecker::registerProblemCallback(boost::function<void(const Problem&)> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_problemCallback = std::move(callback);
}

void IPAndFileChecker::registerWatchCallback(boost::function<void(const Watched&)> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watchCallback = std::move(callback);
}

void IPAndFileChecker::setIPCheckInterval(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero or a negative value becomes 1 ms, so the loop always has a positive wait.
    m_nIntervalMs = milliseconds > 0 ? milliseconds : 1;
    m_cv.notify_all();
}

void IPAndFileChecker::setIPWhitelist(const std::set<std::string>& whitelist)
{
    // Copied before locking, which keeps the lock short. A poll in progress keeps the old set
    // alive through its own pointer and finishes with it.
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
    // This alone makes a running loop drop its round and report everything afresh; no second
    // thread is started.
    ++m_nGeneration;
    m_nPolls = 0;
    m_strMethod.clear();
    if (m_bRunning) {
        m_cv.notify_all(); // look again now
        return;
    }
    if (m_thread.joinable()) // stopped from its own callback: finish it off
        stopAndJoin(lock);
    // Has to follow stopAndJoin, which sets this flag. The new thread needs the mutex held here
    // before it reads it.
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

std::string IPAndFileChecker::watchMethod() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strMethod;
}

std::string IPAndFileChecker::inboundText(const std::string& peerEndpoint, unsigned localPort)
{
    // The last colon, since an IPv6 address has its own: "[addr]:51000" gives the host "[addr]".
    // The peer's port is left out of the text, so repeated connections from one peer to the same
    // local port count as one report.
    const size_t colon = peerEndpoint.rfind(':');
    const std::string host = colon == std::string::npos ? peerEndpoint : peerEndpoint.substr(0, colon);
    return "入站 " + host + " -> 本机端口 " + std::to_string(localPort);
}

// Expects `lock` to be held and returns with it held, but releases it in between, so callers
// cannot rely on state they read before.
void IPAndFileChecker::stopAndJoin(std::unique_lock<std::mutex>& lock)
{
    m_bStop = true;
    m_bRunning = false;
    m_cv.notify_all();
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        return; // called from the callback: the thread ends after it returns
    // Moved out first, so that nobody else finds a joinable thread while the lock is open. The
    // lock must open because the loop needs it to see m_bStop.
    std::thread thread = std::move(m_thread);
    lock.unlock();
    thread.join();
    lock.lock();
}

bool IPAndFileChecker::allowed(const std::string& endpoint, const std::set<std::string>& whitelist)
{
    if (whitelist.count(endpoint))
        return true;
    // "[addr]:port" may be whitelisted as it is typed: "addr:port".
    if (!endpoint.empty() && endpoint[0] == '[') {
        // "[addr]:443" is looked up again as "addr:443": the part between the brackets plus what
        // follows them.
        const size_t close = endpoint.find(']');
        if (close != std::string::npos)
            return whitelist.count(endpoint.substr(1, close - 1) + endpoint.substr(close + 1)) != 0;
    }
    return false;
}

void IPAndFileChecker::run()
{
    // Without a source given, each run opens its own: the kernel delivers every TCP state change
    // of the machine to an open one, so it stays closed between checks.
    std::unique_ptr<os::ITcpEventSource> ownEvents;
    os::ITcpEventSource* events = m_pEvents.get();
    if (!m_bEventsMade) {
        ownEvents = os::ITcpEventSource::create();
        events = ownEvents.get();
    }
    std::string eventsError;
    // A failed open leaves the check to polling, which shows in watchMethod() as a text without
    // "events".
    if (events && !events->open(eventsError))
        events = nullptr;

    Round round;
    // startIPCheck raises the shared counter before it creates the thread, so the first pass
    // always differs from 0 and sets up the round.
    unsigned long generation = 0;
    std::vector<os::Connection> connections;
    std::vector<os::ITcpEventSource::Event> arrived;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        const bool fresh = generation != m_nGeneration;
        generation = m_nGeneration;
        // One poll works with one set of settings, whatever the setters do meanwhile. The copies
        // also let callbacks run unlocked, so they may call the setters.
        const unsigned long pid = m_nProcessId;
        const std::string name = m_strProcessName;
        const std::chrono::milliseconds interval(m_nIntervalMs);
        const std::shared_ptr<const std::set<std::string>> whitelist = m_pWhitelist;
        const boost::function<void(std::string)> callback = m_callback;
        const boost::function<void(const std::vector<std::string>&)> sightings = m_sightingCallback;
        const boost::function<void(const Problem&)> problemCallback = m_problemCallback;
        const boost::function<void(const Watched&)> watchCallback = m_watchCallback;
        lock.unlock();

        const Clock::time_point started = Clock::now();
        const auto problem = [&](Problem::Kind kind, unsigned long who, const std::string& detail) {
            // Event trouble belongs to no process, so it shares key 0. If 3 events are lost and
            // later 5, only the first is reported in this round. The key is recorded even without
            // a callback, so one registered later does not hear of it.
            const unsigned long key = kind == Problem::EventsLost || kind == Problem::EventsFailed ? 0 : who;
            if (!round.problems.insert(std::make_pair(int(kind), key)).second || !problemCallback)
                return;
            Problem p;
            p.kind = kind;
            p.pid = who;
            p.detail = detail;
            problemCallback(p);
        };
        // True only for a process not watched before. One already known as a child keeps byName
        // false when a scan finds it by name.
        const auto watch = [&](unsigned long who, bool byName) {
            if (!round.processes.insert(std::make_pair(who, Round::Process{byName})).second)
                return false;
            if (watchCallback) {
                Watched w;
                w.pid = who;
                w.path = m_pNetwork->executablePath(who);
                watchCallback(w);
            }
            return true;
        };
        // A process of the name that comes up after the start is followed, and says so.
        const auto rescan = [&](bool atStart) {
            round.rescan = false;
            round.nextRescan = Clock::now() + kRescanEvery;
            if (name.empty())
                return;
            for (unsigned long found : m_pNetwork->findProcesses(name)) {
                if (watch(found, true) && !atStart)
                    problem(Problem::Followed, found, std::string());
            }
        };
        // Events cover the whole machine, so unknown ids are ignored. That also makes a second
        // call for the same process harmless.
        const auto ended = [&](unsigned long who) {
            const auto it = round.processes.find(who);
            if (it == round.processes.end())
                return;
            const bool byName = it->second.byName;
            round.processes.erase(it);
            if (byName)
                problem(Problem::Exited, who, std::string());
            round.rescan = true;
        };

        if (fresh) {
            // Must come before the round is replaced, or the earlier check's counts would be lost.
            handOverUsage(round.usage); // the check before a restart
            round = Round();
            round.lastSightings = started;
            round.nextUsage = started + kUsageEvery;
            // Emptied before the scan below: a process that appears in between is either found by
            // the scan or has its events still to come.
            if (events) { // what came before this start is not this check's
                unsigned long lost = 0;
                arrived.clear();
                if (!events->read(arrived, lost, eventsError)) {
                    problem(Problem::EventsFailed, 0, eventsError);
                    events = nullptr;
                }
            }
            // Counted as found by name, so the end of the process given by id is reported too.
            watch(pid, true);
            rescan(true);
        }

        // This poll's connections: the text reported, and the whitelist entry that allows it.
        std::vector<std::pair<std::string, std::string>> seen;
        if (events) {
            arrived.clear();
            unsigned long lost = 0;
            const bool ok = events->read(arrived, lost, eventsError);
            if (lost)
                problem(Problem::EventsLost, 0, std::to_string(lost));
            // Taken in order of arrival, since a fork or exec decides whether the connects after
            // it belong to a watched process.
            for (const os::ITcpEventSource::Event& e : arrived) {
                switch (e.kind) {
                case os::ITcpEventSource::Event::Exec:
                    // Without a name there is nothing to compare with, so the process stays
                    // watched whatever it runs.
                    if (round.processes.count(e.pid) && !name.empty() && e.comm != commOf(name))
                        round.processes.erase(e.pid); // runs another program now
                    else if (!name.empty() && e.comm == commOf(name))
                        rescan(false); // the sure test is the scan's; before its connects
                    break;
                case os::ITcpEventSource::Event::Fork:
                    if (round.processes.count(e.parentPid))
                        watch(e.pid, false);
                    break;
                case os::ITcpEventSource::Event::Exit:
                    ended(e.pid);
                    break;
                case os::ITcpEventSource::Event::Connect:
                    if (round.processes.count(e.pid))
                        seen.emplace_back(e.endpoint, e.endpoint);
                    break;
                }
            }
            // Handled after the loop, so events delivered along with the failure still count. From
            // here on the check only polls.
            if (!ok) {
                problem(Problem::EventsFailed, 0, eventsError);
                events = nullptr;
            }
        }

        std::set<os::PollMethod> used;
        // Collected first, because ended() erases from the map being walked.
        std::vector<unsigned long> gone;
        for (const auto& process : round.processes) {
            std::string error;
            os::PollMethod method = os::PollMethod::Auto;
            switch (m_pNetwork->connections(process.first, connections, error, method)) {
            case os::ReadStatus::Ok:
                used.insert(method);
                for (const os::Connection& c : connections) {
                    if (!c.inbound) {
                        seen.emplace_back(c.endpoint, c.endpoint);
                        continue;
                    }
                    // Allowed by an entry of the peer's address and the client's own port.
                    const std::string host = c.endpoint.substr(0, c.endpoint.rfind(':'));
                    // A peer "a.b.c.d:51000" on local port 8080 is checked against the entry
                    // "a.b.c.d:8080"; the peer's own port plays no part.
                    seen.emplace_back(inboundText(c.endpoint, c.localPort), host + ":" + std::to_string(c.localPort));
                }
                break;
            case os::ReadStatus::Gone:
                gone.push_back(process.first);
                break;
            // The process stays watched and is tried again at the next poll; only the first
            // failure is reported.
            case os::ReadStatus::Denied:
            case os::ReadStatus::Failed:
                problem(Problem::CannotRead, process.first, error);
                break;
            }
        }
        for (unsigned long who : gone)
            ended(who);
        // After the exits, so a client that has already restarted is found in this poll. Its
        // sockets are read in the next one.
        if (round.rescan || Clock::now() >= round.nextRescan)
            rescan(false);

        std::vector<std::string> firstSeen, newInInterval;
        const Clock::time_point now = Clock::now();
        // Intervals end at the first poll past their length, so they can run slightly longer than
        // set. Clearing both sets lets a connection that is still open be sighted and counted
        // again.
        if (now - round.lastSightings >= interval) {
            round.sightings.clear();
            round.used.clear();
            round.lastSightings = now;
        }
        for (const auto& connection : seen) {
            if (allowed(connection.second, *whitelist)) {
                // Counted once an interval: a connection seen in 50 polls of one interval adds 1,
                // not 50.
                if (round.used.insert(connection.second).second) {
                    Usage& u = round.usage[connection.second];
                    ++u.intervals;
                    u.lastSeen = localTimeNow();
                }
                continue;
            }
            // `seen` may hold a connection twice, from an event and from its socket; the sets drop
            // the repeat. The first sets the pace of sightings, once an interval, the second that
            // of reports, once a start.
            if (round.sightings.insert(connection.first).second)
                newInInterval.push_back(connection.first);
            if (round.reported.insert(connection.first).second)
                firstSeen.push_back(connection.first);
        }
        for (const std::string& text : firstSeen) {
            if (callback)
                callback(text);
        }
        if (sightings && !newInInterval.empty())
            sightings(newInInterval);
        if (now >= round.nextUsage) {
            handOverUsage(round.usage);
            round.nextUsage = now + kUsageEvery;
        }

        std::string method;
        if (events)
            method = "events";
        for (os::PollMethod m : used)
            method += (method.empty() ? "" : " + ") + std::string(os::pollMethodName(m));
        const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
        // A poll of 3 ms waits 30 ms and one under 1 ms waits 10 ms; one of 200 ms would wait 2000
        // ms, but an interval of 1000 cuts it to 1000. The interval is applied last, so one of 5
        // ms also beats the floor. The cost ends at `now`, before the connection callbacks.
        const std::chrono::milliseconds wait = std::min(std::max(cost * kCostShare, kMinWait), interval);

        lock.lock();
        // Skipped before the count, so a caller that sees pollCount() reach 1 knows that a whole
        // poll ran after its start.
        if (generation != m_nGeneration)
            continue; // restarted meanwhile: poll again at once
        ++m_nPolls;
        m_strMethod = method;
        // The condition is tested before sleeping, so a stop or restart that came during the poll
        // is not missed.
        m_cv.wait_for(lock, wait, [this, generation] { return m_bStop || generation != m_nGeneration; });
    }
    lock.unlock();
    // Runs before the thread ends, so a stop that joins returns only after the last counts are
    // handed over.
    handOverUsage(round.usage);
}

} // namespace utils
