/*
 * Opens TCP listeners on the loopback address for tests to connect to, and closes them when the
 * object goes.
 */
#include "CLoopbackListeners.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

CLoopbackListeners::~CLoopbackListeners()
{
    for (int fd : m_vecFds)
        ::close(fd);
}

uint16_t CLoopbackListeners::add(bool v6)
{
    sockaddr_in6 a6;
    sockaddr_in a4;
    std::memset(&a6, 0, sizeof a6);
    std::memset(&a4, 0, sizeof a4);
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr* sa = v6 ? reinterpret_cast<sockaddr*>(&a6) : reinterpret_cast<sockaddr*>(&a4);
    socklen_t len = v6 ? sizeof a6 : sizeof a4;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // The port was zeroed above, so bind takes a free one; getsockname then writes it through sa
    // into a4 or a6, where the return reads it.
    if (::bind(fd, sa, len) != 0 || ::listen(fd, 128) != 0 || ::getsockname(fd, sa, &len) != 0) {
        ::close(fd);
        return 0;
    }
    m_vecFds.push_back(fd);
    return ntohs(v6 ? a6.sin6_port : a4.sin_port);
}
