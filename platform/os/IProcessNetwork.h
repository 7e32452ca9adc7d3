#pragma once

// Operating-system layer under the process lookup and the connection monitor.
// Free of Qt and Boost, so the Windows side builds with a bare cross compiler.

#include <memory>
#include <string>
#include <vector>

namespace os {

// One TCP connection of a process. `endpoint` is always the far end, written as the monitor
// writes endpoints ("a.b.c.d:port", "[v6]:port"; an IPv4-mapped address as the IPv4 one).
// An inbound connection (a peer connected to a port the process listens on) has the peer's
// ephemeral port there, and the process's own port in `localPort`.
struct Connection
{
    unsigned long pid = 0;
    std::string endpoint;
    bool inbound = false;
    unsigned localPort = 0;
};

// How a poll read a process's sockets.
enum class PollMethod
{
    Auto,     // the cheapest this process allows: fast poll, else dump
    FastPoll, // the process's own socket fds (Linux: pidfd_getfd + getpeername)
    Dump      // the machine's socket table, kept to the process's sockets
};

const char* pollMethodName(PollMethod method); // "fast poll", "dump", "auto"

// Why a poll could not see a process's connections.
enum class ReadStatus
{
    Ok,
    Gone,   // the process has exited
    Denied, // not ours to read (another user, non-dumpable, no privilege)
    Failed  // anything else; the error text says what
};

class IProcessNetwork
{
public:
    virtual ~IProcessNetwork() = default;

    // Id of the running process whose executable name is `name`; with several, the one
    // started first; -1 when there is none.
    virtual long findProcess(const std::string& name) = 0;
    // Every running process of that executable name, the first started first.
    virtual std::vector<unsigned long> findProcesses(const std::string& name) = 0;

    // The process's connected TCP sockets (IPv4 and IPv6), outbound and inbound. On anything but
    // Ok, `connections` is empty and `error` names the cause (an errno text, say). `used` tells
    // the method that read them (never Auto).
    virtual ReadStatus connections(unsigned long pid, std::vector<Connection>& connections, std::string& error,
                                   PollMethod& used) = 0;

    // Remote endpoints of the process's connections (every Connection's `endpoint`).
    // False when the process cannot be read (gone, or not ours to read).
    bool remoteEndpoints(unsigned long pid, std::vector<std::string>& endpoints);

    // Full path of the process's executable; empty when it cannot be read.
    virtual std::string executablePath(unsigned long pid) = 0;

    // Which method later polls use; Auto unless a caller (a test, the benchmark) forces one.
    void setPollMethod(PollMethod method) { m_method = method; }
    PollMethod pollMethod() const { return m_method; }

    // This machine's implementation.
    static std::unique_ptr<IProcessNetwork> create();

protected:
    PollMethod m_method = PollMethod::Auto;
};

// Outgoing connects as the kernel makes them, so a connection of a few milliseconds is seen
// however often the sockets are polled; and the processes that start and end meanwhile.
class ITcpEventSource
{
public:
    struct Event
    {
        enum Kind
        {
            Connect, // `pid` started a TCP connection to `endpoint`
            Exec,    // `pid` now runs a program whose kernel name (comm, cut to 15 bytes) is `comm`
            Fork,    // `pid` was made by `parentPid`
            Exit     // `pid` has ended
        };
        Kind kind = Connect;
        unsigned long pid = 0;
        unsigned long parentPid = 0;
        std::string endpoint;
        std::string comm;
    };

    virtual ~ITcpEventSource() = default;

    // Starts receiving. False when this machine does not allow it (no privilege, no tracing);
    // `error` says why.
    virtual bool open(std::string& error) = 0;
    // Appends what arrived since the last call, in order. `lost` counts events the kernel had to
    // drop (a full buffer). False when the source failed and delivers nothing more; `error` says why.
    virtual bool read(std::vector<Event>& events, unsigned long& lost, std::string& error) = 0;

    // This machine's event source; null where there is none.
    static std::unique_ptr<ITcpEventSource> create();
};

} // namespace os
