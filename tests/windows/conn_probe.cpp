// Windows probe of the connection monitor's operating-system layer: finds a process by its
// executable name and lists its TCP connections; with an expected endpoint, fails unless
// that connection is listed as the process's own.

#include "os/IProcessNetwork.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: conn_probe NAME [EXPECTED_ENDPOINT]\n");
        return 2;
    }
    std::unique_ptr<os::IProcessNetwork> net = os::IProcessNetwork::create();
    const long pid = net->findProcess(argv[1]);
    if (pid == -1) {
        std::fprintf(stderr, "conn_probe: no process named %s\n", argv[1]);
        return 1;
    }
    std::printf("process %s: pid %ld\n", argv[1], pid);
    // The name lookup is case-insensitive here, as on Windows itself.
    std::string upper = argv[1];
    for (char& c : upper)
        c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (net->findProcess(upper) != pid) {
        std::fprintf(stderr, "conn_probe: %s not found as %s\n", argv[1], upper.c_str());
        return 1;
    }
    std::vector<std::string> endpoints;
    if (!net->remoteEndpoints((unsigned long)pid, endpoints)) {
        std::fprintf(stderr, "conn_probe: cannot read the connection tables\n");
        return 1;
    }
    bool found = argc < 3;
    for (const std::string& e : endpoints) {
        std::printf("connection %s\n", e.c_str());
        if (argc >= 3 && e == argv[2])
            found = true;
    }
    if (!found) {
        std::fprintf(stderr, "conn_probe: %s is not among the connections of %s\n", argv[2], argv[1]);
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
