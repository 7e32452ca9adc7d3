#pragma once

#include "os/IProcessNetwork.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct perf_event_header;

namespace os {

// The kernel's tracepoint sock:inet_sock_set_state and its task records (exec, fork, exit), read
// from one perf ring per online CPU. Opened for the whole machine, so processes that start later
// are covered too; the caller keeps the pids it watches. One reader at a time per object.
class CPerfTcpEvents : public ITcpEventSource
{
public:
    CPerfTcpEvents();
    ~CPerfTcpEvents() override;
    CPerfTcpEvents(const CPerfTcpEvents&) = delete;
    CPerfTcpEvents& operator=(const CPerfTcpEvents&) = delete;

    bool open(std::string& error) override;
    bool read(std::vector<Event>& events, unsigned long& lost, std::string& error) override;

    // The tracefs directory, mounted at its standard place when it is not and this process is
    // root; empty, with `error` saying why, when there is none to be had.
    static std::string tracefsDir(std::string& error);

    // Events taken from the rings so far (benchmarks weigh the cost per event with it).
    unsigned long long eventCount() const { return m_nRecords; }

private:
    struct Ring
    {
        int cpu = -1;
        int fd = -1;
        void* base = nullptr;
        size_t mapped = 0;
        size_t dataOffset = 0;
        size_t dataSize = 0;
        uint64_t lost = 0; // the kernel's count of what it could not write here, last read
    };
    // Where the fields of the tracepoint's record are, from tracefs.
    struct Field
    {
        size_t offset = 0;
        size_t size = 0;
    };
    struct Layout
    {
        Field oldstate, newstate, dport, family, protocol, daddr, daddrV6;
    };
    struct Timed
    {
        uint64_t time;
        uint64_t order;
        Event event;
    };

    void closeAll();
    bool parseFormat(const std::string& text, std::string& error);
    bool drain(Ring& ring, bool& halfFull, std::string& error);
    void take(const perf_event_header& header, const unsigned char* record);
    bool connectOf(const unsigned char* raw, size_t size, std::string& endpoint) const;
    bool coversOnlineCpus(std::string& error);

    std::vector<Ring> m_rings;
    Layout m_layout;
    std::string m_strOnline; // /sys/devices/system/cpu/online when opened
    std::vector<Timed> m_pending;
    std::vector<unsigned char> m_scratch; // a record that wraps round a ring's end
    uint64_t m_nOrder = 0;
    unsigned long m_nLost = 0;
    unsigned long long m_nRecords = 0;
    bool m_bOpen = false;
    bool m_bLostCounter = false; // the kernel counts lost records on the event (Linux 6.0)
    std::string m_strFailure; // why reading stopped
};

} // namespace os
