#pragma once

#include "os/IProcessNetwork.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace os {

// /proc and NETLINK_SOCK_DIAG. The steps are public so a benchmark can weigh them one by one.
class CLinuxProcessNetwork : public IProcessNetwork
{
public:
    CLinuxProcessNetwork();
    ~CLinuxProcessNetwork() override;

    long findProcess(const std::string& name) override;
    bool remoteEndpoints(unsigned long pid, std::vector<std::string>& endpoints) override;

    // Inodes of the sockets among the process's open files.
    static bool socketInodes(unsigned long pid, std::unordered_set<uint32_t>& inodes);
    // One dump of the machine's connected TCP sockets (this network namespace), kept to `inodes`.
    bool netlinkEndpoints(const std::unordered_set<uint32_t>& inodes, std::vector<std::string>& endpoints);
    // The same from the text tables /proc/PID/net/tcp and tcp6 (the process's own namespace).
    static bool textTableEndpoints(unsigned long pid, const std::unordered_set<uint32_t>& inodes,
                                   std::vector<std::string>& endpoints);
    // Whether the process lives in another network namespace than this one.
    static bool inOtherNetNamespace(unsigned long pid);

private:
    bool openSocket();
    bool dump(bool legacy, int family, const std::unordered_set<uint32_t>& inodes,
              std::vector<std::string>& endpoints, bool& unsupported);

    int m_nSocket = -1;
    uint32_t m_nSeq = 0;
    bool m_bLegacyUnsupported = false; // the one-walk request for both families was refused once
    std::vector<char> m_buffer;
};

} // namespace os
