#include "os/windows/CWindowsProcessNetwork.h"

#include "os/CEndpointText.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <cstring>

namespace os {

std::unique_ptr<IProcessNetwork> IProcessNetwork::create()
{
    return std::unique_ptr<IProcessNetwork>(new CWindowsProcessNetwork());
}

// Nothing here reports connects as they happen; the monitor polls the tables.
std::unique_ptr<ITcpEventSource> ITcpEventSource::create()
{
    return nullptr;
}

namespace {

std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], n);
    return out;
}

std::string narrow(const wchar_t* text, int length)
{
    if (length <= 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
    return out;
}

std::string systemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out = n ? narrow(text, int(n)) : std::string();
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (!out.empty())
        out += ' ';
    return out + "(error " + std::to_string(code) + ")";
}

// Executable names compare without case on Windows.
bool sameName(const wchar_t* a, const std::wstring& b)
{
    return CompareStringOrdinal(a, -1, b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// An exited process stays openable while anyone holds a handle to it.
bool exited(HANDLE process)
{
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

class ProcessHandle
{
public:
    explicit ProcessHandle(unsigned long pid)
        : m_handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid)))
        , m_error(m_handle ? 0 : GetLastError())
    {
    }
    ~ProcessHandle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    HANDLE get() const { return m_handle; }
    // No process has the id (any more).
    bool noSuchProcess() const { return !m_handle && m_error == ERROR_INVALID_PARAMETER; }
    bool gone() const { return noSuchProcess() || (m_handle && exited(m_handle)); }

private:
    HANDLE m_handle;
    DWORD m_error;
};

bool connected(DWORD state)
{
    switch (state) {
    case MIB_TCP_STATE_SYN_SENT:
    case MIB_TCP_STATE_ESTAB:
    case MIB_TCP_STATE_FIN_WAIT1:
    case MIB_TCP_STATE_FIN_WAIT2:
    case MIB_TCP_STATE_CLOSE_WAIT:
    case MIB_TCP_STATE_CLOSING:
    case MIB_TCP_STATE_LAST_ACK:
        return true;
    default:
        return false;
    }
}

// The first poll learns the size. The table may grow between calls: retry with the size asked
// for, plus room for what arrives meanwhile and on later polls.
bool fetchTable(ULONG family, std::vector<unsigned char>& buffer, std::string& error)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = DWORD(buffer.size());
        const DWORD rc = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        if (rc == NO_ERROR)
            return true;
        if (rc != ERROR_INSUFFICIENT_BUFFER) {
            error = std::string("GetExtendedTcpTable (") + (family == AF_INET ? "IPv4" : "IPv6") +
                    "): " + systemMessage(rc);
            return false;
        }
        buffer.resize(std::max(size_t(size) + size / 4, buffer.size() + 4096));
    }
    error = std::string("GetExtendedTcpTable (") + (family == AF_INET ? "IPv4" : "IPv6") +
            "): the table kept growing past the buffer";
    return false;
}

// Ports sit in network order in the low 16 bits; the rest of the word is not defined.
unsigned portOf(DWORD raw)
{
    return ntohs(u_short(raw & 0xffff));
}

// A local end with IPv4 addresses as IPv4-mapped IPv6 ones, so listeners of both families
// compare with connections of both.
struct LocalEnd
{
    unsigned char addr[16];
    unsigned port;
};

LocalEnd localV4(DWORD addr, DWORD port)
{
    LocalEnd end = {};
    end.addr[10] = end.addr[11] = 0xff;
    std::memcpy(end.addr + 12, &addr, 4);
    end.port = portOf(port);
    return end;
}

LocalEnd localV6(const UCHAR* addr, DWORD port)
{
    LocalEnd end = {};
    std::memcpy(end.addr, addr, 16);
    end.port = portOf(port);
    return end;
}

// "::" and "0.0.0.0". A dual-stack "::" listener takes IPv4 peers too, so either wildcard
// covers both families: a process's own outbound port equal to its listener's is not seen.
bool unspecified(const unsigned char addr[16])
{
    static const unsigned char zero[16] = {};
    if (std::memcmp(addr, zero, 16) == 0)
        return true;
    return std::memcmp(addr, zero, 10) == 0 && addr[10] == 0xff && addr[11] == 0xff &&
           std::memcmp(addr + 12, zero, 4) == 0;
}

} // namespace

std::vector<unsigned long> CWindowsProcessNetwork::findProcesses(const std::string& name)
{
    std::vector<unsigned long> pids;
    if (name.empty())
        return pids;
    const std::wstring wanted = widen(name);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return pids;
    struct Found
    {
        unsigned long pid;
        bool timed;
        ULONGLONG created;
    };
    std::vector<Found> found;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (!sameName(entry.szExeFile, wanted))
            continue;
        Found f = {entry.th32ProcessID, false, 0};
        const ProcessHandle process(f.pid);
        if (process.gone())
            continue;
        FILETIME created, exitedAt, kernel, user;
        if (process.get() && GetProcessTimes(process.get(), &created, &exitedAt, &kernel, &user)) {
            f.timed = true;
            f.created = (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
        }
        found.push_back(f);
    }
    CloseHandle(snap);
    // A process whose start time cannot be read (a protected one) goes after those whose can.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.timed != b.timed)
            return a.timed;
        return a.timed && a.created < b.created;
    });
    pids.reserve(found.size());
    for (const Found& f : found)
        pids.push_back(f.pid);
    return pids;
}

long CWindowsProcessNetwork::findProcess(const std::string& name)
{
    const std::vector<unsigned long> pids = findProcesses(name);
    return pids.empty() ? -1 : long(pids.front());
}

ReadStatus CWindowsProcessNetwork::connections(unsigned long pid, std::vector<Connection>& connections,
                                               std::string& error, PollMethod& used)
{
    connections.clear();
    error.clear();
    // The machine's table is the only view of a process's sockets here, forced fast poll or not.
    used = PollMethod::Dump;
    // Held over the read, the handle keeps the id from passing to a new process meanwhile. A
    // process we may not open (a protected one) is still in the table, which anyone may read.
    const ProcessHandle process(pid);
    if (process.gone()) {
        error = "process " + std::to_string(pid) + " has exited";
        return ReadStatus::Gone;
    }
    if (!fetchTable(AF_INET, m_v4Table, error) || !fetchTable(AF_INET6, m_v6Table, error))
        return ReadStatus::Failed;
    // Ended during the read: its rows may be half gone already.
    if (process.gone()) {
        error = "process " + std::to_string(pid) + " has exited";
        return ReadStatus::Gone;
    }
    tableConnections(pid, m_v4Table.data(), m_v6Table.data(), connections);
    return ReadStatus::Ok;
}

void CWindowsProcessNetwork::tableConnections(unsigned long pid, const void* v4Table, const void* v6Table,
                                              std::vector<Connection>& connections)
{
    connections.clear();
    std::vector<LocalEnd> listeners;
    std::vector<LocalEnd> locals; // the local end of each of `connections`
    if (v4Table) {
        const MIB_TCPTABLE_OWNER_PID* table = static_cast<const MIB_TCPTABLE_OWNER_PID*>(v4Table);
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            if (row.dwOwningPid != pid)
                continue;
            if (row.dwState == MIB_TCP_STATE_LISTEN) {
                listeners.push_back(localV4(row.dwLocalAddr, row.dwLocalPort));
            } else if (connected(row.dwState)) {
                Connection c;
                c.pid = pid;
                c.endpoint = CEndpointText::ipv4(reinterpret_cast<const unsigned char*>(&row.dwRemoteAddr),
                                                 portOf(row.dwRemotePort));
                connections.push_back(std::move(c));
                locals.push_back(localV4(row.dwLocalAddr, row.dwLocalPort));
            }
        }
    }
    if (v6Table) {
        const MIB_TCP6TABLE_OWNER_PID* table = static_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6Table);
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            if (row.dwOwningPid != pid)
                continue;
            if (row.dwState == MIB_TCP_STATE_LISTEN) {
                listeners.push_back(localV6(row.ucLocalAddr, row.dwLocalPort));
            } else if (connected(row.dwState)) {
                Connection c;
                c.pid = pid;
                c.endpoint = CEndpointText::ipv6(row.ucRemoteAddr, portOf(row.dwRemotePort));
                connections.push_back(std::move(c));
                locals.push_back(localV6(row.ucLocalAddr, row.dwLocalPort));
            }
        }
    }
    for (size_t i = 0; i < connections.size(); ++i) {
        for (const LocalEnd& l : listeners) {
            if (l.port == locals[i].port && (unspecified(l.addr) || std::memcmp(l.addr, locals[i].addr, 16) == 0)) {
                connections[i].inbound = true;
                connections[i].localPort = l.port;
                break;
            }
        }
    }
}

std::string CWindowsProcessNetwork::executablePath(unsigned long pid)
{
    const ProcessHandle process(pid);
    if (!process.get())
        return std::string();
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = DWORD(path.size());
        if (QueryFullProcessImageNameW(process.get(), 0, &path[0], &size))
            return narrow(path.data(), int(size));
        // Paths are at most 32 767 characters long.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768)
            return std::string();
        path.resize(std::min<size_t>(path.size() * 4, 32768));
    }
}

} // namespace os
