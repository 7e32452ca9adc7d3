// Checks a running process's TCP connections against allowed endpoints from the command line.

#include "utils/IPAndFileChecker.h"
#include "utils/ProcessID.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

// The stream is a parameter because requested help goes to stdout and a mistake in the arguments
// to stderr.
void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: itsm-conncheck --process NAME [--allow ADDR:PORT ...] [--seconds N]\n"
                 "Watches the TCP connections of the running process NAME (its executable name) and prints\n"
                 "each remote endpoint that no --allow names, once, one a line. Watches for N seconds\n"
                 "(default 5; 0 looks once) and exits 0; exits 1 when the process is not running.\n"
                 "IPv6 endpoints are printed as [ADDR]:PORT and may be allowed in that form or as ADDR:PORT.\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::string process;
    std::set<std::string> allowed;
    long seconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // An option without its value falls to the last branch and exits with 2. A repeated
        // --process keeps the last name, while --allow collects them all.
        if (arg == "--process" && hasValue) {
            process = argv[++i];
        } else if (arg == "--allow" && hasValue) {
            allowed.insert(argv[++i]);
        } else if (arg == "--seconds" && hasValue) {
            char* end = nullptr;
            seconds = std::strtol(argv[++i], &end, 10);
            // Text left after the number, as in "5s", is refused and not cut down to 5.
            if (*end || seconds < 0) {
                usage(stderr);
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (process.empty()) {
        usage(stderr);
        return 2;
    }

    // Looked up once: a process that restarts during the watch gets a new id and is not followed.
    const long pid = utils::getProcessID(process);
    if (pid == -1) {
        std::fprintf(stderr, "itsm-conncheck: process %s is not running\n", process.c_str());
        return 1;
    }

    // Declared before checker and so destroyed after it, since the callback holds a reference to
    // it.
    std::mutex outMutex;
    utils::IPAndFileChecker checker((unsigned long)pid);
    checker.registerIPMoinitorCallback([&outMutex](std::string endpoint) {
        std::lock_guard<std::mutex> lock(outMutex);
        std::printf("%s\n", endpoint.c_str());
        // Lets a reader on a pipe see each endpoint at once.
        std::fflush(stdout);
    });
    // Callback, interval and allowed endpoints are all set before the start, so the first look
    // already uses them.
    checker.setIPCheckInterval(800);
    checker.setIPWhitelist(allowed);
    checker.startIPCheck(true);
    // steady_clock ignores changes to the system time. With 0 seconds the deadline passes at once,
    // and the loop waits only for the first poll.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // At least one full look, however short the watch.
    while (checker.pollCount() == 0 || std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    checker.startIPCheck(false);
    // Endpoints that were printed do not change the exit code.
    return 0;
}
