/*
 * Reports TCP connects, execs, forks and exits across the machine from perf rings, one per online
 * CPU. open() takes the tracepoint's id and field layout from tracefs, opens and maps an event per
 * CPU, then enables them. read() checks that the CPUs are still covered, lets drain() pass raw
 * records to take(), which queues the wanted ones in m_pending, and hands out in time order those
 * old enough. Younger ones stay queued for the next call. A failed read closes everything and
 * keeps its reason, so later reads fail the same way until open() succeeds again.
 */
#include "os/linux/CPerfTcpEvents.h"

#include "os/CEndpointText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef TRACEFS_MAGIC
// Defined here where the included headers lack it. tracefsDir() needs it to tell a mounted tracefs
// from an ordinary directory at the same path.
#define TRACEFS_MAGIC 0x74726163
#endif

namespace os {

std::unique_ptr<ITcpEventSource> ITcpEventSource::create()
{
    return std::unique_ptr<ITcpEventSource>(new CPerfTcpEvents());
}

namespace {

// Tried in this order; the first is also where tracefsDir() mounts it.
const char* const kTracefsPlaces[] = {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"};
const char* const kEvent = "events/sock/inet_sock_set_state";

// Data pages per CPU ring (a power of two). One connect is one record of about 110 bytes; task
// records come with every process start and end on the machine.
const size_t kRingPages = 64;

// The rings are read one after another, so a record stamped just before a read may reach its
// ring only after that ring was read. Records this young wait for the next read, which keeps
// the order across CPUs (a process's exec before its connects).
const uint64_t kSettleNs = 1000000;

// Reads to the end of the file in a loop instead of asking for a size, which /proc and tracefs
// files do not report usefully. On failure `err` holds the errno and `out` may hold part of the
// text; on success `err` is left alone.
bool readText(const std::string& path, std::string& out, int& err)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    out.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept before close(), which may change errno.
            err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

// Must stay the same clock as attr.clockid in open(), since read() compares the two.
uint64_t monotonicNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// "0-3,8,10-11" as CPU numbers.
bool parseCpuList(const std::string& text, std::vector<int>& cpus)
{
    cpus.clear();
    const char* p = text.c_str();
    while (*p && *p != '\n') {
        char* end = nullptr;
        const long first = std::strtol(p, &end, 10);
        // No digits were consumed, so this is not a number; without the test a stray character
        // would pass as CPU 0.
        if (end == p || first < 0)
            return false;
        long last = first;
        p = end;
        if (*p == '-') {
            last = std::strtol(p + 1, &end, 10);
            if (end == p + 1 || last < first)
                return false;
            p = end;
        }
        // A single number is a range of one: "0-3,8" adds 0, 1, 2, 3 and then 8.
        for (long c = first; c <= last; ++c)
            cpus.push_back(int(c));
        if (*p == ',')
            ++p;
        else if (*p && *p != '\n')
            return false;
    }
    // An empty list counts as failure, so open() cannot succeed without a single ring.
    return !cpus.empty();
}

// Serves error messages alone, so a failed read gives a word to print instead of a second error.
std::string paranoidLevel()
{
    std::string text;
    int err = 0;
    if (!readText("/proc/sys/kernel/perf_event_paranoid", text, err))
        return "unknown";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Copies with memcpy because a field inside a raw record need not be aligned for its type. Values
// are in the machine's byte order. Sizes other than 1, 2 and 4 read 8 bytes; parseFormat() lets
// through only 2 and 4 for the fields read this way.
uint64_t readUnsigned(const unsigned char* p, size_t size)
{
    switch (size) {
    case 1:
        return *p;
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

} // namespace

CPerfTcpEvents::CPerfTcpEvents() = default;

CPerfTcpEvents::~CPerfTcpEvents()
{
    closeAll();
}

// Works on a half-opened set too, as open() calls it when a later CPU fails. Queued records are
// dropped undelivered. m_strFailure is left alone, because read() sets it just before calling this
// and reports it afterwards.
void CPerfTcpEvents::closeAll()
{
    for (Ring& r : m_rings) {
        if (r.base)
            ::munmap(r.base, r.mapped);
        if (r.fd >= 0)
            ::close(r.fd);
    }
    m_rings.clear();
    m_pending.clear();
    m_bOpen = false;
}

std::string CPerfTcpEvents::tracefsDir(std::string& error)
{
    for (const char* dir : kTracefsPlaces) {
        // The directory can exist with nothing mounted on it, so the file system type decides, not
        // the path.
        struct statfs fs;
        if (::statfs(dir, &fs) == 0 && fs.f_type == TRACEFS_MAGIC)
            return dir;
    }
    if (::geteuid() != 0) {
        error = "tracefs not mounted (looked at /sys/kernel/tracing and /sys/kernel/debug/tracing); mounting it "
                "needs root";
        return std::string();
    }
    // Its standard place; left mounted, as the system would have it.
    if (::mount("nodev", kTracefsPlaces[0], "tracefs", 0, nullptr) != 0) {
        error = std::string("tracefs not mounted, and mounting it at /sys/kernel/tracing failed: ") +
                std::strerror(errno);
        return std::string();
    }
    return kTracefsPlaces[0];
}

// Fills m_layout from the event's format file, matching fields by name, so connectOf() depends on
// no fixed offsets. Fields that are not wanted are ignored; a wanted one that is missing or has an
// unexpected size fails the open.
bool CPerfTcpEvents::parseFormat(const std::string& text, std::string& error)
{
    struct Want
    {
        const char* name;
        Field* field;
        size_t size; // 0: 2 or 4 bytes
    } wants[] = {{"oldstate", &m_layout.oldstate, 0}, {"newstate", &m_layout.newstate, 0},
                 {"dport", &m_layout.dport, 2},       {"family", &m_layout.family, 0},
                 {"protocol", &m_layout.protocol, 0}, {"daddr", &m_layout.daddr, 4},
                 {"daddr_v6", &m_layout.daddrV6, 16}};
    bool found[sizeof wants / sizeof wants[0]] = {};
    // "\tfield:__u8 daddr[4];\toffset:36;\tsize:4;\tsigned:0;"
    size_t pos = 0;
    while ((pos = text.find("field:", pos)) != std::string::npos) {
        const size_t semi = text.find(';', pos);
        const size_t eol = text.find('\n', pos);
        // The semicolon belongs to a later line, so this is no complete field entry. Skipping the
        // 6 characters of "field:" keeps the search moving.
        if (semi == std::string::npos || (eol != std::string::npos && semi > eol)) {
            pos += 6;
            continue;
        }
        // For the line above this gives "__u8 daddr[4]"; cutting at the bracket leaves "__u8
        // daddr", and the text after the last space or star is the name, "daddr".
        std::string decl = text.substr(pos + 6, semi - pos - 6);
        const size_t bracket = decl.find('[');
        if (bracket != std::string::npos)
            decl.resize(bracket);
        while (!decl.empty() && decl.back() == ' ')
            decl.pop_back();
        const size_t nameStart = decl.find_last_of(" *");
        const std::string name = nameStart == std::string::npos ? decl : decl.substr(nameStart + 1);
        // Limited to the rest of this line, so the offset and size cannot come from the next
        // field.
        const std::string line = text.substr(semi, eol == std::string::npos ? std::string::npos : eol - semi);
        const size_t off = line.find("offset:"), sz = line.find("size:");
        pos = semi;
        if (off == std::string::npos || sz == std::string::npos)
            continue;
        for (size_t i = 0; i < sizeof wants / sizeof wants[0]; ++i) {
            if (name != wants[i].name)
                continue;
            // 7 and 5 are the lengths of "offset:" and "size:"; the example line gives offset 36
            // and size 4.
            wants[i].field->offset = std::strtoul(line.c_str() + off + 7, nullptr, 10);
            wants[i].field->size = std::strtoul(line.c_str() + sz + 5, nullptr, 10);
            const size_t s = wants[i].field->size;
            // The address sizes are fixed because connectOf() passes those bytes on as whole IPv4
            // or IPv6 addresses; dport must be a 16-bit port.
            const bool sizeOk = wants[i].size ? s == wants[i].size : (s == 2 || s == 4);
            if (!sizeOk) {
                error = std::string("sock:inet_sock_set_state: field ") + wants[i].name + " has an unknown size " +
                        std::to_string(s);
                return false;
            }
            found[i] = true;
        }
    }
    for (size_t i = 0; i < sizeof wants / sizeof wants[0]; ++i) {
        if (!found[i]) {
            error = std::string("sock:inet_sock_set_state has no field ") + wants[i].name;
            return false;
        }
    }
    return true;
}

bool CPerfTcpEvents::open(std::string& error)
{
    // Opening again starts afresh: old rings, queued records, the last failure and the loss count
    // all go.
    closeAll();
    m_strFailure.clear();
    m_nLost = 0;
    const std::string dir = tracefsDir(error);
    if (dir.empty())
        return false;
    const std::string event = dir + "/" + kEvent;
    std::string text;
    int err = 0;
    if (!readText(event + "/id", text, err)) {
        if (err == ENOENT)
            error = "this kernel has no tracepoint sock:inet_sock_set_state (" + event + "/id)";
        else if (err == EACCES || err == EPERM)
            error = "cannot read " + event + "/id: " + std::strerror(err) +
                    " (tracefs is root's; perf events for tracepoints need root or CAP_PERFMON, perf_event_paranoid " +
                    paranoidLevel() + ")";
        else
            error = "cannot read " + event + "/id: " + std::strerror(err);
        return false;
    }
    const unsigned long long id = std::strtoull(text.c_str(), nullptr, 10);
    if (!readText(event + "/format", text, err)) {
        error = "cannot read " + event + "/format: " + std::strerror(err);
        return false;
    }
    if (!parseFormat(text, error))
        return false;

    std::vector<int> cpus;
    // The raw text is kept as well as the parsed list, so coversOnlineCpus() can usually settle
    // the matter with one string comparison.
    if (!readText("/sys/devices/system/cpu/online", m_strOnline, err) || !parseCpuList(m_strOnline, cpus)) {
        error = "cannot tell the online CPUs from /sys/devices/system/cpu/online";
        return false;
    }

    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = id;
    // A sample for each hit of the tracepoint, with none skipped.
    attr.sample_period = 1;
    // These flags fix the layout that take() decodes: pid and tid in bytes 0-7, time in 8-15, raw
    // size in 16-19, raw data from 20. They also shape the trailer of the task records, so a
    // change here needs one there.
    attr.sample_type = PERF_SAMPLE_TID | PERF_SAMPLE_TIME | PERF_SAMPLE_RAW;
    // Each event is opened switched off and enabled further down, once all the rings are mapped
    // and have had their filter set.
    attr.disabled = 1;
    attr.comm = 1;
    // Marks the name records that come from an exec; take() drops the others, such as a thread
    // renaming itself.
    attr.comm_exec = 1;
    attr.task = 1;
    // Appends pid, tid and time to the task records too, which gives name records the time stamp
    // they would otherwise lack.
    attr.sample_id_all = 1;
    // Stamps comparable with this process's clock, so a read can tell which records have settled.
    attr.use_clockid = 1;
    attr.clockid = CLOCK_MONOTONIC;

    // A lost-record count read from the event: the kernel writes its own record of a loss only
    // when the ring has room again, which may be long after.
    attr.read_format = PERF_FORMAT_LOST;
    m_bLostCounter = true;

    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    for (int cpu : cpus) {
        Ring ring;
        ring.cpu = cpu;
        // Pid -1 with a given CPU means whatever process runs on that CPU.
        ring.fd = int(::syscall(SYS_perf_event_open, &attr, -1, cpu, -1, PERF_FLAG_FD_CLOEXEC));
        // Tried again on the first CPU alone. `attr` keeps the outcome for the rest, so one
        // m_bLostCounter holds for all the rings.
        if (ring.fd < 0 && errno == EINVAL && m_bLostCounter && m_rings.empty()) {
            attr.read_format = 0; // an older kernel: the loss records alone
            m_bLostCounter = false;
            ring.fd = int(::syscall(SYS_perf_event_open, &attr, -1, cpu, -1, PERF_FLAG_FD_CLOEXEC));
        }
        if (ring.fd < 0) {
            // Saved first, since building the message reads a file and may change errno.
            const int e = errno;
            if (e == EACCES || e == EPERM)
                error = "perf events for tracepoints need root or CAP_PERFMON (perf_event_paranoid " +
                        paranoidLevel() + ")";
            else
                error = "perf_event_open(sock:inet_sock_set_state, cpu " + std::to_string(cpu) +
                        "): " + std::strerror(e);
            closeAll();
            return false;
        }
        // Only connects reach the ring. Measured here, a loopback connect, accept and close of
        // both ends (about ten state changes) cost 46 us with no events, 53 us with every change
        // written and 46 us filtered. Where the filter is refused, take() picks the connects.
        char filter[96];
        // With Linux's numbers this reads "protocol == 6 && oldstate == 7 && newstate == 2": a
        // closed TCP socket that starts to connect.
        std::snprintf(filter, sizeof filter, "protocol == %d && oldstate == %d && newstate == %d", IPPROTO_TCP,
                      TCP_CLOSE, TCP_SYN_SENT);
        ::ioctl(ring.fd, PERF_EVENT_IOC_SET_FILTER, filter);
        // Without CAP_IPC_LOCK the locked-memory limit may refuse a large ring: take a smaller one.
        for (size_t pages = kRingPages; pages >= 1; pages /= 2) {
            // One page more than the data, for the control page at the front that holds data_head
            // and data_tail.
            ring.mapped = (pages + 1) * page;
            void* p = ::mmap(nullptr, ring.mapped, PROT_READ | PROT_WRITE, MAP_SHARED, ring.fd, 0);
            if (p != MAP_FAILED) {
                ring.base = p;
                break;
            }
            // Other errors do not depend on the size, so a smaller ring would not help.
            if (errno != EPERM && errno != ENOMEM)
                break;
        }
        if (!ring.base) {
            // This ring is not in m_rings yet, so closeAll() would miss its descriptor; it is
            // closed here, after errno has gone into the message.
            error = "cannot map the perf ring of cpu " + std::to_string(cpu) + ": " + std::strerror(errno);
            ::close(ring.fd);
            closeAll();
            return false;
        }
        const perf_event_mmap_page* meta = static_cast<const perf_event_mmap_page*>(ring.base);
        // A zero means the kernel does not fill these fields in; the data then starts right after
        // the control page and runs to the end of the mapping.
        ring.dataOffset = meta->data_offset ? size_t(meta->data_offset) : page;
        ring.dataSize = meta->data_size ? size_t(meta->data_size) : ring.mapped - page;
        m_rings.push_back(ring);
    }
    for (const Ring& r : m_rings) {
        if (::ioctl(r.fd, PERF_EVENT_IOC_ENABLE, 0) != 0) {
            error = "cannot enable the perf event of cpu " + std::to_string(r.cpu) + ": " + std::strerror(errno);
            closeAll();
            return false;
        }
    }
    m_bOpen = true;
    return true;
}

// Fails when a CPU without a ring is online, since connects made there would go unseen. Opened
// with "0-3", a later "0-1" passes, while "0-4" fails on CPU 4.
bool CPerfTcpEvents::coversOnlineCpus(std::string& error)
{
    std::string text;
    int err = 0;
    if (!readText("/sys/devices/system/cpu/online", text, err)) {
        error = std::string("cannot read /sys/devices/system/cpu/online: ") + std::strerror(err);
        return false;
    }
    if (text == m_strOnline)
        return true;
    std::vector<int> cpus;
    if (!parseCpuList(text, cpus)) {
        error = "cannot tell the online CPUs from /sys/devices/system/cpu/online";
        return false;
    }
    for (int cpu : cpus) {
        const bool covered =
            std::any_of(m_rings.begin(), m_rings.end(), [cpu](const Ring& r) { return r.cpu == cpu; });
        if (!covered) {
            error = "cpu " + std::to_string(cpu) + " came online after the events were opened; nothing there is seen";
            return false;
        }
    }
    m_strOnline = text; // fewer CPUs: the others still cover everything
    return true;
}

bool CPerfTcpEvents::connectOf(const unsigned char* raw, size_t size, std::string& endpoint) const
{
    const Layout& l = m_layout;
    // Checks all the fields, including the address of the other family, before any is read, so the
    // reads below stay inside the raw data.
    for (const Field* f : {&l.oldstate, &l.newstate, &l.dport, &l.family, &l.protocol, &l.daddr, &l.daddrV6})
        if (f->offset + f->size > size)
            return false;
    // The same test as the kernel filter, needed because open() carries on when the filter is
    // refused.
    if (readUnsigned(raw + l.protocol.offset, l.protocol.size) != IPPROTO_TCP ||
        readUnsigned(raw + l.oldstate.offset, l.oldstate.size) != TCP_CLOSE ||
        readUnsigned(raw + l.newstate.offset, l.newstate.size) != TCP_SYN_SENT)
        return false;
    const unsigned port = unsigned(readUnsigned(raw + l.dport.offset, l.dport.size)); // host order
    const uint64_t family = readUnsigned(raw + l.family.offset, l.family.size);
    if (family == AF_INET)
        endpoint = CEndpointText::ipv4(raw + l.daddr.offset, port);
    else if (family == AF_INET6)
        endpoint = CEndpointText::ipv6(raw + l.daddrV6.offset, port);
    else
        return false;
    return true;
}

// Turns one record into at most one entry of m_pending, or adds to m_nLost. `record` must be
// contiguous, which drain() sees to. Records that are too short or of no interest are dropped
// silently.
void CPerfTcpEvents::take(const perf_event_header& header, const unsigned char* record)
{
    // Past the header: the record's fields, then (sample_id_all) pid, tid and the time.
    const unsigned char* body = record + sizeof header;
    const size_t size = header.size - sizeof header;
    uint32_t ids[4];
    uint64_t time = 0;
    Timed t;
    switch (header.type) {
    case PERF_RECORD_SAMPLE: {
        // pid, tid, time, raw size, raw data
        if (size < 20)
            return;
        std::memcpy(ids, body, 8);
        std::memcpy(&time, body + 8, 8);
        uint32_t rawSize;
        std::memcpy(&rawSize, body + 16, 4);
        // The raw size comes from the record itself, so it is checked against the record's length
        // before connectOf() relies on it.
        if (20 + size_t(rawSize) > size || !connectOf(body + 20, rawSize, t.event.endpoint))
            return;
        t.event.kind = Event::Connect;
        t.event.pid = ids[0]; // the connecting process: the change runs in its context
        break;
    }
    case PERF_RECORD_COMM: {
        // 8 bytes of pid and tid stand before the name and 16 bytes of pid, tid and time after it;
        // a shorter record has no room for a name.
        if (!(header.misc & PERF_RECORD_MISC_COMM_EXEC) || size < 8 + 16)
            return;
        std::memcpy(ids, body, 8);
        // The name's length varies, so the time is found from the end, where it is the last field
        // of the trailer.
        std::memcpy(&time, body + size - 8, 8);
        const char* comm = reinterpret_cast<const char*>(body + 8);
        t.event.kind = Event::Exec;
        t.event.pid = ids[0];
        // Stops at the first NUL, as the name is padded, and never runs into the trailer.
        t.event.comm.assign(comm, strnlen(comm, size - 8 - 16));
        break;
    }
    case PERF_RECORD_FORK:
    case PERF_RECORD_EXIT: {
        // pid, ppid, tid, ptid, time
        if (size < 24)
            return;
        std::memcpy(ids, body, 16);
        std::memcpy(&time, body + 16, 8);
        // ids holds pid, ppid, tid and ptid here. A process's first thread has a tid equal to its
        // pid; any other thread differs.
        if (ids[0] != ids[2])
            return; // a thread
        if (header.type == PERF_RECORD_FORK) {
            if (ids[0] == ids[1])
                return; // a thread of the same process
            t.event.kind = Event::Fork;
            t.event.parentPid = ids[1];
        } else {
            t.event.kind = Event::Exit;
        }
        t.event.pid = ids[0];
        break;
    }
    case PERF_RECORD_LOST: {
        if (m_bLostCounter)
            return; // counted from the event
        uint64_t n = 0;
        if (size >= 16)
            std::memcpy(&n, body + 8, 8);
        // A record that gives no count still counts as one, so the caller hears that something was
        // lost.
        m_nLost += (unsigned long)(n ? n : 1);
        return;
    }
    case PERF_RECORD_THROTTLE:
        // Samples are dropped without a count while throttled: count one at least.
        ++m_nLost;
        return;
    default:
        return;
    }
    t.time = time;
    // Breaks ties between equal time stamps in read(), keeping records in the order they were
    // drained.
    t.order = m_nOrder++;
    m_pending.push_back(std::move(t));
}

// Empties one ring up to the head seen at the start; what the kernel adds meanwhile waits for the
// next read. On a broken record the tail is not moved, and read() then closes everything.
bool CPerfTcpEvents::drain(Ring& ring, bool& halfFull, std::string& error)
{
    perf_event_mmap_page* meta = static_cast<perf_event_mmap_page*>(ring.base);
    const unsigned char* data = static_cast<const unsigned char*>(ring.base) + ring.dataOffset;
    // The acquire makes sure that the record bytes written before this head are visible here. The
    // tail needs no such load, as this side alone writes it.
    const uint64_t head = __atomic_load_n(&meta->data_head, __ATOMIC_ACQUIRE);
    uint64_t tail = meta->data_tail;
    // Head and tail are running byte counts, not offsets, so their difference is the fill. It is
    // taken before anything is consumed, as read() wants the level the ring had reached.
    halfFull = head - tail >= ring.dataSize / 2;
    while (tail < head) {
        // With 262144 bytes of data, a tail of 262200 is at offset 56.
        const size_t offset = size_t(tail % ring.dataSize);
        perf_event_header header;
        // Records are 8-byte aligned, so a header never wraps.
        std::memcpy(&header, data + offset, sizeof header);
        // A size of 0 would keep the loop on the same spot for good, and one beyond the head would
        // take in bytes not written yet.
        if (header.size < sizeof header || header.size > head - tail) {
            error = "the perf ring of cpu " + std::to_string(ring.cpu) + " holds a broken record";
            return false;
        }
        const unsigned char* record = data + offset;
        // The record runs past the end, so its two parts are joined in m_scratch. With 262144
        // bytes, a 112-byte record at offset 262104 has 40 bytes there and 72 at the start.
        if (offset + header.size > ring.dataSize) {
            m_scratch.resize(header.size);
            const size_t first = ring.dataSize - offset;
            std::memcpy(m_scratch.data(), data + offset, first);
            std::memcpy(m_scratch.data() + first, data, header.size - first);
            record = m_scratch.data();
        }
        // Counts each record drained, including those take() drops.
        ++m_nRecords;
        take(header, record);
        tail += header.size;
    }
    // Hands the space back to the kernel, which may overwrite it from here on. It must follow the
    // last take(), and the release keeps that order.
    __atomic_store_n(&meta->data_tail, tail, __ATOMIC_RELEASE);
    return true;
}

// Never waits. Events are appended to what the caller already has in `events`, while `lost` is set
// anew to the losses found since the last successful read.
bool CPerfTcpEvents::read(std::vector<Event>& events, unsigned long& lost, std::string& error)
{
    lost = 0;
    if (!m_bOpen) {
        error = m_strFailure.empty() ? std::string("the connect events are not open") : m_strFailure;
        return false;
    }
    // Makes a failure lasting: the reason is stored and the rings are closed. Messages are built
    // before the call, while errno and m_rings still hold what they name.
    const auto fail = [&](const std::string& why) {
        m_strFailure = why;
        error = why;
        closeAll();
        return false;
    };
    std::string why;
    if (!coversOnlineCpus(why))
        return fail(why);
    std::vector<pollfd> fds;
    fds.reserve(m_rings.size());
    // No events are asked for, since poll reports hang-up, error and an invalid descriptor
    // regardless.
    for (const Ring& r : m_rings)
        fds.push_back(pollfd{r.fd, 0, 0});
    if (::poll(fds.data(), nfds_t(fds.size()), 0) < 0)
        return fail(std::string("poll on the perf events: ") + std::strerror(errno));
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))
            return fail("the perf event of cpu " + std::to_string(m_rings[i].cpu) + " ended");
    }

    // Taken before the first ring is read, so a record at or before this time was at least 1 ms
    // old when reading began. At a clock of 5000000, a record stamped 4200000 waits and one
    // stamped 3900000 goes out.
    const uint64_t settled = monotonicNs() - kSettleNs;
    // Entries below this index are left from earlier reads and already in order.
    const size_t before = m_pending.size();
    for (Ring& r : m_rings) {
        bool full = false;
        if (!drain(r, full, why))
            return fail(why);
        // A loss leaves the ring full until this read, so a ring drained from under half full
        // lost nothing. Reading the count costs an interrupt on the ring's CPU (0.5 ms for 15
        // CPUs here, against 0.08 ms for a whole read without it).
        if (m_bLostCounter && full) {
            uint64_t counts[2]; // value, lost
            if (::read(r.fd, counts, sizeof counts) != ssize_t(sizeof counts))
                return fail("cannot read the loss count of the perf event of cpu " + std::to_string(r.cpu) + ": " +
                            std::strerror(errno));
            // The kernel's count runs on from the opening, so only the growth is added: 9 now
            // against 5 last time makes 4.
            m_nLost += (unsigned long)(counts[1] - r.lost);
            r.lost = counts[1];
        }
    }
    const auto byTime = [](const Timed& a, const Timed& b) {
        return a.time != b.time ? a.time < b.time : a.order < b.order;
    };
    // Sorts the new records alone and then merges them with the ordered remainder, instead of
    // sorting everything again.
    std::sort(m_pending.begin() + long(before), m_pending.end(), byTime);
    std::inplace_merge(m_pending.begin(), m_pending.begin() + long(before), m_pending.end(), byTime);
    size_t ready = 0;
    // The queue is in time order, so the first record that is too young ends the search; it and
    // all after it stay.
    while (ready < m_pending.size() && m_pending[ready].time <= settled)
        ++ready;
    for (size_t i = 0; i < ready; ++i)
        events.push_back(std::move(m_pending[i].event));
    m_pending.erase(m_pending.begin(), m_pending.begin() + long(ready));
    lost = m_nLost;
    m_nLost = 0;
    return true;
}

} // namespace os
