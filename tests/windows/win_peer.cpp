// Windows test program for the probe. `WinPeer.exe SECONDS` connects to itself over loopback
// IPv4 and IPv6 (a listener, a client and the accepted end, each pair having sent both ways),
// starts a copy of itself that lives on and two that exit at once (a handle to the first of
// those is kept, the second's is closed), prints one line
//   ready port=P client=C port6=P6 client6=C6 pid=PID child=PID exited=PID reaped=PID
// (port6=0 where IPv6 loopback is missing) and holds it all for SECONDS.
// `WinPeer.exe hold SECONDS` only sleeps; `WinPeer.exe exit` ends at once.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Pair
{
    SOCKET listener = INVALID_SOCKET;
    SOCKET client = INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;
    unsigned port = 0;
    unsigned clientPort = 0;
};

unsigned portOf(SOCKET s)
{
    sockaddr_storage addr = {};
    int len = sizeof addr;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// A socket shows its owner only once it has done I/O, so each end sends and receives.
bool connectPair(int family, Pair& pair)
{
    sockaddr_storage addr = {};
    int len = 0;
    if (family == AF_INET) {
        sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    } else {
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    }
    pair.listener = socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (pair.listener == INVALID_SOCKET || bind(pair.listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(pair.listener, 4) != 0 || getsockname(pair.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    pair.client = socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (pair.client == INVALID_SOCKET || connect(pair.client, reinterpret_cast<sockaddr*>(&addr), len) != 0)
        return false;
    pair.accepted = accept(pair.listener, nullptr, nullptr);
    if (pair.accepted == INVALID_SOCKET)
        return false;
    char byte = 'x';
    if (send(pair.client, &byte, 1, 0) != 1 || recv(pair.accepted, &byte, 1, 0) != 1 ||
        send(pair.accepted, &byte, 1, 0) != 1 || recv(pair.client, &byte, 1, 0) != 1)
        return false;
    pair.port = portOf(pair.listener);
    pair.clientPort = portOf(pair.client);
    return pair.port != 0 && pair.clientPort != 0;
}

void closePair(Pair& pair)
{
    for (SOCKET s : {pair.accepted, pair.client, pair.listener})
        if (s != INVALID_SOCKET)
            closesocket(s);
}

bool startCopy(const std::wstring& arguments, PROCESS_INFORMATION& info)
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n == MAX_PATH)
        return false;
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    return true;
}

bool startAndWait(PROCESS_INFORMATION& info)
{
    if (!startCopy(L"exit", info))
        return false;
    return WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "exit") == 0)
        return 0;
    if (argc > 2 && std::strcmp(argv[1], "hold") == 0) {
        Sleep(DWORD(std::atoi(argv[2])) * 1000);
        return 0;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;
    Pair v4, v6;
    if (!connectPair(AF_INET, v4)) {
        std::fprintf(stderr, "win_peer: no IPv4 loopback connection (error %d)\n", WSAGetLastError());
        return 1;
    }
    if (!connectPair(AF_INET6, v6)) {
        std::fprintf(stderr, "win_peer: no IPv6 loopback connection (error %d)\n", WSAGetLastError());
        v6.port = v6.clientPort = 0;
    }

    PROCESS_INFORMATION child = {}, exited = {}, reaped = {};
    if (!startCopy(L"hold " + std::to_wstring(seconds), child) || !startAndWait(exited) || !startAndWait(reaped)) {
        std::fprintf(stderr, "win_peer: cannot run copies of itself (error %lu)\n", GetLastError());
        return 1;
    }
    // Without a handle left, the id names no process any more.
    CloseHandle(reaped.hProcess);

    std::printf("ready port=%u client=%u port6=%u client6=%u pid=%lu child=%lu exited=%lu reaped=%lu\n", v4.port,
                v4.clientPort, v6.port, v6.clientPort, GetCurrentProcessId(), child.dwProcessId,
                exited.dwProcessId, reaped.dwProcessId);
    std::fflush(stdout);
    Sleep(DWORD(seconds) * 1000);

    TerminateProcess(child.hProcess, 0);
    CloseHandle(child.hProcess);
    CloseHandle(exited.hProcess);
    closePair(v6);
    closePair(v4);
    WSACleanup();
    return 0;
}
