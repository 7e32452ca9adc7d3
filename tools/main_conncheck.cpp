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

// Turns the command line into settings for a utils::IPAndFileChecker, lets it run for the chosen
// time, and turns its callbacks into output lines and an exit code. Endpoints go to standard
// output, while problems and verbose notes go to standard error, so the list can be piped on its
// own. The callbacks share one mutex and a flag that records any gap in the watch; main reads that
// flag only after stopping the check. The help text takes its stream as a parameter because --help
// is a normal result and a bad argument is not.
void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: itsm-conncheck --process NAME [--allow ADDR:PORT ...] [--seconds N] [--verbose]\n"
                 "Watches the TCP connections of every running process named NAME (its executable name),\n"
                 "following a process that starts again, and prints each connection that no --allow names,\n"
                 "once, one a line: an outbound one as its remote endpoint, an inbound one as\n"
                 "\"入站 PEER -> 本机端口 PORT\" (allowed by PEER:PORT). Watches for N seconds (default 5;\n"
                 "0 looks once). What keeps it from seeing (a process it may not read, an exit, lost\n"
                 "events) is printed as a line starting \"cannot watch:\" or \"note:\" on standard error.\n"
                 "--verbose also prints, on standard error, how it watches and each process it watches.\n"
                 "Exits 0 when it saw everything, 1 when the process is not running, 3 when it could not\n"
                 "watch everything. IPv6 endpoints are printed as [ADDR]:PORT and may be allowed in that\n"
                 "form or as ADDR:PORT.\n");
}

} // namespace

// Besides the exit codes in the help text, 2 stands for arguments that cannot be used.
int main(int argc, char** argv)
{
    std::string process;
    std::set<std::string> allowed;
    long seconds = 5;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--process" && hasValue) {
            process = argv[++i];
        } else if (arg == "--allow" && hasValue) {
            allowed.insert(argv[++i]);
        } else if (arg == "--seconds" && hasValue) {
            char* end = nullptr;
            seconds = std::strtol(argv[++i], &end, 10);
            // Anything left after the digits, as in "5s", is refused, and so is a negative time.
            if (*end || seconds < 0) {
                usage(stderr);
                return 2;
            }
        } else if (arg == "--verbose" || arg == "-v") {
            verbose = true;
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

    // Looked up before the checker is built, so a process that is not running gives exit code 1
    // and no watch starts.
    const long pid = utils::getProcessID(process);
    if (pid == -1) {
        std::fprintf(stderr, "itsm-conncheck: process %s is not running\n", process.c_str());
        return 1;
    }

    // Declared before checker, as is blind, because the callbacks hold references to both: locals
    // are destroyed in reverse order, so these outlive the checker.
    std::mutex outMutex;
    bool blind = false;
    utils::IPAndFileChecker checker((unsigned long)pid);
    checker.setProcessName(process);
    checker.registerIPMoinitorCallback([&outMutex](std::string endpoint) {
        std::lock_guard<std::mutex> lock(outMutex);
        std::printf("%s\n", endpoint.c_str());
        // Flushed line by line, so a reader on a pipe sees each endpoint at once.
        std::fflush(stdout);
    });
    checker.registerProblemCallback([&](const utils::IPAndFileChecker::Problem& p) {
        typedef utils::IPAndFileChecker::Problem Problem;
        std::lock_guard<std::mutex> lock(outMutex);
        switch (p.kind) {
        case Problem::CannotRead:
            std::fprintf(stderr, "cannot watch: the connections of pid %lu cannot be read: %s\n", p.pid, p.detail.c_str());
            break;
        case Problem::Exited:
            std::fprintf(stderr, "cannot watch: pid %lu exited; looking for %s again\n", p.pid, process.c_str());
            break;
        case Problem::Followed:
            std::fprintf(stderr, "note: watching the new process %lu\n", p.pid);
            break;
        case Problem::EventsLost:
            std::fprintf(stderr, "cannot watch: the kernel dropped %s connect events\n", p.detail.c_str());
            break;
        case Problem::EventsFailed:
            std::fprintf(stderr, "cannot watch: the connect events stopped (%s); polling goes on\n", p.detail.c_str());
            break;
        }
        // Every kind but Followed means something may have been missed. An exit followed by a
        // successful restart therefore still ends with code 3.
        if (p.kind != Problem::Followed)
            blind = true;
    });
    if (verbose) {
        checker.registerWatchCallback([&](const utils::IPAndFileChecker::Watched& w) {
            std::lock_guard<std::mutex> lock(outMutex);
            std::fprintf(stderr, "watching pid %lu: %s\n", w.pid, w.path.empty() ? "(executable not readable)" : w.path.c_str());
        });
    }
    // The settings and callbacks are all in place before startIPCheck(true), so the first look
    // already uses them.
    checker.setIPCheckInterval(800);
    checker.setIPWhitelist(allowed);
    checker.startIPCheck(true);
    // Taken from the steady clock, so a change of the system time neither shortens nor stretches
    // the watch.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // At least one full look, however short the watch.
    bool told = false;
    // With --seconds 0 the deadline has already passed, so the loop runs only until pollCount
    // leaves zero.
    while (checker.pollCount() == 0 || std::chrono::steady_clock::now() < until) {
        // The method is asked for only after a first poll has been counted, and told keeps it to
        // one line.
        if (verbose && !told && checker.pollCount() > 0) {
            std::lock_guard<std::mutex> lock(outMutex);
            std::fprintf(stderr, "watching by %s\n", checker.watchMethod().c_str());
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The loop can end before its body prints this: with --seconds 0 it stops as soon as the first
    // poll is counted.
    if (verbose && !told)
        std::fprintf(stderr, "watching by %s\n", checker.watchMethod().c_str());
    checker.startIPCheck(false); // joined: `blind` is ours to read
    return blind ? 3 : 0;
}
