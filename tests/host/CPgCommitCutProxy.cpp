/*
 * Relays bytes between clients and a local server, and can swallow the server's answer to one
 * commit. start() opens the listening socket and a wake pipe, then hands both to a thread that
 * polls them together with the two sockets of each pair. The pairs belong to that thread until it
 * is joined; callers reach it through the atomic flags and counter and the pipe.
 */
#include "CPgCommitCutProxy.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The simple-query message of "COMMIT" ('Q', length 11, the text and its NUL), as libpq sends it.
const std::string kCommitQuery("Q\0\0\0\x0b" "COMMIT\0", 12);
// The server's CommandComplete tag of a commit that happened.
const std::string kCommitted("COMMIT\0", 7);
const auto kMaxLifetime = std::chrono::minutes(2);

bool sendAll(int fd, const char* data, size_t size)
{
    // send() may take only part of the data: of 100 bytes it might accept 60, and the next turn
    // sends the other 40. MSG_NOSIGNAL turns a vanished peer into an error return instead of a
    // SIGPIPE that would end the process.
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

CPgCommitCutProxy::CPgCommitCutProxy(int serverPort) : m_nServerPort(serverPort)
{
}

CPgCommitCutProxy::~CPgCommitCutProxy()
{
    // The order matters: the byte in the pipe wakes poll() at once, and the sockets are closed
    // only after the join, when the thread can no longer be using them.
    m_bStop = true;
    if (m_wake[1] >= 0) {
        const char c = 0;
        (void)!::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (Pair& p : m_pairs)
        closePair(p);
    for (int fd : {m_nListen, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

bool CPgCommitCutProxy::start()
{
    if (::pipe(m_wake) != 0)
        return false;
    m_nListen = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_nListen < 0)
        return false;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (::bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_nListen, 8) != 0 ||
        ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    // Binding to port 0 let the kernel choose; the number is read back and stored before the
    // thread starts. After a failure above, the destructor closes whatever was opened.
    m_nPort = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void CPgCommitCutProxy::closePair(Pair& pair)
{
    for (int* fd : {&pair.client, &pair.server}) {
        if (*fd >= 0) {
            ::shutdown(*fd, SHUT_RDWR);
            ::close(*fd);
            *fd = -1;
        }
    }
}

bool CPgCommitCutProxy::accept()
{
    Pair pair;
    pair.client = ::accept(m_nListen, nullptr, nullptr);
    if (pair.client < 0)
        return false;
    pair.server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(m_nServerPort));
    if (pair.server < 0 || ::connect(pair.server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        // With no server to reach, the client sees its connection close.
        closePair(pair);
        return false;
    }
    m_pairs.push_back(pair);
    return true;
}

bool CPgCommitCutProxy::relay(Pair& pair, bool fromClient)
{
    char buffer[65536];
    const ssize_t n = ::recv(fromClient ? pair.client : pair.server, buffer, sizeof(buffer), 0);
    if (n <= 0)
        return false;
    const std::string chunk(buffer, size_t(n));
    if (fromClient) {
        // A query is sent in one piece here (a few bytes on loopback), so one chunk holds it whole.
        if (m_bArmed && chunk.find(kCommitQuery) != std::string::npos) {
            // Disarmed at the first match, so a later COMMIT passes normally until cutNextCommit()
            // is called again.
            m_bArmed = false;
            pair.cutting = true;
        }
        return sendAll(pair.server, chunk.data(), chunk.size());
    }
    if (pair.cutting) {
        // The server committed: the client never hears of it.
        if (chunk.find(kCommitted) == std::string::npos)
            return true;
        // Counted before run() closes the pair, so a client that notices the drop already finds
        // the new value in cuts().
        ++m_nCuts;
        return false;
    }
    return sendAll(pair.client, chunk.data(), chunk.size());
}

void CPgCommitCutProxy::run()
{
    const auto end = std::chrono::steady_clock::now() + kMaxLifetime;
    while (!m_bStop && std::chrono::steady_clock::now() < end) {
        // Slot 0 is the pipe, slot 1 the listener, and pair i has slots 2+2i and 3+2i: pair 1 is
        // at 4 and 5.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_nListen, POLLIN, 0}};
        for (const Pair& p : m_pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        // The 200 ms limit brings the loop back to its stop and lifetime checks even when nothing
        // arrives.
        if (::poll(fds.data(), nfds_t(fds.size()), 200) <= 0)
            continue;
        if (fds[0].revents)
            break;
        // Taken before accept() adds a pair, since a new pair has no slots in fds and indexing for
        // it would run past the end.
        const size_t polled = m_pairs.size();
        if (fds[1].revents & POLLIN)
            accept();
        for (size_t i = 0; i < polled; ++i) {
            Pair& p = m_pairs[i];
            const short fromClient = fds[2 + 2 * i].revents;
            const short fromServer = fds[3 + 2 * i].revents;
            // A hang-up or error also sets revents; recv() then reports it and the pair is closed.
            // Once the client side fails, the server side is not read.
            if ((fromClient && !relay(p, true)) || (fromServer && !relay(p, false)))
                closePair(p);
        }
        // Closed pairs go; one accepted in this round is polled from the next.
        std::vector<Pair> open;
        for (const Pair& p : m_pairs)
            if (p.client >= 0)
                open.push_back(p);
        m_pairs.swap(open);
    }
}
