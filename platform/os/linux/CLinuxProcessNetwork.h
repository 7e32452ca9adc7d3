#pragma once

#include "os/IProcessNetwork.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace os {

// /proc, pidfd_getfd and NETLINK_SOCK_DIAG. The steps are public so a benchmark can weigh them one
// by one. One poll at a time per object: what polls learn is kept between them.
class CLinuxProcessNetwork : public IProcessNetwork
{
public:
    CLinuxProcessNetwork();
    ~CLinuxProcessNetwork() override;
    CLinuxProcessNetwork(const CLinuxProcessNetwork&) = delete;
    CLinuxProcessNetwork& operator=(const CLinuxProcessNetwork&) = delete;

    long findProcess(const std::string& name) override;
    std::vector<unsigned long> findProcesses(const std::string& name) override;
    ReadStatus connections(unsigned long pid, std::vector<Connection>& connections, std::string& error,
                           PollMethod& used) override;
    std::string executablePath(unsigned long pid) override;

    // Inodes of the sockets among the process's open files.
    static bool socketInodes(unsigned long pid, std::unordered_set<uint32_t>& inodes);
    // One dump of the machine's connected TCP sockets (this network namespace), kept to `inodes`.
    bool netlinkEndpoints(const std::unordered_set<uint32_t>& inodes, std::vector<std::string>& endpoints);
    // The same from the text tables /proc/PID/net/tcp and tcp6 (the process's own namespace).
    static bool textTableEndpoints(unsigned long pid, const std::unordered_set<uint32_t>& inodes,
                                   std::vector<std::string>& endpoints);
    // The connected sockets among `inodes` in the text of one such table, as endpoints; a line
    // shown twice gives one.
    static void tableEndpoints(std::string text, bool v6, const std::unordered_set<uint32_t>& inodes,
                               std::vector<std::string>& endpoints);
    // Whether the process lives in another network namespace than this one.
    static bool inOtherNetNamespace(unsigned long pid);

private:
    // A TCP socket of the process as a dump or a fast poll sees it. Addresses are 16 bytes, IPv4
    // as IPv4-mapped, so both families compare alike.
    struct Socket
    {
        uint32_t inode = 0;
        uint8_t state = 0; // the kernel's TCP state
        unsigned char local[16] = {};
        unsigned localPort = 0;
        unsigned char remote[16] = {};
        unsigned remotePort = 0;
    };
    // What fast polls learned of one socket that stays as it is: not TCP, a listener, a connection.
    struct Known
    {
        enum Kind : uint8_t
        {
            Other,
            Listener,
            Connected
        };
        Kind kind = Other;
        unsigned long poll = 0; // the last poll that found it in the fd table
        Socket socket;
    };
    // One watched process.
    struct Watched
    {
        int pidfd = -1;           // tells its exit, even when the pid is used again
        int pidfdError = 0;       // why there is none
        bool fastRefused = false; // no right to take its fds: Auto dumps
        unsigned long polls = 0;
        std::unordered_map<uint32_t, Known> known; // by inode
        std::unordered_set<uint32_t> inbound;      // seen inbound once: stays so when its listener closes
        std::chrono::steady_clock::time_point lastPoll;
        ~Watched();
    };
    struct FdSocket
    {
        int fd;
        uint32_t inode;
    };

    ReadStatus fastPoll(unsigned long pid, Watched& watched, std::string& error, bool& refused);
    ReadStatus dumpPoll(unsigned long pid, Watched& watched, std::string& error);
    // The connections among m_sockets; m_listeners tell which are inbound.
    void collect(unsigned long pid, Watched& watched, std::vector<Connection>& connections);
    bool exited(unsigned long pid, const Watched& watched) const;
    Watched* watch(unsigned long pid, std::string& error, ReadStatus& status);

    static ReadStatus scanSocketFds(unsigned long pid, std::vector<FdSocket>& fds, std::string& error);
    bool openSocket();
    bool dump(bool legacy, int family, uint32_t states, const std::unordered_set<uint32_t>& inodes,
              std::vector<Socket>& found, bool& unsupported);
    bool netlinkSockets(const std::unordered_set<uint32_t>& inodes, uint32_t states, std::vector<Socket>& found);
    static bool textTableSockets(unsigned long pid, const std::unordered_set<uint32_t>& inodes, uint32_t states,
                                 std::vector<Socket>& found);
    static void parseTable(std::string& text, bool v6, const std::unordered_set<uint32_t>& inodes, uint32_t states,
                           std::vector<Socket>& found);

    int m_nSocket = -1;
    uint32_t m_nSeq = 0;
    bool m_bLegacyUnsupported = false; // the one-walk request for both families was refused once
    std::string m_strDumpError;
    std::vector<char> m_buffer;
    std::unordered_map<unsigned long, std::unique_ptr<Watched>> m_watched;
    std::chrono::steady_clock::time_point m_lastSweep;
    // Reused by every poll.
    std::vector<FdSocket> m_fds;
    std::vector<Socket> m_sockets;
    std::vector<Socket> m_listeners;
    std::unordered_set<uint32_t> m_inodes;
    std::unordered_set<uint32_t> m_inbound;
};

} // namespace os
