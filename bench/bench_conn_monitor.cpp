// One poll of the connection monitor (fd scan + one netlink dump of connected TCP sockets) for a
// process with N loopback connections among 20 000 other loopback sockets, against, in the same
// run, the floor (fd scan + one filtered dump, IPv4 only), the /proc/PID/net text tables,
// spawning `ss -tnp` and the fast poll (pidfd_getfd on each socket fd).
// Then short connections: 1 000 from a child process, one every 10 ms, living 5-1 000 ms, and the
// share of them each way of watching sees, with its cost. Loopback only.

#include "os/linux/CLinuxProcessNetwork.h"
#include "os/linux/CPerfTcpEvents.h"

#include <algorithm>
#include <cmath>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <queue>
#include <random>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

// Reached as two helpers times 5 000 pairs times two ends per pair, since main passes a quarter of
// it to each spawnPairs call. It has to stay divisible by 4 for the printed count to match.
const int kOtherSockets = 20000;

// Binds to port 0 so the kernel picks a free port, then reads the choice back with getsockname and
// returns it through `port` in host byte order. A failure ends the process, so callers get a valid
// descriptor and don't check it.
int listener(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4096) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    port = ntohs(a.sin_port);
    return fd;
}

// Blocks until the handshake is done, which on loopback needs only room in the listener's backlog,
// not an accept. One thread can therefore connect first and accept afterwards. Callers that drop
// the returned descriptor keep the connection open until their process ends.
int connectTo(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// A child process that runs `body`, reports ready and lives until its control pipe closes.
struct Child
{
    pid_t pid = -1;
    // Write end of the child's control pipe. It stays -1 for a child from spawnTarget, which has
    // no such pipe, and stop() then skips the close.
    int control = -1;

    void stop()
    {
        if (control >= 0)
            close(control);
        // Later children inherited the control pipe too: do not wait for its end of file.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        // Resetting both fields makes a second stop() do nothing, so neither a reused pid nor a
        // reused descriptor number is touched.
        pid = -1;
        control = -1;
    }
};

// Uses two pipes: `ready` carries one byte from child to parent once `body` has returned,
// `control` carries nothing and only signals by being closed. The parent blocks here until the
// byte arrives, so on return the child's sockets already exist.
Child spawn(const std::function<void()>& body)
{
    int ready[2], control[2];
    if (pipe(ready) != 0 || pipe(control) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child has to drop its own write end of `control`, or its read below could never see
        // end of file.
        close(ready[0]);
        close(control[1]);
        body();
        char c = 'r';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        // Sits here holding whatever `body` opened. The child leaves with _exit rather than exit,
        // so stdio text buffered before the fork is not printed a second time.
        while (read(control[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies before reporting makes the
    // read below return 0 instead of blocking for good.
    close(ready[1]);
    close(control[0]);
    Child child;
    child.pid = pid;
    child.control = control[1];
    char c;
    if (read(ready[0], &c, 1) != 1) {
        std::fprintf(stderr, "a helper process failed\n");
        std::exit(1);
    }
    close(ready[0]);
    return child;
}

// `pairs` connected loopback pairs, both ends held by one child.
Child spawnPairs(int pairs)
{
    // Connects and accepts in turn on one thread, so the backlog holds at most one connection at a
    // time. The descriptors are dropped on purpose: they stay open as long as the child lives. A
    // failed accept exits before the ready byte is sent, which ends the benchmark in spawn.
    return spawn([pairs] {
        uint16_t port = 0;
        const int l = listener(port);
        for (int i = 0; i < pairs; ++i) {
            connectTo(port);
            if (accept4(l, nullptr, nullptr, SOCK_CLOEXEC) < 0)
                _exit(1);
        }
    });
}

// The target: n connections to `port`, whose accepted ends the caller holds.
Child spawnTarget(int n, int listenFd, uint16_t port, std::vector<int>& accepted)
{
    int ready[2];
    if (pipe(ready) != 0)
        std::exit(1);
    // The target connects while this process accepts.
    Child child;
    const pid_t pid = fork();
    if (pid == 0) {
        // These descriptors are never closed, so the process owns exactly n connected sockets and
        // no accepted ends.
        for (int i = 0; i < n; ++i)
            connectTo(port);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        // Nothing wakes this but a signal. main ends the target with SIGTERM.
        pause();
        _exit(0);
    }
    close(ready[1]);
    // Accepting has to run alongside the child's connects, because the listener asks for a backlog
    // of 4 096 and n goes up to 10 000. The accepted ends stay in this process, so a scan of the
    // target's descriptors finds only its connecting ends.
    for (int i = 0; i < n; ++i) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            std::perror("accept");
            std::exit(1);
        }
        accepted.push_back(fd);
    }
    char c;
    if (read(ready[0], &c, 1) != 1)
        std::exit(1);
    close(ready[0]);
    child.pid = pid;
    return child;
}

// The floor: one SOCK_DIAG_BY_FAMILY dump of connected IPv4 sockets, matched by inode, nothing formatted.
size_t floorDump(int sock, const std::unordered_set<uint32_t>& inodes, std::vector<char>& buffer)
{
    // One bit per TCP state number. Listening, closed, TIME_WAIT and SYN_RECV sockets are left
    // out, so the kernel filters them before anything is copied to this process.
    const uint32_t states = (1u << TCP_ESTABLISHED) | (1u << TCP_SYN_SENT) | (1u << TCP_FIN_WAIT1) |
                            (1u << TCP_FIN_WAIT2) | (1u << TCP_CLOSE_WAIT) | (1u << TCP_LAST_ACK) |
                            (1u << TCP_CLOSING);
    // The netlink header and the request have to lie back to back in one buffer, because the
    // message goes out in one send with nlmsg_len covering both.
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } msg;
    std::memset(&msg, 0, sizeof msg);
    msg.nlh.nlmsg_len = sizeof msg;
    msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    msg.req.sdiag_family = AF_INET;
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = states;
    if (send(sock, &msg, sizeof msg, 0) < 0)
        return 0;
    size_t found = 0;
    // The kernel spreads a dump over many datagrams, each holding several messages, and closes it
    // with NLMSG_DONE. Reading up to that message also leaves the socket empty for the next run,
    // since main reuses one socket for all of them.
    for (;;) {
        ssize_t n = recv(sock, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return found;
        // NLMSG_NEXT subtracts each message's aligned length from `len`, so it has to be a
        // modifiable int, and NLMSG_OK stops the walk when too little is left.
        int len = int(n);
        for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(h, len);
             h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR)
                return found;
            const inet_diag_msg* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // count() on a set gives 0 or 1, so this adds one for each dumped socket whose inode
            // belongs to the target.
            found += inodes.count(d->idiag_inode);
        }
    }
}

// Counts output lines that name the process. The time measured around it covers starting a shell
// and ss, the whole listing and the text search.
size_t spawnSs(pid_t pid)
{
    FILE* p = popen("ss -tnp 2>/dev/null", "r");
    if (!p)
        return 0;
    // The trailing comma keeps one pid from matching a longer one: "pid=12," is not found in
    // "pid=123,".
    const std::string needle = "pid=" + std::to_string(pid) + ",";
    size_t found = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        if (std::strstr(line, needle.c_str()))
            ++found;
    }
    pclose(p);
    return found;
}

// The peers `ss -tnp` shows for the process.
void ssPeers(pid_t pid, std::set<std::string>& peers)
{
    FILE* p = popen("ss -tnp 2>/dev/null", "r");
    if (!p)
        return;
    const std::string needle = "pid=" + std::to_string(pid) + ",";
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        if (!std::strstr(line, needle.c_str()))
            continue;
        // Splits on whitespace, and the fifth column is the peer as address:port. The set drops
        // repeats, so running this again and again adds only connections not seen before.
        std::istringstream in(line);
        std::string state, recvQ, sendQ, local, peer;
        if (in >> state >> recvQ >> sendQ >> local >> peer)
            peers.insert(peer);
    }
    pclose(p);
}

// Times each call separately and returns the middle one, so a few slow runs don't shift the
// result. `runs` must be at least 1. With 21 runs the result is element 10 of the sorted times,
// with ten on either side.
template <class F>
double medianMs(int runs, F f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Short connections: what each way of watching sees of them.

const int kShortConnections = 1000;
// With 1 000 connections the starts alone span about 10 s, so each way of watching takes that long
// plus the remaining lifetimes.
const int kShortEveryMs = 10;

typedef std::chrono::steady_clock Clock;

struct Planned
{
    uint16_t port; // a listener of its own, so the endpoint names the connection
    double lifeMs;
};

// Log-uniform lifetimes, the same for every run.
std::vector<Planned> plan(const std::vector<uint16_t>& ports)
{
    // The fixed seed is what makes the lifetimes repeat, so the ways of watching are compared on
    // the same connections.
    std::mt19937 random(20240917);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Planned> out;
    // 200 to the power u, times 5, maps u from 0..1 to 5..1000 ms: u = 0 gives 5, u = 0.5 gives
    // about 70.7, and u near 1 approaches 1 000. Equal ratios are equally likely, so 5-10 ms is
    // drawn as often as 50-100 ms. `ports` needs at least kShortConnections entries.
    for (int i = 0; i < kShortConnections; ++i)
        out.push_back(Planned{ports[size_t(i)], 5.0 * std::pow(200.0, unit(random))});
    return out;
}

// The child that makes the connections once `go` is written; writes how many failed to `report`.
struct Connector
{
    // The calls go start, begin, running until it turns false, then finish once. start forks the
    // child but leaves it blocked, so the watcher can set itself up before the first connection.
    pid_t pid = -1;
    int go = -1;
    int report = -1;

    void start(const std::vector<Planned>& plan)
    {
        int g[2], r[2];
        if (pipe(g) != 0 || pipe(r) != 0)
            std::exit(1);
        pid = fork();
        if (pid == 0) {
            // Only its own connections: none of the benchmark's listeners, helpers or events.
            const unsigned lo = unsigned(std::min(g[0], r[1])), hi = unsigned(std::max(g[0], r[1]));
            // Closes everything from 3 up except the two pipe ends the child uses. If they are 10
            // and 13, the ranges are 3-9, 11-12 and 14 upwards. The two conditions skip ranges
            // that would be empty, such as 3 to 2 when `lo` is 3.
            if (lo > 3)
                syscall(SYS_close_range, 3u, lo - 1, 0u);
            if (hi > lo + 1)
                syscall(SYS_close_range, lo + 1, hi - 1, 0u);
            syscall(SYS_close_range, hi + 1, ~0u, 0u);
            const int goFd = g[0], reportFd = r[1];
            char c;
            // Waits for begin(). If the parent goes away without writing, the read returns 0 and
            // the child exits without connecting.
            if (read(goFd, &c, 1) != 1)
                _exit(1);
            typedef std::pair<Clock::time_point, int> Close; // when, fd
            // std::greater turns the queue into a min-heap, so top() is the connection due to
            // close first.
            std::priority_queue<Close, std::vector<Close>, std::greater<Close>> closes;
            const Clock::time_point start = Clock::now();
            int failed = 0;
            // A single-threaded event loop that handles whichever comes first, the next start or
            // the next close. The index runs one past the end on purpose: there the next start is
            // infinitely far off, so the remaining closes are worked off before the loop breaks.
            for (size_t i = 0; i <= plan.size();) {
                const Clock::time_point nextStart =
                    i < plan.size() ? start + std::chrono::milliseconds(kShortEveryMs * long(i)) : Clock::time_point::max();
                // On a tie the close goes first. `i` is not advanced, so the same start is looked
                // at again after the close, and several closes can pass before it.
                if (!closes.empty() && closes.top().first <= nextStart) {
                    std::this_thread::sleep_until(closes.top().first);
                    close(closes.top().second);
                    closes.pop();
                    continue;
                }
                if (i == plan.size())
                    break;
                // Start times are computed from one fixed origin, not from the previous
                // connection, so a late wake-up doesn't push back the later ones.
                std::this_thread::sleep_until(nextStart);
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a;
                std::memset(&a, 0, sizeof a);
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(plan[i].port);
                if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                    ++failed;
                    if (fd >= 0)
                        close(fd);
                } else {
                    // The lifetime counts from the moment connect has returned. Converting to
                    // whole microseconds keeps fractions of a millisecond: 70.7 ms becomes 70 700.
                    const auto life = std::chrono::microseconds(long(plan[i].lifeMs * 1000));
                    closes.push(Close(Clock::now() + life, fd));
                }
                ++i;
            }
            if (write(reportFd, &failed, sizeof failed) != sizeof failed)
                _exit(1);
            _exit(0);
        }
        // Once the parent's copy of the report pipe's write end is closed, finish() gets end of
        // file instead of hanging if the child dies without reporting.
        close(g[0]);
        close(r[1]);
        go = g[1];
        report = r[0];
    }
    void begin()
    {
        const char c = 'g';
        if (write(go, &c, 1) != 1)
            std::exit(1);
    }
    // waitpid with WNOHANG returns 0 while the child lives. The call that first finds it gone also
    // reaps it, so the later waitpid in finish() has nothing left to wait for and returns at once.
    bool running() { return waitpid(pid, nullptr, WNOHANG) == 0; }
    int finish()
    {
        // -1 stands for no complete report. The count itself survives the child's exit, because
        // the pipe keeps the written bytes until they are read.
        int failed = -1;
        if (read(report, &failed, sizeof failed) != sizeof failed)
            failed = -1;
        waitpid(pid, nullptr, 0);
        close(go);
        close(report);
        return failed;
    }
};

// Each value sets both the means and the pace: Dump800 waits 800 ms between polls, the two marked
// BackToBack don't wait, and the other two run every 10 ms.
enum class Way
{
    Events,
    FastPoll10,
    Dump800,
    DumpBackToBack,
    SsBackToBack
};

struct Watched
{
    // Remote endpoints as "address:port". As a set it counts a connection once, however many polls
    // found it.
    std::set<std::string> seen;
    std::vector<double> costMs; // per poll, or per read for the events
    unsigned long long records = 0;
    unsigned long lost = 0;
    // Empty when all went well. A later problem overwrites an earlier one, so only the last
    // message is reported.
    std::string error;
};

// Takes a copy so the caller's order is kept. For an even count it returns the upper of the two
// middle values, and for an empty list 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Watched watch(Way way, const std::vector<Planned>& plan)
{
    Watched w;
    // Opened before the child is started, so no connection can precede the events. If opening
    // fails, the function returns with no child to clean up.
    os::CPerfTcpEvents events;
    std::vector<os::ITcpEventSource::Event> arrived;
    if (way == Way::Events && !events.open(w.error))
        return w;
    Connector connector;
    connector.start(plan);
    const unsigned long pid = (unsigned long)connector.pid;
    os::CLinuxProcessNetwork net;
    net.setPollMethod(way == Way::FastPoll10 ? os::PollMethod::FastPoll : os::PollMethod::Dump);
    std::vector<os::Connection> connections;
    std::string error;
    os::PollMethod used;

    const auto look = [&] {
        const Clock::time_point a = Clock::now();
        switch (way) {
        case Way::Events: {
            unsigned long lost = 0;
            arrived.clear();
            if (!events.read(arrived, lost, error))
                w.error = error;
            w.lost += lost;
            // The source also delivers events of other processes and other kinds, so only connects
            // made by the child count.
            for (const os::ITcpEventSource::Event& e : arrived)
                if (e.kind == os::ITcpEventSource::Event::Connect && e.pid == pid)
                    w.seen.insert(e.endpoint);
            break;
        }
        case Way::SsBackToBack:
            ssPeers(connector.pid, w.seen);
            break;
        default:
            // A poll that doesn't return Ok adds nothing to `seen`, but its time still goes into
            // the costs.
            if (net.connections(pid, connections, error, used) == os::ReadStatus::Ok) {
                for (const os::Connection& c : connections)
                    w.seen.insert(c.endpoint);
            }
            break;
        }
        w.costMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    };

    const std::chrono::milliseconds interval(way == Way::Dump800 ? 800 : way == Way::FastPoll10 || way == Way::Events ? 10 : 0);
    connector.begin();
    Clock::time_point next = Clock::now();
    while (connector.running()) {
        look();
        // The deadline moves by a fixed step instead of being counted from now. After a poll that
        // overran, sleep_until returns at once and the following polls catch up with the schedule.
        next += interval;
        if (interval.count())
            std::this_thread::sleep_until(next);
    }
    // The child may connect after the last read in the loop and then exit, so one more read is
    // needed to collect what is still in the buffers.
    if (way == Way::Events) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the last records settle
        look();
        w.records = events.eventCount();
    }
    const int failed = connector.finish();
    if (failed != 0)
        w.error = "the child failed " + std::to_string(failed) + " of its connects";
    return w;
}

// Kernel cost of the tracepoint: loopback connect, accept and close of both ends, with and without
// the events. `drain` runs every 50 cycles, as a reader would, and its own time is left out.
double connectCycleUs(int cycles, const std::function<void()>& drain)
{
    // Connect and accept alternate on one thread, so at most one connection waits in the backlog.
    // The listener is created before the clock starts and closed after it stops, so neither is
    // part of the result.
    uint16_t port = 0;
    const int l = listener(port);
    const Clock::time_point a = Clock::now();
    Clock::duration draining{};
    for (int i = 0; i < cycles; ++i) {
        // Also true for cycle 0, so 20 000 cycles give 400 drains. Their summed time is taken off
        // the total before dividing by the number of cycles.
        if (i % 50 == 0) {
            const Clock::time_point d = Clock::now();
            drain();
            draining += Clock::now() - d;
        }
        const int c = connectTo(port);
        const int s = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
        // The accepted end first, so the waiting state stays on the listener's side and the
        // ephemeral ports are free at once.
        if (s >= 0)
            close(s);
        close(c);
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - a - draining).count() / cycles;
    close(l);
    return us;
}

// Returns false if any way of watching that was measured reported an error. Events that could not
// be opened, and missed targets, are only printed. `fastPollMs` is measured in main and used only
// for the last target line.
bool shortConnections(double fastPollMs)
{
    // One listener per connection, never accepted: the connections complete into their backlogs.
    std::vector<int> listenFds;
    std::vector<uint16_t> ports;
    // The listeners stay in this process for all five runs, so the plan's ports remain valid and
    // each endpoint stands for one planned connection.
    for (int i = 0; i < kShortConnections; ++i) {
        uint16_t port = 0;
        listenFds.push_back(listener(port));
        ports.push_back(port);
    }
    const std::vector<Planned> planned = plan(ports);
    // Edges of four half-open buckets, so a lifetime of exactly 10 ms falls into 10-50. The last
    // edge is 1001 so that a lifetime rounded up to 1 000 would still be counted.
    const double bounds[] = {5, 10, 50, 100, 1001};
    int inBucket[4] = {};
    for (const Planned& p : planned)
        for (int b = 0; b < 4; ++b)
            inBucket[b] += p.lifeMs >= bounds[b] && p.lifeMs < bounds[b + 1];

    struct Line
    {
        Way way;
        const char* name;
    } lines[] = {{Way::Events, "events (read every 10 ms)"},
                 {Way::FastPoll10, "fast poll every 10 ms"},
                 {Way::Dump800, "dump every 800 ms"},
                 {Way::DumpBackToBack, "dump back to back"},
                 {Way::SsBackToBack, "ss -tnp back to back"}};
    std::printf("\nshort connections: %d from one child process, one every %d ms, living 5-1000 ms (log-uniform),\n"
                "each to a loopback listener of its own; %d other loopback sockets on the machine\n",
                kShortConnections, kShortEveryMs, kOtherSockets);
    std::printf("  %-27s %7s %7s %7s %7s %7s %7s   %s\n", "", "seen", "5-10", "10-50", "50-100", ">=100", ">=50",
                "cost (median)");
    std::printf("  %-27s %7s %7d %7d %7d %7d %7d\n", "connections", "", inBucket[0], inBucket[1], inBucket[2], inBucket[3],
                inBucket[2] + inBucket[3]);
    double eventsShare = -1, fastLong = -1;
    bool ok = true;
    for (const Line& line : lines) {
        const Watched w = watch(line.way, planned);
        // Nothing seen together with an error means the events gave no result at all. eventsShare
        // then stays -1, which also drops its target line at the end.
        if (line.way == Way::Events && !w.error.empty() && w.seen.empty()) {
            std::printf("  %-27s not measured: %s\n", line.name, w.error.c_str());
            continue;
        }
        int seen[4] = {};
        for (const Planned& p : planned) {
            // The key has to have exactly the form the watchers store, address then colon then
            // port.
            if (!w.seen.count("127.0.0.1:" + std::to_string(p.port)))
                continue;
            for (int b = 0; b < 4; ++b)
                seen[b] += p.lifeMs >= bounds[b] && p.lifeMs < bounds[b + 1];
        }
        const int all = seen[0] + seen[1] + seen[2] + seen[3];
        // An empty bucket gives 0 instead of dividing by zero.
        const auto pct = [](int a, int b) { return b ? 100.0 * a / b : 0.0; };
        char cost[128];
        if (line.way == Way::Events)
            std::snprintf(cost, sizeof cost, "%.3f ms per read (%llu records, %lu lost)", median(w.costMs), w.records,
                          w.lost);
        else
            std::snprintf(cost, sizeof cost, "%.3f ms per %s", median(w.costMs), line.way == Way::SsBackToBack ? "run" : "poll");
        std::printf("  %-27s %6.1f%% %6.1f%% %6.1f%% %6.1f%% %6.1f%% %6.1f%%   %s%s%s\n", line.name,
                    pct(all, kShortConnections), pct(seen[0], inBucket[0]), pct(seen[1], inBucket[1]),
                    pct(seen[2], inBucket[2]), pct(seen[3], inBucket[3]), pct(seen[2] + seen[3], inBucket[2] + inBucket[3]),
                    cost, w.error.empty() ? "" : " | ", w.error.c_str());
        std::fflush(stdout);
        if (!w.error.empty())
            ok = false;
        if (line.way == Way::Events)
            eventsShare = pct(all, kShortConnections);
        if (line.way == Way::FastPoll10)
            fastLong = pct(seen[2] + seen[3], inBucket[2] + inBucket[3]);
    }
    for (int fd : listenFds)
        close(fd);

    // What the open events cost every connection on the machine, in the kernel; and a read of many records.
    const int cycles = 20000;
    connectCycleUs(2000, [] {}); // warm up
    std::vector<double> without, with;
    std::string error;
    unsigned long lostAll = 0;
    // Measuring without and with events in turn lets slow changes in machine load affect both
    // sides alike. If the events don't open in the first round, `with` stays empty and the other
    // branch prints only the plain cost.
    for (int round = 0; round < 3 && error.empty(); ++round) {
        without.push_back(connectCycleUs(cycles, [] {}));
        os::CPerfTcpEvents events;
        if (!events.open(error))
            break;
        std::vector<os::ITcpEventSource::Event> drained;
        // Clearing the vector keeps its capacity, so later drains rarely allocate. Lost records
        // are added up over all drains and rounds.
        with.push_back(connectCycleUs(cycles, [&] {
            unsigned long lost = 0;
            drained.clear();
            events.read(drained, lost, error);
            lostAll += lost;
        }));
    }
    if (!with.empty()) {
        // A backlog of records in one read: the cost per record.
        os::CPerfTcpEvents events;
        events.open(error);
        connectCycleUs(2000, [] {}); // fits one ring
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<os::ITcpEventSource::Event> drained;
        unsigned long lost = 0;
        // Only the read is timed: the connections were made beforehand and left unread, so their
        // records come out in this one call.
        const Clock::time_point a = Clock::now();
        events.read(drained, lost, error);
        const double readUs = std::chrono::duration<double, std::micro>(Clock::now() - a).count();
        std::printf("\nloopback connect + accept + close of both ends (median of 3 x %d): %.1f us without the events, "
                    "%.1f us with them open (%+.1f us); %lu lost\n",
                    cycles, median(without), median(with), median(with) - median(without), lostAll);
        std::printf("one read of %llu records (%lu lost): %.0f us, %.2f us a record\n", events.eventCount(), lost,
                    readUs, events.eventCount() ? readUs / double(events.eventCount()) : 0.0);
    } else {
        std::printf("\nloopback connect + accept + close of both ends: %.1f us (events not open: %s)\n", median(without),
                    error.c_str());
    }

    std::printf("\ntargets\n");
    if (eventsShare >= 0)
        std::printf("  events: connections seen               %6.1f %%  (100 %%)    %s\n", eventsShare,
                    eventsShare >= 100 ? "met" : "MISSED");
    std::printf("  fast poll every 10 ms, living >= 50 ms %6.1f %%  (>= 99 %%)  %s\n", fastLong,
                fastLong >= 99 ? "met" : "MISSED");
    std::printf("  one fast poll, 10 sockets              %6.3f ms (<= 1 ms)  %s\n", fastPollMs,
                fastPollMs <= 1 ? "met" : "MISSED");
    return ok;
}

} // namespace

int main()
{
    // Raises the soft limit to the hard one before any fork, because the children inherit it and
    // need it as much as this process does.
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    // A helper holds 5 000 pairs, so 10 000 sockets and a listener. The largest target and the
    // accepted ends in this process also come to 10 000 each, and the rest is for pipes and
    // standard streams.
    if (lim.rlim_cur < 10100) {
        std::fprintf(stderr, "needs 10 100 open files per process (ulimit -n), has %lu\n", (unsigned long)lim.rlim_cur);
        return 1;
    }
    // Writing to the pipe of a child that has already died then fails with an error the caller
    // checks, instead of killing the benchmark.
    signal(SIGPIPE, SIG_IGN);

    // The other sockets: pairs held by two helpers.
    Child others[2] = {spawnPairs(kOtherSockets / 4), spawnPairs(kOtherSockets / 4)};

    struct Row
    {
        int n;
        // Medians in milliseconds, one for each way of reading the same target.
        double monitor, floor, text, ss, fast, fastCold;
    };
    std::vector<Row> rows;
    bool ok = true;
    for (int n : {10, 1000, 10000}) {
        uint16_t port = 0;
        const int l = listener(port);
        std::vector<int> accepted;
        Child target = spawnTarget(n, l, port, accepted);
        const unsigned long pid = (unsigned long)target.pid;
        // Both counts are odd, so medianMs returns a true middle value. The largest target gets
        // fewer runs because each one takes longer.
        const int runs = n >= 10000 ? 9 : 21;

        os::CLinuxProcessNetwork net;
        net.setPollMethod(os::PollMethod::Dump); // the monitor's way before the fast poll
        std::vector<std::string> endpoints;
        std::unordered_set<uint32_t> inodes;
        net.remoteEndpoints(pid, endpoints); // warm up
        // A wrong count here makes the exit status 1. The same check on the other methods only
        // prints a message, since they serve as comparison.
        if (endpoints.size() != size_t(n)) {
            std::fprintf(stderr, "monitor saw %zu of %d connections\n", endpoints.size(), n);
            ok = false;
        }
        Row row;
        row.n = n;
        row.monitor = medianMs(runs, [&] { net.remoteEndpoints(pid, endpoints); });

        const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        std::vector<char> buffer(1 << 17);
        size_t floorSeen = 0;
        // The descriptor scan is repeated inside the timed part, because a real poll would have to
        // learn the current inodes each time too.
        row.floor = medianMs(runs, [&] {
            os::CLinuxProcessNetwork::socketInodes(pid, inodes);
            floorSeen = floorDump(diag, inodes, buffer);
        });
        close(diag);
        if (floorSeen != size_t(n))
            std::fprintf(stderr, "floor dump saw %zu of %d\n", floorSeen, n);

        row.text = medianMs(runs, [&] {
            os::CLinuxProcessNetwork::socketInodes(pid, inodes);
            endpoints.clear();
            os::CLinuxProcessNetwork::textTableEndpoints(pid, inodes, endpoints);
        });
        if (endpoints.size() != size_t(n))
            std::fprintf(stderr, "text tables saw %zu of %d\n", endpoints.size(), n);

        size_t ssSeen = 0;
        // Only five runs, since each one starts a process and lists all the sockets on the
        // machine.
        row.ss = medianMs(5, [&] { ssSeen = spawnSs(target.pid); });
        if (ssSeen != size_t(n))
            std::fprintf(stderr, "ss -tnp saw %zu of %d\n", ssSeen, n);

        // The fast poll: warm (sockets known from the poll before) and cold (a new reader each time).
        os::CLinuxProcessNetwork fastNet;
        fastNet.setPollMethod(os::PollMethod::FastPoll);
        // This untimed poll makes the sockets known to `fastNet`, so the runs below measure the
        // warm case.
        fastNet.remoteEndpoints(pid, endpoints);
        row.fast = medianMs(runs, [&] { fastNet.remoteEndpoints(pid, endpoints); });
        if (endpoints.size() != size_t(n))
            std::fprintf(stderr, "fast poll saw %zu of %d\n", endpoints.size(), n);
        row.fastCold = medianMs(runs, [&] {
            os::CLinuxProcessNetwork cold;
            cold.setPollMethod(os::PollMethod::FastPoll);
            cold.remoteEndpoints(pid, endpoints);
        });

        rows.push_back(row);
        std::printf("N=%5d: monitor poll %7.2f ms | floor (fd scan + one filtered dump) %7.2f ms | "
                    "text tables %7.2f ms | ss -tnp %7.1f ms | fast poll %7.3f ms (first %7.3f ms)\n",
                    n, row.monitor, row.floor, row.text, row.ss, row.fast, row.fastCold);
        std::fflush(stdout);

        // The target has no control pipe, so a signal is what ends it. Its sockets and the
        // accepted ends are gone before the next size starts, which keeps the background the same
        // for each N.
        kill(target.pid, SIGTERM);
        waitpid(target.pid, nullptr, 0);
        for (int fd : accepted)
            close(fd);
        close(l);
    }
    std::printf("\ntargets (medians; %d other loopback sockets on the machine)\n", kOtherSockets);
    for (const Row& r : rows) {
        // Above 1, vsFloor says how much the monitor costs over the bare minimum, while the other
        // two say how many times cheaper it is than the alternative. A monitor poll of 2.6 ms over
        // a floor of 2.0 ms gives 1.3. Missing one of these targets doesn't change the exit
        // status.
        const double vsFloor = r.monitor / r.floor, vsText = r.text / r.monitor, vsSs = r.ss / r.monitor;
        std::printf("  N=%5d monitor / floor      %6.2f  (<= 1.3)  %s\n", r.n, vsFloor, vsFloor <= 1.3 ? "met" : "not met");
        std::printf("  N=%5d text tables / monitor %6.2f  (>= 3)    %s\n", r.n, vsText, vsText >= 3 ? "met" : "not met");
        std::printf("  N=%5d ss -tnp / monitor     %6.1f  (>= 10)   %s\n", r.n, vsSs, vsSs >= 10 ? "met" : "not met");
    }
    std::fflush(stdout);

    // The call stands left of && so that it runs even if an earlier check failed. The front row is
    // N = 10, matching the ten sockets named in the last target. The helpers are stopped only
    // afterwards, so the short connections are also watched among the other sockets.
    ok = shortConnections(rows.front().fast) && ok;
    for (Child& c : others)
        c.stop();
    return ok ? 0 : 1;
}
