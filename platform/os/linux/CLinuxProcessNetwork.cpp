/*
 * Finds processes by name and lists the TCP connections of one process, using /proc, pidfds and
 * the kernel's socket diagnostics. Each call of connections() drops long idle entries of
 * m_watched, gets the entry for the pid, and then polls in one of two ways: fastPoll copies the
 * process's sockets and asks each one, while dumpPoll matches socket inodes against a kernel-wide
 * table. Both leave their result in m_sockets and m_listeners, which collect() turns into the
 * caller's list, so collect() may run only after a poll that returned Ok. The result lists, the
 * receive buffer and the netlink socket are members reused from call to call without a lock, so
 * calls on one object must not overlap.
 */
#include "os/linux/CLinuxProcessNetwork.h"

#include "os/CEndpointText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#ifndef SYS_pidfd_open
// Fallback for system headers without the name. On a kernel without the call, syscall() fails with
// ENOSYS, which watch() keeps in pidfdError.
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_getfd
#define SYS_pidfd_getfd 438
#endif

namespace os {

std::unique_ptr<IProcessNetwork> IProcessNetwork::create()
{
    return std::unique_ptr<IProcessNetwork>(new CLinuxProcessNetwork());
}

namespace {

// States with a remote end: TIME_WAIT and SYN_RECV entries belong to no file, listeners have no peer.
const uint32_t kConnectedStates = (1u << TCP_ESTABLISHED) | (1u << TCP_SYN_SENT) | (1u << TCP_FIN_WAIT1) |
                                  (1u << TCP_FIN_WAIT2) | (1u << TCP_CLOSE_WAIT) | (1u << TCP_LAST_ACK) |
                                  (1u << TCP_CLOSING);
// Kept apart from the connected states because the endpoint functions want connections alone,
// while dumpPoll asks for both: it needs the listeners to tell inbound connections.
const uint32_t kListenState = 1u << TCP_LISTEN;

// A process not polled for this long is forgotten (its pidfd closed).
const std::chrono::seconds kForgetAfter(60);

// Reads until end of file or until `limit` is reached, since files in /proc don't tell their size
// beforehand. Reaching the limit still counts as success, so a caller that needs the whole file
// must pass a large enough one. The test comes after the append, so `out` can end up to a buffer's
// length above the limit. After a read error the result is false and `out` holds what came before
// it.
bool readFile(const char* path, std::string& out, size_t limit = 1 << 16)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
        if (out.size() >= limit)
            break;
    }
    ::close(fd);
    return ok;
}

// Picks the process directories out of /proc, where names such as "self" or "net" stand beside the
// pids. An empty string is no number.
bool isNumber(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

std::string errnoText(int e)
{
    return std::strerror(e);
}

// What an errno of /proc or pidfd says about the process.
ReadStatus statusOf(int e)
{
    switch (e) {
    // ENOENT comes from opening a path of a process that has gone, ESRCH from reading a file that
    // was opened before the process ended.
    case ENOENT:
    case ESRCH:
        return ReadStatus::Gone;
    case EACCES:
    case EPERM:
        return ReadStatus::Denied;
    default:
        return ReadStatus::Failed;
    }
}

// Field 3 (the state letter) and field 22 (the start time) of /proc/PID/stat, counted after the
// command name in parentheses (which may hold anything).
bool readStat(const std::string& pidDir, char& state, unsigned long long& start)
{
    std::string stat;
    if (!readFile((pidDir + "/stat").c_str(), stat))
        return false;
    // The last parenthesis counts because the name may hold some itself: in "12 (a) b) S 1" the
    // first one would give 'b' as the state, the last one gives 'S'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    state = stat[close + 2];
    const char* p = stat.c_str() + close + 1;
    // p starts at the space before field 3, and each round moves it to the space before the next
    // field. After 19 rounds it stands before field 22, so the number begins at p + 1.
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p + 1, ' ');
        if (!p)
            return false;
    }
    start = std::strtoull(p + 1, nullptr, 10);
    return true;
}

void mapV4(const unsigned char v4[4], unsigned char out[16])
{
    std::memset(out, 0, 10);
    out[10] = out[11] = 0xff;
    std::memcpy(out + 12, v4, 4);
}

// Address and port of a socket address as 16 bytes (IPv4 mapped); false for another family.
bool fromSockaddr(const sockaddr_storage& sa, unsigned char out[16], unsigned& port)
{
    if (sa.ss_family == AF_INET) {
        const sockaddr_in& a = reinterpret_cast<const sockaddr_in&>(sa);
        mapV4(reinterpret_cast<const unsigned char*>(&a.sin_addr), out);
        port = ntohs(a.sin_port);
        return true;
    }
    if (sa.ss_family == AF_INET6) {
        const sockaddr_in6& a = reinterpret_cast<const sockaddr_in6&>(sa);
        std::memcpy(out, &a.sin6_addr, 16);
        port = ntohs(a.sin6_port);
        return true;
    }
    // out and port are untouched here, so they mean something only after a true result.
    return false;
}

// 0.0.0.0 (mapped) or ::.
bool isWildcard(const unsigned char addr[16])
{
    static const unsigned char zero[16] = {};
    static const unsigned char v4Any[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
    return std::memcmp(addr, zero, 16) == 0 || std::memcmp(addr, v4Any, 16) == 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits; false on anything else.
bool parseHex(const char*& p, int digits, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        // The terminating NUL is no hex digit either, so a line that ends early stops the loop
        // before it can read past the string.
        const int v = hexValue(p[i]);
        if (v < 0)
            return false;
        value = (value << 4) | uint32_t(v);
    }
    // p moves only after all digits were good; on failure it still points at the start of the
    // number.
    p += digits;
    return true;
}

// "ADDR:PORT" of the text tables. Address words are printed in host byte order.
bool parseTableAddress(const char*& p, bool v6, unsigned char out[16], unsigned& port)
{
    unsigned char raw[16];
    const int words = v6 ? 4 : 1;
    for (int w = 0; w < words; ++w) {
        uint32_t word;
        if (!parseHex(p, 8, word))
            return false;
        std::memcpy(raw + 4 * w, &word, 4);
    }
    uint32_t value;
    if (*p++ != ':' || !parseHex(p, 4, value))
        return false;
    // The port is printed as a plain number, so it needs no ntohs: "01BB" gives 443.
    port = value;
    if (v6)
        std::memcpy(out, raw, 16);
    else
        mapV4(raw, out);
    return true;
}

// One line of /proc/PID/net/tcp{,6}: "sl local rem st tx:rx tr:tm retrnsmt uid timeout inode ...".
template <class Socket>
bool parseTableLine(const char* line, bool v6, const std::unordered_set<uint32_t>& inodes, uint32_t states,
                    std::vector<Socket>& found)
{
    // The result tells whether the line could be parsed, not whether a socket was added: a line
    // passed over for its state or inode gives true as well. parseTable therefore looks at the
    // size of `found`.
    const char* p = std::strchr(line, ':'); // after "sl"
    if (!p)
        return false;
    ++p;
    const auto skipSpaces = [&p] {
        while (*p == ' ')
            ++p;
    };
    const auto skipField = [&p, &skipSpaces] {
        // Some columns are padded on the left, so the spaces before a field have to go before its
        // end can be searched for.
        skipSpaces();
        while (*p && *p != ' ')
            ++p;
    };
    Socket s;
    skipSpaces();
    if (!parseTableAddress(p, v6, s.local, s.localPort))
        return false;
    skipSpaces();
    if (!parseTableAddress(p, v6, s.remote, s.remotePort))
        return false;
    skipSpaces();
    uint32_t state;
    if (!parseHex(p, 2, state))
        return false;
    // Two hex digits can reach 255, and shifting a 32-bit value by 32 or more is undefined, so the
    // range is tested first. "0A" is 10, TCP_LISTEN, and passes only if the caller's mask has bit
    // 10.
    if (state >= 32 || !(states & (1u << state)))
        return true;
    for (int i = 0; i < 5; ++i) // tx:rx tr:tm retrnsmt uid timeout
        skipField();
    skipSpaces();
    s.inode = uint32_t(std::strtoul(p, nullptr, 10));
    // The table covers the whole network namespace; this test keeps just the sockets the process
    // holds.
    if (!inodes.count(s.inode))
        return true;
    s.state = uint8_t(state);
    found.push_back(s);
    return true;
}

// Closes a descriptor when it goes out of scope.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Erasing an entry from m_watched is thus enough to release its pidfd. The descriptor is negative
// when pidfd_open failed, and then there is nothing to close.
CLinuxProcessNetwork::Watched::~Watched()
{
    if (pidfd >= 0)
        ::close(pidfd);
}

// The buffer takes 128 KiB because one recv returns one netlink datagram, and the part of a
// datagram that doesn't fit is lost. Starting m_lastSweep at the current time puts the first sweep
// more than ten seconds after construction.
CLinuxProcessNetwork::CLinuxProcessNetwork() : m_buffer(1 << 17), m_lastSweep(std::chrono::steady_clock::now()) {}

CLinuxProcessNetwork::~CLinuxProcessNetwork()
{
    if (m_nSocket >= 0)
        ::close(m_nSocket);
}

// Returns the pids of the running processes with this name, oldest first. The short name in comm
// is a cheap first filter, and argv[0] decides. A process that vanishes between two of the reads
// is simply left out.
std::vector<unsigned long> CLinuxProcessNetwork::findProcesses(const std::string& name)
{
    std::vector<std::pair<unsigned long long, unsigned long>> found; // start time, pid
    if (name.empty())
        return {};
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    // The kernel keeps at most 15 characters of the name in comm.
    const std::string comm = name.substr(0, 15);
    std::string text;
    while (dirent* entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (!readFile((dir + "/comm").c_str(), text))
            continue;
        // The kernel ends comm with a newline, which would spoil the comparison.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text != comm)
            continue;
        // The sure test: the base name of argv[0], either separator (a client run under Wine keeps
        // its Windows path).
        if (!readFile((dir + "/cmdline").c_str(), text, 1 << 14) || text.empty())
            continue;
        // cmdline separates the arguments with NUL bytes, so the text up to the first one is
        // argv[0]. From "C:\games\client.exe" the last separator leaves "client.exe", which must
        // equal the full name, not just its first 15 characters.
        const std::string argv0 = text.substr(0, text.find('\0'));
        const size_t sep = argv0.find_last_of("/\\");
        if ((sep == std::string::npos ? argv0 : argv0.substr(sep + 1)) != name)
            continue;
        char state = 0;
        unsigned long long start = 0;
        // A zombie keeps its directory in /proc until its parent collects it, so the directory
        // alone doesn't prove that the process still runs.
        if (!readStat(dir, state, start) || state == 'Z' || state == 'X')
            continue;
        found.emplace_back(start, std::strtoul(entry->d_name, nullptr, 10));
    }
    ::closedir(proc);
    // Pairs compare by start time first and by pid on a tie. findProcess depends on this order to
    // return the oldest match.
    std::sort(found.begin(), found.end());
    std::vector<unsigned long> pids;
    pids.reserve(found.size());
    for (const auto& f : found)
        pids.push_back(f.second);
    return pids;
}

// Gives the longest running match, or -1 if there is none.
long CLinuxProcessNetwork::findProcess(const std::string& name)
{
    const std::vector<unsigned long> pids = findProcesses(name);
    return pids.empty() ? -1 : long(pids.front());
}

std::string CLinuxProcessNetwork::executablePath(unsigned long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lu/exe", pid);
    std::vector<char> buf(4096);
    for (;;) {
        // readlink neither terminates the text nor reports that it was cut. A result that fills
        // the buffer may be incomplete, so it is read again with twice the room: 4096, 8192 and so
        // on. If even 1 MiB is filled, the result is empty, as it is when the link can't be read.
        const ssize_t n = ::readlink(path, buf.data(), buf.size());
        if (n < 0)
            return std::string();
        if (size_t(n) < buf.size()) {
            std::string target(buf.data(), size_t(n));
            // The kernel adds this suffix once the running file has been unlinked, for example
            // when an update replaced it. Without it the path is the one the program was started
            // from.
            static const std::string deleted = " (deleted)";
            if (target.size() > deleted.size() &&
                target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
                target.resize(target.size() - deleted.size());
            return target;
        }
        if (buf.size() >= (1u << 20))
            return std::string();
        buf.resize(buf.size() * 2);
    }
}

// Collects the descriptors of the process that are sockets, with their inodes. One inode can
// appear under several descriptors. It is all or nothing: after an error `fds` is empty, so a
// partial list can't be taken for the full one.
ReadStatus CLinuxProcessNetwork::scanSocketFds(unsigned long pid, std::vector<FdSocket>& fds, std::string& error)
{
    fds.clear();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lu/fd", pid);
    const int dirFd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        // errno is saved first because building the message may change it.
        const int e = errno;
        error = std::string("open ") + path + ": " + errnoText(e);
        return statusOf(e);
    }
    // From here on the directory stream owns dirFd, and closedir closes it. Only the failure
    // branch has to close it directly. readlinkat may go on using the descriptor while the stream
    // is open.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        const int e = errno;
        ::close(dirFd);
        error = std::string("fdopendir ") + path + ": " + errnoText(e);
        return ReadStatus::Failed;
    }
    ReadStatus status = ReadStatus::Ok;
    char link[64];
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It has to be reset in each round, as a failed readlinkat may have left a value in it.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                const int e = errno;
                error = std::string("read ") + path + ": " + errnoText(e);
                status = statusOf(e);
            }
            break;
        }
        if (entry->d_name[0] == '.')
            continue;
        // One byte is held back so that the NUL can be written at link[n]. Longer targets are cut,
        // which does no harm because only the short socket links matter.
        const ssize_t n = ::readlinkat(dirFd, entry->d_name, link, sizeof link - 1);
        if (n < 0) {
            const int e = errno;
            if (e == ENOENT)
                continue; // closed since the listing
            error = std::string("readlink ") + path + "/" + entry->d_name + ": " + errnoText(e);
            status = statusOf(e);
            break;
        }
        // readlinkat doesn't clear the buffer, so the length test keeps bytes of an earlier,
        // longer link out of the comparison. For "socket:[4711]" the number is read from offset 8
        // and gives 4711.
        if (n <= 8 || std::memcmp(link, "socket:[", 8) != 0)
            continue;
        link[n] = '\0';
        fds.push_back(FdSocket{std::atoi(entry->d_name), uint32_t(std::strtoul(link + 8, nullptr, 10))});
    }
    ::closedir(dir);
    if (status != ReadStatus::Ok)
        fds.clear();
    return status;
}

// Several descriptors of one socket become one entry in the set. On failure the set is empty and
// the reason is dropped.
bool CLinuxProcessNetwork::socketInodes(unsigned long pid, std::unordered_set<uint32_t>& inodes)
{
    inodes.clear();
    std::vector<FdSocket> fds;
    std::string error;
    if (scanSocketFds(pid, fds, error) != ReadStatus::Ok)
        return false;
    for (const FdSocket& s : fds)
        inodes.insert(s.inode);
    return true;
}

bool CLinuxProcessNetwork::inOtherNetNamespace(unsigned long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lu/ns/net", pid);
    struct stat theirs, ours;
    if (::stat(path, &theirs) != 0 || ::stat("/proc/self/ns/net", &ours) != 0)
        return false; // not ours to compare: take the common case
    // A namespace is identified by inode and device together, so a difference in either one means
    // another namespace.
    return theirs.st_ino != ours.st_ino || theirs.st_dev != ours.st_dev;
}

// The socket is opened on first use and kept for later polls. netlinkSockets closes it and sets it
// back to -1 after a failed exchange, which makes the next call open a new one.
bool CLinuxProcessNetwork::openSocket()
{
    if (m_nSocket >= 0)
        return true;
    m_nSocket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (m_nSocket < 0)
        m_strDumpError = "socket(NETLINK_SOCK_DIAG): " + errnoText(errno);
    return m_nSocket >= 0;
}

// Sends one request and reads answers until the kernel marks the end. Matches are added to `found`
// as they come, so after a false result it may hold part of a dump, and the caller has to cut it
// back. `unsupported` is set only if the kernel refused this kind of request; every other failure
// leaves it false.
bool CLinuxProcessNetwork::dump(bool legacy, int family, uint32_t states, const std::unordered_set<uint32_t>& inodes,
                                std::vector<Socket>& found, bool& unsupported)
{
    unsupported = false;
    const uint32_t seq = ++m_nSeq;
    // A port id of zero, left by the memset, addresses the kernel itself.
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;

    ssize_t sent;
    if (legacy) {
        // The old request walks the TCP table once for both families.
        struct {
            nlmsghdr nlh;
            inet_diag_req req;
        } msg;
        // The zeroed extension field asks for no extra attributes.
        std::memset(&msg, 0, sizeof msg);
        msg.nlh.nlmsg_len = sizeof msg;
        msg.nlh.nlmsg_type = TCPDIAG_GETSOCK;
        msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        msg.nlh.nlmsg_seq = seq;
        // The family argument isn't used on this path. Each answer carries its own family, and the
        // receive loop goes by that.
        msg.req.idiag_family = AF_INET;
        msg.req.idiag_states = states;
        sent = ::sendto(m_nSocket, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } else {
        struct {
            nlmsghdr nlh;
            inet_diag_req_v2 req;
        } msg;
        std::memset(&msg, 0, sizeof msg);
        msg.nlh.nlmsg_len = sizeof msg;
        msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        msg.nlh.nlmsg_seq = seq;
        msg.req.sdiag_family = uint8_t(family);
        msg.req.sdiag_protocol = IPPROTO_TCP;
        msg.req.idiag_states = states;
        sent = ::sendto(m_nSocket, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    }
    if (sent < 0) {
        m_strDumpError = "send to NETLINK_SOCK_DIAG: " + errnoText(errno);
        return false;
    }

    for (;;) {
        const ssize_t n = ::recv(m_nSocket, m_buffer.data(), m_buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_strDumpError = "receive from NETLINK_SOCK_DIAG: " + errnoText(errno);
            return false;
        }
        if (n == 0) {
            m_strDumpError = "NETLINK_SOCK_DIAG ended the dump early";
            return false;
        }
        int len = int(n);
        // One datagram can hold many messages. NLMSG_NEXT also lowers len by the length of the
        // message it steps over, and NLMSG_OK ends the walk when no whole message is left.
        for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(m_buffer.data()); NLMSG_OK(h, len);
             h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_seq != seq)
                continue; // an answer to an earlier, abandoned request
            // This is the only successful way out: without the end mark the list could be
            // incomplete.
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const nlmsgerr* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                // The error code is read only if the message is long enough to hold it. The kernel
                // sends it as a negative errno, hence the minus sign before it is turned into
                // text.
                const bool sized = h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr));
                unsupported = sized && (err->error == -EINVAL || err->error == -ENOENT || err->error == -EOPNOTSUPP);
                m_strDumpError = "NETLINK_SOCK_DIAG refused the dump: " + (sized ? errnoText(-err->error) : "?");
                return false;
            }
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const inet_diag_msg* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (!inodes.count(d->idiag_inode))
                continue;
            Socket s;
            s.inode = d->idiag_inode;
            s.state = d->idiag_state;
            // Unlike the text tables, these messages carry the ports in network byte order.
            s.localPort = ntohs(d->id.idiag_sport);
            s.remotePort = ntohs(d->id.idiag_dport);
            // For IPv4 only the first four bytes of the address field are used, and mapV4 brings
            // them into the common 16-byte form.
            if (d->idiag_family == AF_INET) {
                mapV4(reinterpret_cast<const unsigned char*>(d->id.idiag_src), s.local);
                mapV4(reinterpret_cast<const unsigned char*>(d->id.idiag_dst), s.remote);
            } else if (d->idiag_family == AF_INET6) {
                std::memcpy(s.local, d->id.idiag_src, 16);
                std::memcpy(s.remote, d->id.idiag_dst, 16);
            } else {
                continue;
            }
            found.push_back(s);
        }
    }
}

// Tries the old request first, since it needs one pass for both families. If the kernel refuses it
// as unsupported, m_bLegacyUnsupported spares later calls the attempt, and two requests, one per
// family, take its place. On failure `found` is cut back to the length it came with.
bool CLinuxProcessNetwork::netlinkSockets(const std::unordered_set<uint32_t>& inodes, uint32_t states,
                                          std::vector<Socket>& found)
{
    if (!openSocket())
        return false;
    bool unsupported = false;
    const size_t before = found.size();
    if (!m_bLegacyUnsupported) {
        if (dump(true, AF_UNSPEC, states, inodes, found, unsupported))
            return true;
        found.resize(before);
        if (!unsupported) {
            // A broken exchange: start over on a fresh socket next time.
            ::close(m_nSocket);
            m_nSocket = -1;
            return false;
        }
        m_bLegacyUnsupported = true;
    }
    // Both families must succeed. If either dump fails, the rows of both are dropped, since one
    // half would look like a complete list.
    if (dump(false, AF_INET, states, inodes, found, unsupported) &&
        dump(false, AF_INET6, states, inodes, found, unsupported))
        return true;
    found.resize(before);
    ::close(m_nSocket);
    m_nSocket = -1;
    return false;
}

// Adds the remote ends to `endpoints`, which stays unchanged when the dump fails.
bool CLinuxProcessNetwork::netlinkEndpoints(const std::unordered_set<uint32_t>& inodes,
                                            std::vector<std::string>& endpoints)
{
    std::vector<Socket> found;
    if (!netlinkSockets(inodes, kConnectedStates, found))
        return false;
    for (const Socket& s : found)
        endpoints.push_back(CEndpointText::ipv6(s.remote, s.remotePort));
    return true;
}

void CLinuxProcessNetwork::parseTable(std::string& text, bool v6, const std::unordered_set<uint32_t>& inodes,
                                      uint32_t states, std::vector<Socket>& found)
{
    // The kernel writes the table a page at a time; a connection made or ended between two pages
    // can show a line again. One socket is one connection.
    std::unordered_set<uint32_t> seen;
    // textTableSockets calls this for tcp and then for tcp6 with the same vector, so the inodes
    // already collected have to count as seen.
    for (const Socket& s : found)
        seen.insert(s.inode);
    // Each line becomes a C string of its own, where strchr and the hex parser stop at the line's
    // end. This overwrites the caller's text, which is why the parameter isn't const.
    for (char& c : text)
        if (c == '\n')
            c = '\0';
    const char* line = text.c_str();
    const char* const end = line + text.size();
    // For an empty text this step already leads past `end`, so the loop below doesn't run.
    line += std::strlen(line) + 1; // the header
    while (line < end) {
        const size_t before = found.size();
        parseTableLine(line, v6, inodes, states, found);
        // A grown vector means the line was accepted. If its inode was seen before, insert reports
        // false and the row is taken out again, so the first row for a socket wins.
        if (found.size() > before && !seen.insert(found.back().inode).second)
            found.pop_back();
        line += std::strlen(line) + 1;
    }
}

// The text is taken by value because parseTable writes into it.
void CLinuxProcessNetwork::tableEndpoints(std::string text, bool v6, const std::unordered_set<uint32_t>& inodes,
                                          std::vector<std::string>& endpoints)
{
    std::vector<Socket> found;
    parseTable(text, v6, inodes, kConnectedStates, found);
    for (const Socket& s : found)
        endpoints.push_back(CEndpointText::ipv6(s.remote, s.remotePort));
}

// Reads the tables through /proc/PID/net, which shows the network namespace of that process and
// not ours. One readable table is enough for success, as a system without IPv6 has no tcp6. False
// means that neither could be read.
bool CLinuxProcessNetwork::textTableSockets(unsigned long pid, const std::unordered_set<uint32_t>& inodes,
                                            uint32_t states, std::vector<Socket>& found)
{
    bool any = false;
    std::string text;
    for (int v6 = 0; v6 < 2; ++v6) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%lu/net/%s", pid, v6 ? "tcp6" : "tcp");
        // The default limit of readFile would cut the table after a few hundred lines, and a cut
        // still counts as success, so connections would be missing unnoticed.
        if (!readFile(path, text, size_t(1) << 30))
            continue;
        any = true;
        parseTable(text, v6 != 0, inodes, states, found);
    }
    return any;
}

bool CLinuxProcessNetwork::textTableEndpoints(unsigned long pid, const std::unordered_set<uint32_t>& inodes,
                                              std::vector<std::string>& endpoints)
{
    std::vector<Socket> found;
    if (!textTableSockets(pid, inodes, kConnectedStates, found))
        return false;
    for (const Socket& s : found)
        endpoints.push_back(CEndpointText::ipv6(s.remote, s.remotePort));
    return true;
}

// Returns the entry for the pid, made on first use. Null is returned only if the process doesn't
// exist, and only then are status and error set. The map owns the entry, so the pointer is good
// until the pid is erased from m_watched.
CLinuxProcessNetwork::Watched* CLinuxProcessNetwork::watch(unsigned long pid, std::string& error, ReadStatus& status)
{
    const auto it = m_watched.find(pid);
    if (it != m_watched.end())
        return it->second.get();
    std::unique_ptr<Watched> watched(new Watched);
    // A pidfd stays bound to this process even if its number is given to another one later, so
    // what the entry remembers can't pass unnoticed to a successor.
    watched->pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (watched->pidfd < 0) {
        watched->pidfdError = errno;
        if (watched->pidfdError == ESRCH) {
            status = ReadStatus::Gone;
            error = "process " + std::to_string(pid) + " has exited";
            return nullptr;
        }
        // An old kernel, or a thread's id: /proc tells the exit, and the dump reads the sockets.
    }
    Watched* raw = watched.get();
    m_watched.emplace(pid, std::move(watched));
    return raw;
}

// A pidfd becomes readable when its process ends, and the zero timeout makes poll answer at once.
// Without a pidfd the state letter in /proc decides, and a stat file that can't be read counts as
// an exit.
bool CLinuxProcessNetwork::exited(unsigned long pid, const Watched& watched) const
{
    if (watched.pidfd >= 0) {
        pollfd p{watched.pidfd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
    }
    char state = 0;
    unsigned long long start = 0;
    return !readStat("/proc/" + std::to_string(pid), state, start) || state == 'Z' || state == 'X';
}

// Copies each socket it doesn't know yet into this process, asks it for its state and addresses,
// and keeps the answer in watched.known by inode, so a later poll needs little more than the
// descriptor listing. `refused` tells that copying a descriptor was forbidden, which connections()
// must distinguish from a denied listing. After any result but Ok the two lists may be partial.
ReadStatus CLinuxProcessNetwork::fastPoll(unsigned long pid, Watched& watched, std::string& error, bool& refused)
{
    refused = false;
    m_sockets.clear();
    m_listeners.clear();
    // In Auto mode connections() doesn't come here without a pidfd, so this answers a caller who
    // fixed the method to FastPoll.
    if (watched.pidfd < 0) {
        error = "pidfd_open(" + std::to_string(pid) + "): " + errnoText(watched.pidfdError);
        return ReadStatus::Failed;
    }
    const ReadStatus scanned = scanSocketFds(pid, m_fds, error);
    if (scanned != ReadStatus::Ok)
        return scanned;
    // The number marks what this round has seen. In round 7 an entry still at 6 is listed and set
    // to 7; a second descriptor of that socket finds 7 and doesn't list it again. Entries still
    // below 7 at the end belong to sockets the process no longer holds.
    const unsigned long poll = ++watched.polls;
    // True when the socket was learned before.
    const auto useKnown = [&](uint32_t inode) {
        const auto it = watched.known.find(inode);
        if (it == watched.known.end())
            return false;
        Known& k = it->second;
        if (k.poll == poll)
            return true; // a second fd of the same socket
        k.poll = poll;
        if (k.kind == Known::Listener)
            m_listeners.push_back(k.socket);
        else if (k.kind == Known::Connected)
            m_sockets.push_back(k.socket);
        return true;
    };
    for (const FdSocket& fd : m_fds) {
        if (useKnown(fd.inode))
            continue;

        // The copy refers to the same open socket, so the calls below answer for the process's own
        // connection.
        const int dup = int(::syscall(SYS_pidfd_getfd, watched.pidfd, fd.fd, 0));
        if (dup < 0) {
            const int e = errno;
            if (e == EBADF)
                continue; // closed since the listing
            error = "pidfd_getfd(" + std::to_string(pid) + ", fd " + std::to_string(fd.fd) + "): " + errnoText(e);
            refused = e == EPERM || e == EACCES;
            return statusOf(e);
        }
        // Held only for these few calls: while we hold it, the process's close would not end the connection.
        const FdCloser closer{dup};
        // Reads errno itself, so it has to run directly after the call that failed.
        const auto failed = [&](const char* call) {
            error = std::string(call) + " on fd " + std::to_string(fd.fd) + " of " + std::to_string(pid) + ": " +
                    errnoText(errno);
            return ReadStatus::Failed;
        };
        struct stat st;
        if (::fstat(dup, &st) != 0)
            return failed("fstat");
        Known k;
        k.poll = poll;
        k.socket.inode = uint32_t(st.st_ino); // the fd may hold another socket since the listing
        // If the listing said inode 100 for fd 5 but the copy shows 200, the number was reused in
        // between. The inode of the copy counts: when 200 is known its entry is used, otherwise it
        // is learned under 200.
        if (k.socket.inode != fd.inode && useKnown(k.socket.inode))
            continue;
        int domain = 0, protocol = 0;
        socklen_t len = sizeof domain;
        if (::getsockopt(dup, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0)
            return failed("getsockopt(SO_DOMAIN)");
        len = sizeof protocol;
        if (::getsockopt(dup, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) != 0)
            return failed("getsockopt(SO_PROTOCOL)");
        if ((domain != AF_INET && domain != AF_INET6) || protocol != IPPROTO_TCP) {
            // Sockets of other kinds are remembered as well, though they are put in neither list.
            // Otherwise each Unix or UDP socket would be copied and asked again in every poll.
            watched.known.emplace(k.socket.inode, k);
            continue;
        }
        // The state tells a listener, a connection, and one still connecting.
        tcp_info info;
        // The kernel may fill in less than this structure's size, and the rest then stays zero.
        std::memset(&info, 0, sizeof info);
        len = sizeof info;
        if (::getsockopt(dup, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
            return failed("getsockopt(TCP_INFO)");
        const uint32_t state = info.tcpi_state;
        if (state != TCP_LISTEN && !(state < 32 && (kConnectedStates & (1u << state))))
            continue; // not connected yet, or no more: look again next time
        sockaddr_storage addr;
        len = sizeof addr;
        if (::getsockname(dup, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return failed("getsockname");
        // The result needs no test, because the domain was checked above to be one of the two
        // families fromSockaddr knows.
        fromSockaddr(addr, k.socket.local, k.socket.localPort);
        k.socket.state = uint8_t(state);
        if (state == TCP_LISTEN) {
            k.kind = Known::Listener;
            // From the next poll on, useKnown lists this listener without another copy, as long as
            // its inode turns up in the descriptor listing.
            watched.known.emplace(k.socket.inode, k);
            m_listeners.push_back(k.socket);
            continue;
        }
        int peer;
        if (state == TCP_SYN_SENT) {
            // getpeername refuses until the handshake is done; SO_PEERNAME answers, given the exact size.
            len = domain == AF_INET ? socklen_t(sizeof(sockaddr_in)) : socklen_t(sizeof(sockaddr_in6));
            peer = ::getsockopt(dup, SOL_SOCKET, SO_PEERNAME, &addr, &len);
        } else {
            len = sizeof addr;
            peer = ::getpeername(dup, reinterpret_cast<sockaddr*>(&addr), &len);
        }
        if (peer != 0) {
            if (errno == ENOTCONN)
                continue; // reset or failed meanwhile
            return failed(state == TCP_SYN_SENT ? "getsockopt(SO_PEERNAME)" : "getpeername");
        }
        fromSockaddr(addr, k.socket.remote, k.socket.remotePort);
        m_sockets.push_back(k.socket);
        // A connect still under way may fail, and the socket connect elsewhere: not remembered.
        if (state != TCP_SYN_SENT) {
            // A remembered connection isn't asked again, so its stored state stays that of the
            // poll that learned it. The addresses are what collect() needs.
            k.kind = Known::Connected;
            watched.known.emplace(k.socket.inode, k);
        }
    }
    // Socket inodes can be reused, so an entry left behind could later give its old peer to a new
    // socket. A poll that returned early skips this step, and the next complete one catches up.
    for (auto it = watched.known.begin(); it != watched.known.end();) {
        if (it->second.poll != poll)
            it = watched.known.erase(it);
        else
            ++it;
    }
    // Asked last, so that an exit during the poll isn't reported as a living process with few or
    // no connections. It also uncovers a listing that was read from a new process under the same
    // pid.
    if (exited(pid, watched)) {
        error = "process " + std::to_string(pid) + " has exited";
        return ReadStatus::Gone;
    }
    return ReadStatus::Ok;
}

// Takes the socket inodes from the descriptor listing and looks them up in the kernel's tables, so
// it needs neither a pidfd nor a copy of any descriptor. Nothing is remembered from poll to poll
// except what collect() keeps.
ReadStatus CLinuxProcessNetwork::dumpPoll(unsigned long pid, Watched& watched, std::string& error)
{
    m_sockets.clear();
    m_listeners.clear();
    const ReadStatus scanned = scanSocketFds(pid, m_fds, error);
    if (scanned != ReadStatus::Ok)
        return scanned;
    m_inodes.clear();
    for (const FdSocket& fd : m_fds)
        m_inodes.insert(fd.inode);
    // A process without sockets needs no table at all, and its result is two empty lists.
    if (!m_inodes.empty()) {
        std::vector<Socket> found;
        const uint32_t states = kConnectedStates | kListenState;
        bool ok;
        // A netlink socket sees only its own namespace's sockets.
        if (inOtherNetNamespace(pid)) {
            ok = textTableSockets(pid, m_inodes, states, found);
            if (!ok)
                error = "cannot read /proc/" + std::to_string(pid) + "/net/tcp or tcp6";
        } else {
            // Netlink is tried first and the text tables stand in when it fails. If both fail, the
            // message names both reasons.
            ok = netlinkSockets(m_inodes, states, found);
            if (!ok) {
                found.clear();
                ok = textTableSockets(pid, m_inodes, states, found);
                if (!ok)
                    error = m_strDumpError + "; and cannot read /proc/" + std::to_string(pid) + "/net/tcp or tcp6";
            }
        }
        if (!ok)
            return ReadStatus::Failed;
        // The request covered listeners and connections together; the state now decides which list
        // each socket goes to.
        for (const Socket& s : found)
            (s.state == TCP_LISTEN ? m_listeners : m_sockets).push_back(s);
    }
    if (exited(pid, watched)) {
        error = "process " + std::to_string(pid) + " has exited";
        return ReadStatus::Gone;
    }
    return ReadStatus::Ok;
}

void CLinuxProcessNetwork::collect(unsigned long pid, Watched& watched, std::vector<Connection>& connections)
{
    m_inbound.clear();
    connections.reserve(m_sockets.size());
    for (const Socket& s : m_sockets) {
        Connection c;
        c.pid = pid;
        c.endpoint = CEndpointText::ipv6(s.remote, s.remotePort);
        // A connection once found inbound stays so, even after its listener was closed and the
        // comparison below would find nothing.
        bool inbound = watched.inbound.count(s.inode) != 0;
        for (size_t i = 0; !inbound && i < m_listeners.size(); ++i) {
            const Socket& l = m_listeners[i];
            // A listener bound to one address matches only connections on that address; a wildcard
            // one matches by port alone.
            inbound = l.localPort == s.localPort && (isWildcard(l.local) || std::memcmp(l.local, s.local, 16) == 0);
        }
        if (inbound) {
            c.inbound = true;
            c.localPort = s.localPort;
            m_inbound.insert(s.inode);
        }
        connections.push_back(std::move(c));
    }
    // m_inbound holds only inodes from this poll, so the swap also forgets closed connections.
    // Their inode numbers could otherwise mark a later outgoing one as inbound.
    watched.inbound.swap(m_inbound);
}

ReadStatus CLinuxProcessNetwork::connections(unsigned long pid, std::vector<Connection>& connections,
                                             std::string& error, PollMethod& used)
{
    connections.clear();
    error.clear();
    // Set before anything can fail, so the caller learns the method even when the process is
    // already gone.
    used = m_method == PollMethod::Dump ? PollMethod::Dump : PollMethod::FastPoll;
    const auto now = std::chrono::steady_clock::now();
    // The sweep runs at most once in about ten seconds. It has to come before watch(), because it
    // may erase the entry of this very pid, and a pointer fetched earlier would then dangle.
    if (now - m_lastSweep > std::chrono::seconds(10)) {
        m_lastSweep = now;
        for (auto it = m_watched.begin(); it != m_watched.end();) {
            if (now - it->second->lastPoll > kForgetAfter)
                it = m_watched.erase(it);
            else
                ++it;
        }
    }
    ReadStatus status = ReadStatus::Ok;
    Watched* watched = watch(pid, error, status);
    if (!watched)
        return status;
    watched->lastPoll = now;

    // Auto polls fast only with a pidfd and while copying hasn't been refused. A fixed FastPoll
    // goes this way regardless and reports its failure instead of changing to the dump.
    bool fast = m_method == PollMethod::FastPoll ||
                (m_method == PollMethod::Auto && watched->pidfd >= 0 && !watched->fastRefused);
    if (fast) {
        bool refused = false;
        status = fastPoll(pid, *watched, error, refused);
        // fastRefused stays set for the life of the entry, so later polls go straight to the dump.
        // The error text is cleared because the dump may still succeed.
        if (refused && m_method == PollMethod::Auto) {
            watched->fastRefused = true; // no right to its fds: the dump needs none
            fast = false;
            error.clear();
        }
    }
    if (!fast) {
        used = PollMethod::Dump;
        status = dumpPoll(pid, *watched, error);
    }
    switch (status) {
    case ReadStatus::Ok:
        // Only this branch fills the caller's list; for every other status it stays empty.
        collect(pid, *watched, connections);
        break;
    case ReadStatus::Gone:
        if (error.empty())
            error = "process " + std::to_string(pid) + " has exited";
        // This destroys *watched, so the pointer must not be used afterwards. If the pid is given
        // to a new process, the next call starts with a new pidfd and nothing remembered. After
        // Denied or Failed the entry stays for the next attempt.
        m_watched.erase(pid);
        break;
    case ReadStatus::Denied:
    case ReadStatus::Failed:
        break;
    }
    return status;
}

} // namespace os
