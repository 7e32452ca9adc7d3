#include "os/windows/CWindowsProcessNetwork.h"

#include "os/CEndpointText.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>
// clang-format on

#include <cwchar>
#include <cwctype>
#include <vector>

namespace os {

std::unique_ptr<IProcessNetwork> IProcessNetwork::create()
{
    return std::unique_ptr<IProcessNetwork>(new CWindowsProcessNetwork());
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

// Executable names compare without case on Windows.
bool sameName(const wchar_t* a, const std::wstring& b)
{
    return CompareStringOrdinal(a, -1, b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

bool creationTime(DWORD pid, ULONGLONG& time)
{
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h)
        return false;
    FILETIME created, exited, kernel, user;
    const bool ok = GetProcessTimes(h, &created, &exited, &kernel, &user) != 0;
    CloseHandle(h);
    if (ok)
        time = (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return ok;
}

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

// The table grows between the size query and the fetch: retry with the size asked for.
bool ownerTable(ULONG family, std::vector<unsigned char>& buffer)
{
    DWORD size = buffer.empty() ? 16384 : DWORD(buffer.size());
    for (int attempt = 0; attempt < 8; ++attempt) {
        buffer.resize(size);
        const DWORD rc = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (rc == NO_ERROR)
            return true;
        if (rc != ERROR_INSUFFICIENT_BUFFER)
            return false;
        size += 4096;
    }
    return false;
}

unsigned portOf(DWORD raw)
{
    return ntohs(u_short(raw & 0xffff));
}

} // namespace

long CWindowsProcessNetwork::findProcess(const std::string& name)
{
    if (name.empty())
        return -1;
    const std::wstring wanted = widen(name);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    long best = -1;
    ULONGLONG bestTime = 0;
    bool bestTimed = false;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (!sameName(entry.szExeFile, wanted))
            continue;
        ULONGLONG created = 0;
        const bool timed = creationTime(entry.th32ProcessID, created);
        // A process whose start time cannot be read counts only when none can.
        if (best == -1 || (timed && (!bestTimed || created < bestTime))) {
            best = long(entry.th32ProcessID);
            bestTime = created;
            bestTimed = timed;
        }
    }
    CloseHandle(snap);
    return best;
}

bool CWindowsProcessNetwork::remoteEndpoints(unsigned long pid, std::vector<std::string>& endpoints)
{
    endpoints.clear();
    std::vector<unsigned char> buffer;
    bool any = false;
    if (ownerTable(AF_INET, buffer)) {
        any = true;
        const MIB_TCPTABLE_OWNER_PID* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            if (row.dwOwningPid != pid || !connected(row.dwState))
                continue;
            endpoints.push_back(
                CEndpointText::ipv4(reinterpret_cast<const unsigned char*>(&row.dwRemoteAddr), portOf(row.dwRemotePort)));
        }
    }
    if (ownerTable(AF_INET6, buffer)) {
        any = true;
        const MIB_TCP6TABLE_OWNER_PID* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            if (row.dwOwningPid != pid || !connected(row.dwState))
                continue;
            endpoints.push_back(CEndpointText::ipv6(row.ucRemoteAddr, portOf(row.dwRemotePort)));
        }
    }
    return any;
}

} // namespace os
