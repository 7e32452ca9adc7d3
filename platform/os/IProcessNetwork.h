#pragma once

// Operating-system layer under the process lookup and the connection monitor.
// Free of Qt and Boost, so the Windows side builds with a bare cross compiler.

#include <memory>
#include <string>
#include <vector>

namespace os {

class IProcessNetwork
{
public:
    virtual ~IProcessNetwork() = default;

    // Id of the running process whose executable name is `name`; with several, the one
    // started first; -1 when there is none.
    virtual long findProcess(const std::string& name) = 0;

    // Remote endpoints of the process's connected TCP sockets (IPv4 and IPv6), each written
    // "a.b.c.d:port" or "[v6]:port"; an IPv4-mapped IPv6 endpoint is written as the IPv4 one.
    // False when the process cannot be read (gone, or not ours to read).
    virtual bool remoteEndpoints(unsigned long pid, std::vector<std::string>& endpoints) = 0;

    // This machine's implementation.
    static std::unique_ptr<IProcessNetwork> create();
};

} // namespace os
