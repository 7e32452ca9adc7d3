// One poll of the connection monitor (fd scan + one netlink dump of connected TCP sockets) for a
// process with N loopback connections among 20 000 other loopback sockets, against, in the same
// run, the floor (fd scan + one filtered dump, IPv4 only), the /proc/PID/net text tables and
// spawning `ss -tnp`. Loopback only.

#include "os/linux/CLinuxProcessNetwork.h"

#include <algorithm>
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
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

const int kOtherSockets = 20000;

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
        pid = -1;
        control = -1;
    }
};

Child spawn(const std::function<void()>& body)
{
    int ready[2], control[2];
    if (pipe(ready) != 0 || pipe(control) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(control[1]);
        body();
        char c = 'r';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        while (read(control[0], &c, 1) > 0) {
        }
        _exit(0);
    }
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
        for (int i = 0; i < n; ++i)
            connectTo(port);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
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
    const uint32_t states = (1u << TCP_ESTABLISHED) | (1u << TCP_SYN_SENT) | (1u << TCP_FIN_WAIT1) |
                            (1u << TCP_FIN_WAIT2) | (1u << TCP_CLOSE_WAIT) | (1u << TCP_LAST_ACK) |
                            (1u << TCP_CLOSING);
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
    for (;;) {
        ssize_t n = recv(sock, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return found;
        int len = int(n);
        for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(h, len);
             h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR)
                return found;
            const inet_diag_msg* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            found += inodes.count(d->idiag_inode);
        }
    }
}

size_t spawnSs(pid_t pid)
{
    FILE* p = popen("ss -tnp 2>/dev/null", "r");
    if (!p)
        return 0;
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

} // namespace

int main()
{
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 10100) {
        std::fprintf(stderr, "needs 10 100 open files per process (ulimit -n), has %lu\n", (unsigned long)lim.rlim_cur);
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);

    // The other sockets: pairs held by two helpers.
    Child others[2] = {spawnPairs(kOtherSockets / 4), spawnPairs(kOtherSockets / 4)};

    struct Row
    {
        int n;
        double monitor, floor, text, ss;
    };
    std::vector<Row> rows;
    bool ok = true;
    for (int n : {10, 1000, 10000}) {
        uint16_t port = 0;
        const int l = listener(port);
        std::vector<int> accepted;
        Child target = spawnTarget(n, l, port, accepted);
        const unsigned long pid = (unsigned long)target.pid;
        const int runs = n >= 10000 ? 9 : 21;

        os::CLinuxProcessNetwork net;
        std::vector<std::string> endpoints;
        std::unordered_set<uint32_t> inodes;
        net.remoteEndpoints(pid, endpoints); // warm up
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
        row.ss = medianMs(5, [&] { ssSeen = spawnSs(target.pid); });
        if (ssSeen != size_t(n))
            std::fprintf(stderr, "ss -tnp saw %zu of %d\n", ssSeen, n);

        rows.push_back(row);
        std::printf("N=%5d: monitor poll %7.2f ms | floor (fd scan + one filtered dump) %7.2f ms | "
                    "text tables %7.2f ms | ss -tnp %7.1f ms\n",
                    n, row.monitor, row.floor, row.text, row.ss);
        std::fflush(stdout);

        kill(target.pid, SIGTERM);
        waitpid(target.pid, nullptr, 0);
        for (int fd : accepted)
            close(fd);
        close(l);
    }
    for (Child& c : others)
        c.stop();

    std::printf("\ntargets (medians; %d other loopback sockets on the machine)\n", kOtherSockets);
    for (const Row& r : rows) {
        const double vsFloor = r.monitor / r.floor, vsText = r.text / r.monitor, vsSs = r.ss / r.monitor;
        std::printf("  N=%5d monitor / floor      %6.2f  (<= 1.3)  %s\n", r.n, vsFloor, vsFloor <= 1.3 ? "met" : "not met");
        std::printf("  N=%5d text tables / monitor %6.2f  (>= 3)    %s\n", r.n, vsText, vsText >= 3 ? "met" : "not met");
        std::printf("  N=%5d ss -tnp / monitor     %6.1f  (>= 10)   %s\n", r.n, vsSs, vsSs >= 10 ? "met" : "not met");
    }
    return ok ? 0 : 1;
}
