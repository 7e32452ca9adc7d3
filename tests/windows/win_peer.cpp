// Windows test program for the probe: listens on a loopback port, connects to it, sends a byte,
// prints "port N" and holds the connection until the given number of seconds has passed.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (listener == INVALID_SOCKET || bind(listener, (sockaddr*)&addr, sizeof addr) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, (sockaddr*)&addr, &len) != 0) {
        std::fprintf(stderr, "win_peer: cannot listen\n");
        return 1;
    }
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (client == INVALID_SOCKET || connect(client, (sockaddr*)&addr, sizeof addr) != 0) {
        std::fprintf(stderr, "win_peer: cannot connect\n");
        return 1;
    }
    SOCKET accepted = accept(listener, nullptr, nullptr);
    // A socket shows its owner only once it has done I/O.
    char byte = 'x';
    send(client, &byte, 1, 0);
    recv(accepted, &byte, 1, 0);
    std::printf("port %u\n", unsigned(ntohs(addr.sin_port)));
    std::fflush(stdout);
    Sleep(DWORD(seconds) * 1000);
    closesocket(accepted);
    closesocket(client);
    closesocket(listener);
    WSACleanup();
    return 0;
}
