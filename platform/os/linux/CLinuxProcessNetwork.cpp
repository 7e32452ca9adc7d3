#include "os/linux/CLinuxProcessNetwork.h"

#include "os/CEndpointText.h"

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
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool readFile(const char* path, std::string& out, size_t limit = 1 << 16)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
        if (out.size() >= limit)
            break;
    }
    ::close(fd);
    return true;
}

bool isNumber(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// Field 22 of /proc/PID/stat, counted after the command name in parentheses (which may hold anything).
bool startTime(const std::string& pidDir, unsigned long long& start)
{
    std::string stat;
    if (!readFile((pidDir + "/stat").c_str(), stat))
        return false;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    const char* p = stat.c_str() + close + 1;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p + 1, ' ');
        if (!p)
            return false;
    }
    start = std::strtoull(p + 1, nullptr, 10);
    return true;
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
        const int v = hexValue(p[i]);
        if (v < 0)
            return false;
        value = (value << 4) | uint32_t(v);
    }
    p += digits;
    return true;
}

// Address words of the text tables are printed in host byte order.
void wordBytes(uint32_t word, unsigned char* out)
{
    std::memcpy(out, &word, 4);
}

// One line of /proc/PID/net/tcp{,6}: "sl local rem st tx:rx tr:tm retrnsmt uid timeout inode ...".
bool parseTableLine(const char* line, bool v6, const std::unordered_set<uint32_t>& inodes,
                    std::vector<std::string>& endpoints)
{
    const char* p = std::strchr(line, ':'); // after "sl"
    if (!p)
        return false;
    ++p;
    const int words = v6 ? 4 : 1;
    const auto skipSpaces = [&p] {
        while (*p == ' ')
            ++p;
    };
    const auto skipField = [&p, &skipSpaces] {
        skipSpaces();
        while (*p && *p != ' ')
            ++p;
    };
    skipField(); // local address
    skipSpaces();
    unsigned char addr[16];
    for (int w = 0; w < words; ++w) {
        uint32_t word;
        if (!parseHex(p, 8, word))
            return false;
        wordBytes(word, addr + 4 * w);
    }
    uint32_t port, state;
    if (*p++ != ':' || !parseHex(p, 4, port))
        return false;
    skipSpaces();
    if (!parseHex(p, 2, state))
        return false;
    if (!(kConnectedStates & (1u << state)))
        return true;
    for (int i = 0; i < 5; ++i) // tx:rx tr:tm retrnsmt uid timeout
        skipField();
    skipSpaces();
    const unsigned long inode = std::strtoul(p, nullptr, 10);
    if (!inodes.count(uint32_t(inode)))
        return true;
    endpoints.push_back(v6 ? CEndpointText::ipv6(addr, port) : CEndpointText::ipv4(addr, port));
    return true;
}

} // namespace

CLinuxProcessNetwork::CLinuxProcessNetwork() : m_buffer(1 << 17) {}

CLinuxProcessNetwork::~CLinuxProcessNetwork()
{
    if (m_nSocket >= 0)
        ::close(m_nSocket);
}

long CLinuxProcessNetwork::findProcess(const std::string& name)
{
    if (name.empty())
        return -1;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return -1;
    // The kernel keeps at most 15 characters of the name in comm.
    const std::string comm = name.substr(0, 15);
    long best = -1;
    unsigned long long bestStart = 0;
    std::string text;
    while (dirent* entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (!readFile((dir + "/comm").c_str(), text))
            continue;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text != comm)
            continue;
        // The sure test: the base name of argv[0], either separator (a client run under Wine keeps
        // its Windows path).
        if (!readFile((dir + "/cmdline").c_str(), text, 1 << 14) || text.empty())
            continue;
        const std::string argv0 = text.substr(0, text.find('\0'));
        const size_t sep = argv0.find_last_of("/\\");
        if ((sep == std::string::npos ? argv0 : argv0.substr(sep + 1)) != name)
            continue;
        unsigned long long start = 0;
        if (!startTime(dir, start))
            continue;
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        if (best == -1 || start < bestStart || (start == bestStart && pid < best)) {
            best = pid;
            bestStart = start;
        }
    }
    ::closedir(proc);
    return best;
}

bool CLinuxProcessNetwork::socketInodes(unsigned long pid, std::unordered_set<uint32_t>& inodes)
{
    inodes.clear();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lu/fd", pid);
    const int dirFd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    char link[64];
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t n = ::readlinkat(dirFd, entry->d_name, link, sizeof link - 1);
        if (n <= 8 || std::memcmp(link, "socket:[", 8) != 0)
            continue;
        link[n] = '\0';
        inodes.insert(uint32_t(std::strtoul(link + 8, nullptr, 10)));
    }
    ::closedir(dir);
    return true;
}

bool CLinuxProcessNetwork::inOtherNetNamespace(unsigned long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lu/ns/net", pid);
    struct stat theirs, ours;
    if (::stat(path, &theirs) != 0 || ::stat("/proc/self/ns/net", &ours) != 0)
        return false; // not ours to compare: take the common case
    return theirs.st_ino != ours.st_ino || theirs.st_dev != ours.st_dev;
}

bool CLinuxProcessNetwork::openSocket()
{
    if (m_nSocket >= 0)
        return true;
    m_nSocket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    return m_nSocket >= 0;
}

bool CLinuxProcessNetwork::dump(bool legacy, int family, const std::unordered_set<uint32_t>& inodes,
                                std::vector<std::string>& endpoints, bool& unsupported)
{
    unsupported = false;
    const uint32_t seq = ++m_nSeq;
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
        std::memset(&msg, 0, sizeof msg);
        msg.nlh.nlmsg_len = sizeof msg;
        msg.nlh.nlmsg_type = TCPDIAG_GETSOCK;
        msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        msg.nlh.nlmsg_seq = seq;
        msg.req.idiag_family = AF_INET;
        msg.req.idiag_states = kConnectedStates;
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
        msg.req.idiag_states = kConnectedStates;
        sent = ::sendto(m_nSocket, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    }
    if (sent < 0)
        return false;

    for (;;) {
        const ssize_t n = ::recv(m_nSocket, m_buffer.data(), m_buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        int len = int(n);
        for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(m_buffer.data()); NLMSG_OK(h, len);
             h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_seq != seq)
                continue; // an answer to an earlier, abandoned request
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const nlmsgerr* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                unsupported = h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
                              (err->error == -EINVAL || err->error == -ENOENT || err->error == -EOPNOTSUPP);
                return false;
            }
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const inet_diag_msg* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (!inodes.count(d->idiag_inode))
                continue;
            const unsigned port = ntohs(d->id.idiag_dport);
            if (d->idiag_family == AF_INET)
                endpoints.push_back(
                    CEndpointText::ipv4(reinterpret_cast<const unsigned char*>(d->id.idiag_dst), port));
            else if (d->idiag_family == AF_INET6)
                endpoints.push_back(
                    CEndpointText::ipv6(reinterpret_cast<const unsigned char*>(d->id.idiag_dst), port));
        }
    }
}

bool CLinuxProcessNetwork::netlinkEndpoints(const std::unordered_set<uint32_t>& inodes,
                                            std::vector<std::string>& endpoints)
{
    if (!openSocket())
        return false;
    bool unsupported = false;
    if (!m_bLegacyUnsupported) {
        const size_t before = endpoints.size();
        if (dump(true, AF_UNSPEC, inodes, endpoints, unsupported))
            return true;
        endpoints.resize(before);
        if (!unsupported) {
            // A broken exchange: start over on a fresh socket next time.
            ::close(m_nSocket);
            m_nSocket = -1;
            return false;
        }
        m_bLegacyUnsupported = true;
    }
    const size_t before = endpoints.size();
    if (dump(false, AF_INET, inodes, endpoints, unsupported) &&
        dump(false, AF_INET6, inodes, endpoints, unsupported))
        return true;
    endpoints.resize(before);
    ::close(m_nSocket);
    m_nSocket = -1;
    return false;
}

bool CLinuxProcessNetwork::textTableEndpoints(unsigned long pid, const std::unordered_set<uint32_t>& inodes,
                                              std::vector<std::string>& endpoints)
{
    bool any = false;
    std::string text;
    for (int v6 = 0; v6 < 2; ++v6) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%lu/net/%s", pid, v6 ? "tcp6" : "tcp");
        if (!readFile(path, text, size_t(1) << 30))
            continue;
        any = true;
        for (char& c : text)
            if (c == '\n')
                c = '\0';
        const char* line = text.c_str();
        const char* const end = line + text.size();
        line += std::strlen(line) + 1; // the header
        while (line < end) {
            parseTableLine(line, v6 != 0, inodes, endpoints);
            line += std::strlen(line) + 1;
        }
    }
    return any;
}

bool CLinuxProcessNetwork::remoteEndpoints(unsigned long pid, std::vector<std::string>& endpoints)
{
    endpoints.clear();
    std::unordered_set<uint32_t> inodes;
    if (!socketInodes(pid, inodes))
        return false;
    if (inodes.empty())
        return true;
    // A netlink socket sees only its own namespace's sockets.
    if (inOtherNetNamespace(pid))
        return textTableEndpoints(pid, inodes, endpoints);
    if (netlinkEndpoints(inodes, endpoints))
        return true;
    return textTableEndpoints(pid, inodes, endpoints);
}

} // namespace os
