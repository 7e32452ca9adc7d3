// A stand-in for the trading client: connects to the endpoints it is given and holds the
// connections until it is stopped, so the safety check has something real to watch. It can also
// open short connections again and again (beacons) and take incoming ones.
// It talks to loopback addresses only.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Setup runs in a fixed order, then one poll loop keeps the process alive. Listeners opened for
// --listen append their own addresses to the endpoint list, so the connect pass after them treats
// these like endpoints typed by the user. Descriptors that must stay open collect in one vector,
// while the beacon's descriptor is tracked apart because it is opened and closed repeatedly. Each
// address goes through resolve and loopback before connectTo gets it. Bad arguments and refused
// addresses exit with 2, failed system calls during setup with 1.
const char* kName = "VomuClient.exe";

void usage()
{
    std::fprintf(stderr,
                 "usage: %s [--listen N] [--accept] [--beacon ADDR:PORT [--every MS] [--hold MS]]\n"
                 "          [--nondumpable] [--stdin] ADDR:PORT ...\n"
                 "  ADDR:PORT          connect to this endpoint (127.0.0.0/8 or ::1; IPv6 as [::1]:PORT)\n"
                 "  --listen N         open N listeners on 127.0.0.1 (ports chosen by the system) and connect to each\n"
                 "  --accept           listen on 127.0.0.1 (port chosen by the system, printed as \"accepting\n"
                 "                     ADDR:PORT\") and hold every connection that comes in\n"
                 "  --beacon ADDR:PORT connect there, hold the connection --hold MS (default 3), close it, and\n"
                 "                     again every --every MS (default 100) until stopped; prints \"beacon N\"\n"
                 "                     after each hundredth\n"
                 "  --nondumpable      first make this process non-dumpable (other users cannot read its fds)\n"
                 "  --stdin            exit when standard input closes (otherwise run until stopped)\n"
                 "Prints \"ready\" once everything above is set up.\n",
                 kName);
}

bool loopback(const sockaddr* sa)
{
    if (sa->sa_family == AF_INET) {
        const in_addr a = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
        return (ntohl(a.s_addr) >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

// "a.b.c.d:port" or "[v6]:port".
bool resolve(const std::string& endpoint, sockaddr_storage& out, socklen_t& len)
{
    std::string host, port;
    if (!endpoint.empty() && endpoint[0] == '[') {
        const size_t close = endpoint.find(']');
        // The size test must come before the index. "[::1]" has nothing after the bracket and is
        // refused; "[::1]:80" has the bracket at 4, giving host "::1" and port "80".
        if (close == std::string::npos || close + 1 >= endpoint.size() || endpoint[close + 1] != ':')
            return false;
        host = endpoint.substr(1, close - 1);
        port = endpoint.substr(close + 2);
    } else {
        // Splitting at the last colon means an unbracketed "::1:80" also parses, as host "::1" and
        // port "80".
        const size_t colon = endpoint.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = endpoint.substr(0, colon);
        port = endpoint.substr(colon + 1);
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Numeric only: no name lookup takes place, so "localhost:80" fails here instead of depending
    // on the resolver.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || port.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return false;
    // Copied out because freeaddrinfo releases the list. The caller tests and connects to these
    // same bytes, so the address checked is the address used.
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    len = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

// Blocks until the handshake finishes or fails. Returns a descriptor the caller must close, or -1.
int connectTo(const sockaddr_storage& addr, socklen_t len)
{
    const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The endpoint as an address this demo may use; prints why not and returns false otherwise.
bool loopbackEndpoint(const std::string& endpoint, sockaddr_storage& addr, socklen_t& len)
{
    if (!resolve(endpoint, addr, len)) {
        std::fprintf(stderr, "%s: not an endpoint: %s (write ADDR:PORT, IPv6 as [ADDR]:PORT)\n", kName,
                     endpoint.c_str());
        return false;
    }
    if (!loopback(reinterpret_cast<const sockaddr*>(&addr))) {
        std::fprintf(stderr, "%s: refused %s: this demo connects only to loopback addresses (127.0.0.0/8, ::1)\n",
                     kName, endpoint.c_str());
        return false;
    }
    return true;
}

// Accepts only a whole number: "12x" stops at the x and "" leaves end at text, so both fail. An
// overflowing number is clamped by strtol to LONG_MAX and then fails the upper bound of one hour.
// out is written even on failure, so callers must not use it then.
bool milliseconds(const char* text, long low, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= 3600000;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> endpoints;
    int listeners = 0;
    bool watchStdin = false, acceptIncoming = false, nondumpable = false;
    std::string beacon;
    long every = 100, hold = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value matches no branch of its own and ends up at the
        // leading-dash test, which prints the usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--listen" && hasValue) {
            listeners = std::atoi(argv[++i]);
            if (listeners < 0 || listeners > 1000) {
                usage();
                return 2;
            }
        } else if (arg == "--beacon" && hasValue) {
            beacon = argv[++i];
        } else if ((arg == "--every" || arg == "--hold") && hasValue) {
            // --hold may be 0, but --every must be at least 1.
            if (!milliseconds(argv[++i], arg == "--every" ? 1 : 0, arg == "--every" ? every : hold)) {
                usage();
                return 2;
            }
        } else if (arg == "--accept") {
            acceptIncoming = true;
        } else if (arg == "--nondumpable") {
            nondumpable = true;
        } else if (arg == "--stdin") {
            watchStdin = true;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            usage();
            return 2;
        } else {
            endpoints.push_back(arg);
        }
    }
    // Done before any socket exists, so no connection is ever open while the process is still
    // dumpable.
    if (nondumpable && prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        std::fprintf(stderr, "%s: cannot make this process non-dumpable: %s\n", kName, std::strerror(errno));
        return 1;
    }
    // Whoever started us may stop reading once we are ready: a late line must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Owns the --listen sockets, the outgoing connections and the accepted ones until the program
    // ends.
    std::vector<int> held;
    for (int i = 0; i < listeners; ++i) {
        // Never accepted: the kernel completes the handshakes into the backlog, so the accepted
        // ends belong to no process and only the outgoing connections are this program's.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The zeroed port makes bind pick a free one, and getsockname writes it back into a for
        // the endpoint text below.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::fprintf(stderr, "%s: cannot listen on 127.0.0.1: %s\n", kName, std::strerror(errno));
            return 1;
        }
        // The listener has to stay open: closing it would reset the connections waiting in its
        // backlog.
        held.push_back(fd);
        const std::string endpoint = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        std::printf("listening %s\n", endpoint.c_str());
        endpoints.push_back(endpoint);
    }

    for (const std::string& endpoint : endpoints) {
        sockaddr_storage addr;
        socklen_t len = 0;
        if (!loopbackEndpoint(endpoint, addr, len))
            return 2;
        const int fd = connectTo(addr, len);
        if (fd < 0) {
            std::fprintf(stderr, "%s: cannot connect to %s: %s\n", kName, endpoint.c_str(), std::strerror(errno));
            return 1;
        }
        held.push_back(fd);
        std::printf("connected %s\n", endpoint.c_str());
    }

    // Stays -1 without --accept; the loop and the cleanup test for that.
    int acceptFd = -1;
    if (acceptIncoming) {
        acceptFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (acceptFd < 0 || bind(acceptFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(acceptFd, 128) != 0 || getsockname(acceptFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::fprintf(stderr, "%s: cannot listen on 127.0.0.1: %s\n", kName, std::strerror(errno));
            return 1;
        }
        std::printf("accepting 127.0.0.1:%u\n", unsigned(ntohs(a.sin_port)));
    }

    sockaddr_storage beaconAddr;
    socklen_t beaconLen = 0;
    // Checked before "ready" is printed, so a bad beacon address ends the program instead of
    // failing later in the loop.
    if (!beacon.empty() && !loopbackEndpoint(beacon, beaconAddr, beaconLen))
        return 2;
    std::printf("ready\n");
    // Also pushes out the listening, connected and accepting lines, which stay buffered when
    // stdout is a pipe.
    std::fflush(stdout);

    // One loop for all of it: input closing, connections coming in, the beacon's next step.
    typedef std::chrono::steady_clock Clock;
    Clock::time_point nextStep = Clock::now();
    // Holds the beacon's state: -1 means the next step connects, anything else means the next step
    // closes it.
    int beaconFd = -1;
    unsigned long beacons = 0;
    for (;;) {
        pollfd fds[2];
        nfds_t n = 0;
        if (watchStdin)
            fds[n++] = pollfd{STDIN_FILENO, POLLIN, 0};
        if (acceptFd >= 0)
            fds[n++] = pollfd{acceptFd, POLLIN, 0};
        // Without a beacon there is no deadline, so poll waits for a descriptor or a signal.
        int timeout = -1;
        if (!beacon.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(nextStep - Clock::now()).count();
            // Rounded up to whole milliseconds: 2300 microseconds gives 3. Rounding down would
            // wake too early and spin with a zero timeout during the last fraction.
            timeout = left <= 0 ? 0 : int((left + 999) / 1000);
        }
        const int ready = poll(fds, n, timeout);
        // An interrupted poll is no error; the loop below then skips the descriptors because ready
        // is negative.
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "%s: poll: %s\n", kName, std::strerror(errno));
            break;
        }
        bool end = false;
        for (nfds_t i = 0; ready > 0 && i < n; ++i) {
            // Any event counts, not just POLLIN, since a closed pipe may report only POLLHUP.
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == STDIN_FILENO) {
                char buf[256];
                const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
                // Input is read and thrown away; only end of file or a real error ends the run.
                if (got == 0 || (got < 0 && errno != EINTR))
                    end = true;
            } else {
                const int fd = accept4(acceptFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    held.push_back(fd);
            }
        }
        if (end)
            break;
        // poll may have returned for a descriptor before the beacon was due.
        if (beacon.empty() || Clock::now() < nextStep)
            continue;
        if (beaconFd >= 0) {
            close(beaconFd);
            beaconFd = -1;
            // Counted at the close, so the number printed is of finished beacons.
            if (++beacons % 100 == 0) {
                std::printf("beacon %lu\n", beacons);
                std::fflush(stdout);
            }
            // With the defaults, a connect at 0 ms is closed at 3 and the next falls due 97 ms
            // later, at 100. Adding to nextStep and not to the current time keeps small delays
            // from piling up.
            nextStep += std::chrono::milliseconds(every - hold);
        } else {
            beaconFd = connectTo(beaconAddr, beaconLen);
            if (beaconFd < 0) {
                std::fprintf(stderr, "%s: cannot connect to %s: %s\n", kName, beacon.c_str(), std::strerror(errno));
                // A refused beacon is reported and tried again a full period later; it does not
                // end the program.
                nextStep += std::chrono::milliseconds(every);
            } else {
                nextStep += std::chrono::milliseconds(hold);
            }
        }
        // Late (a slow machine): go on from now rather than catch up in a burst.
        if (nextStep < Clock::now() - std::chrono::milliseconds(every))
            nextStep = Clock::now();
    }
    // The loop can end while a beacon is being held, and that descriptor is not in held.
    if (beaconFd >= 0)
        close(beaconFd);
    if (acceptFd >= 0)
        close(acceptFd);
    for (int fd : held)
        close(fd);
    return 0;
}
