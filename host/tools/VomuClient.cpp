// A stand-in for the trading client: connects to the endpoints it is given and holds the
// connections until it is stopped, so the safety check has something real to watch.
// It talks to loopback addresses only.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const char* kName = "VomuClient.exe";

void usage()
{
    std::fprintf(stderr,
                 "usage: %s [--listen N] [--stdin] ADDR:PORT ...\n"
                 "  ADDR:PORT   connect to this endpoint (127.0.0.0/8 or ::1; IPv6 as [::1]:PORT)\n"
                 "  --listen N  open N listeners on 127.0.0.1 (ports chosen by the system) and connect to each\n"
                 "  --stdin     exit when standard input closes (otherwise run until stopped)\n",
                 kName);
}

// Tests the parsed address and not its spelling, so main() can refuse a target before connecting
// to it.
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
    // Brackets part an IPv6 address from its port: in "[::1]:80" the ']' is at 4, so the host is
    // the 3 characters from 1 and the port starts at 6.
    if (!endpoint.empty() && endpoint[0] == '[') {
        const size_t close = endpoint.find(']');
        // The length is tested first, so the character after ']' is read only when there is one.
        if (close == std::string::npos || close + 1 >= endpoint.size() || endpoint[close + 1] != ':')
            return false;
        host = endpoint.substr(1, close - 1);
        port = endpoint.substr(close + 2);
    } else {
        // The last colon splits, so an unbracketed "::1:80" is read as host "::1" and port "80".
        const size_t colon = endpoint.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = endpoint.substr(0, colon);
        port = endpoint.substr(colon + 1);
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Numeric hosts and ports only: no name is looked up, so "localhost:80" is refused and no DNS
    // answer decides where the program connects.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || port.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return false;
    // sockaddr_storage has room for either address family; the copy is needed because the list is
    // freed next.
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    len = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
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

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> endpoints;
    int listeners = 0;
    bool watchStdin = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // As the last argument, --listen has no value to take; it then falls to the branch for
        // unknown options and exits with 2.
        if (arg == "--listen" && i + 1 < argc) {
            listeners = std::atoi(argv[++i]);
            if (listeners < 0 || listeners > 1000) {
                usage();
                return 2;
            }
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

    // Holds the listeners as well as the connections: closing a listener would reset the
    // connections still waiting in its backlog.
    std::vector<int> held;
    for (int i = 0; i < listeners; ++i) {
        // Never accepted: the kernel completes the handshakes into the backlog, so the accepted
        // ends belong to no process and only the outgoing connections are this program's.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a;
        // The zeroed port asks the system for a free one; getsockname() below reads back which it
        // chose.
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The chain stops at the first call that fails, so errno still belongs to that call when
        // it is printed.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::fprintf(stderr, "%s: cannot listen on 127.0.0.1: %s\n", kName, std::strerror(errno));
            return 1;
        }
        held.push_back(fd);
        const std::string endpoint = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        std::printf("listening %s\n", endpoint.c_str());
        // Queued behind the endpoints from the command line, so it passes the same parsing and
        // loopback check as they do.
        endpoints.push_back(endpoint);
    }

    for (const std::string& endpoint : endpoints) {
        sockaddr_storage addr;
        socklen_t len = 0;
        if (!resolve(endpoint, addr, len)) {
            std::fprintf(stderr, "%s: not an endpoint: %s (write ADDR:PORT, IPv6 as [ADDR]:PORT)\n", kName,
                         endpoint.c_str());
            return 2;
        }
        // Must stay ahead of connectTo(), so that no address outside loopback is ever dialled.
        if (!loopback(reinterpret_cast<const sockaddr*>(&addr))) {
            std::fprintf(stderr, "%s: refused %s: this demo connects only to loopback addresses (127.0.0.0/8, ::1)\n",
                         kName, endpoint.c_str());
            return 2;
        }
        const int fd = connectTo(addr, len);
        if (fd < 0) {
            std::fprintf(stderr, "%s: cannot connect to %s: %s\n", kName, endpoint.c_str(), std::strerror(errno));
            return 1;
        }
        held.push_back(fd);
        std::printf("connected %s\n", endpoint.c_str());
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so a parent waiting for "ready" may see nothing before this
    // flush. By then all the connections are up.
    std::fflush(stdout);

    if (watchStdin) {
        char buf[256];
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            // The input itself is thrown away. End of file or a real error ends the wait, while a
            // read interrupted by a signal is tried again.
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
    } else {
        // pause() returns after a handled signal, hence the loop. In this mode a signal ends the
        // process and the kernel closes the descriptors.
        for (;;)
            pause();
    }
    for (int fd : held)
        close(fd);
    return 0;
}
