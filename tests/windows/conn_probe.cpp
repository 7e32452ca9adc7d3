// Windows probe of the connection monitor's operating-system layer.
//   conn_probe NAME                lists the processes of that name and their connections
//   conn_probe NAME key=value...   checks them against what WinPeer.exe printed on its "ready" line
// Either way it first checks the reading of owner table rows on made-up tables.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include "os/IProcessNetwork.h"
#include "os/windows/CWindowsProcessNetwork.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Raised by fail() and turned into the exit code by main(). In listing mode a failure in the table
// checks also prevents the listing.
int g_failures = 0;

// Reports and counts a failure but does not stop, so one run shows all of them. A caller that
// cannot go on after a failure has to return by itself.
void fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "conn_probe: FAIL: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    ++g_failures;
}

std::string describe(const os::Connection& c)
{
    return c.endpoint + (c.inbound ? " in " + std::to_string(c.localPort) : std::string(" out"));
}

// --- Made-up tables ---------------------------------------------------------------------------

const DWORD kOurs = 100;
// Any id other than kOurs would do; the checks depend only on whether a row's owner is the process
// asked for.
const DWORD kOther = 200;

// One line of a made-up table, for either address family. Ports are in host order here and are
// converted by rawPort(). Listeners have the wildcard address and port 0 as their remote end.
struct Row
{
    DWORD state;
    const char* local; // an address with a ':' is an IPv6 row
    unsigned localPort;
    const char* remote;
    unsigned remotePort;
    DWORD pid;
};

// The expected strings may stand in any order, because both sides are sorted before they are
// compared.
struct TableCase
{
    const char* what;
    std::vector<Row> rows;
    std::vector<std::string> expected; // as describe() writes them
};

// Ports in network order in the low half of the word, junk in the high half as the API allows.
DWORD rawPort(unsigned port)
{
    // Port 443 is 0x01bb, which htons() turns into 0xbb01 on Windows, so the word becomes
    // 0xbeefbb01. Code that reads the whole word instead of its low 16 bits gets a wrong port and
    // fails the table cases.
    return 0xbeef0000u | htons(u_short(port));
}

// Sorts the rows into one IPv4 and one IPv6 table, laid out as GetExtendedTcpTable() returns them.
// Both are filled in even when a case has no rows for one of them: such a table is a valid one
// with zero entries.
void buildTables(const std::vector<Row>& rows, std::vector<unsigned char>& v4, std::vector<unsigned char>& v6)
{
    std::vector<MIB_TCPROW_OWNER_PID> rows4;
    std::vector<MIB_TCP6ROW_OWNER_PID> rows6;
    for (const Row& r : rows) {
        // The local address alone decides the family, so the remote address of the row must be of
        // the same one.
        if (std::strchr(r.local, ':')) {
            MIB_TCP6ROW_OWNER_PID row = {};
            inet_pton(AF_INET6, r.local, row.ucLocalAddr);
            inet_pton(AF_INET6, r.remote, row.ucRemoteAddr);
            row.dwLocalPort = rawPort(r.localPort);
            row.dwRemotePort = rawPort(r.remotePort);
            row.dwState = r.state;
            row.dwOwningPid = r.pid;
            rows6.push_back(row);
        } else {
            MIB_TCPROW_OWNER_PID row = {};
            inet_pton(AF_INET, r.local, &row.dwLocalAddr);
            inet_pton(AF_INET, r.remote, &row.dwRemoteAddr);
            row.dwLocalPort = rawPort(r.localPort);
            row.dwRemotePort = rawPort(r.remotePort);
            row.dwState = r.state;
            row.dwOwningPid = r.pid;
            rows4.push_back(row);
        }
    }
    // The table type already contains one row, so the buffer has room for one more than needed:
    // two rows get space for three. With no rows there is still a complete header to write the
    // count into.
    v4.assign(sizeof(MIB_TCPTABLE_OWNER_PID) + rows4.size() * sizeof(MIB_TCPROW_OWNER_PID), 0);
    MIB_TCPTABLE_OWNER_PID* t4 = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(v4.data());
    t4->dwNumEntries = DWORD(rows4.size());
    // Writes past the declared length of the array, which is just 1; the rows land in the space
    // allocated behind the structure.
    std::copy(rows4.begin(), rows4.end(), t4->table);
    v6.assign(sizeof(MIB_TCP6TABLE_OWNER_PID) + rows6.size() * sizeof(MIB_TCP6ROW_OWNER_PID), 0);
    MIB_TCP6TABLE_OWNER_PID* t6 = reinterpret_cast<MIB_TCP6TABLE_OWNER_PID*>(v6.data());
    t6->dwNumEntries = DWORD(rows6.size());
    std::copy(rows6.begin(), rows6.end(), t6->table);
}

// Passes each made-up table pair to tableConnections() and compares the result with the expected
// list. It needs no live process, so the rules can be checked on cases that a real machine seldom
// shows together.
void checkTables()
{
    const DWORD L = MIB_TCP_STATE_LISTEN, E = MIB_TCP_STATE_ESTAB;
    // A connection is inbound when kOurs also listens on its local port, at the same address or a
    // wildcard; a listener of kOther leaves it outbound. An IPv4 connection can belong to a "::"
    // listener, and IPv4-mapped IPv6 addresses match IPv4 listeners and are written as plain IPv4.
    // In the states case the remote ports 1 to 10 tell the states apart: 2 and 4 to 8 are
    // expected, while closed, SYN received, time wait and deleted TCB are left out.
    const std::vector<TableCase> cases = {
        {"outbound IPv4 and IPv6",
         {{E, "10.0.0.1", 50000, "1.2.3.4", 443, kOurs}, {E, "2001:db8::1", 50001, "2001:db8::2", 443, kOurs}},
         {"1.2.3.4:443 out", "[2001:db8::2]:443 out"}},
        {"rows of other processes, and rows with no known owner",
         {{E, "10.0.0.1", 50000, "1.2.3.4", 443, kOther}, {E, "::1", 50001, "::1", 443, 0}},
         {}},
        {"connected states only",
         {{L, "0.0.0.0", 9000, "0.0.0.0", 0, kOurs},
          {MIB_TCP_STATE_CLOSED, "10.0.0.1", 50001, "1.2.3.4", 1, kOurs},
          {MIB_TCP_STATE_SYN_SENT, "10.0.0.1", 50002, "1.2.3.4", 2, kOurs},
          {MIB_TCP_STATE_SYN_RCVD, "10.0.0.1", 50003, "1.2.3.4", 3, kOurs},
          {MIB_TCP_STATE_FIN_WAIT1, "10.0.0.1", 50004, "1.2.3.4", 4, kOurs},
          {MIB_TCP_STATE_FIN_WAIT2, "10.0.0.1", 50005, "1.2.3.4", 5, kOurs},
          {MIB_TCP_STATE_CLOSE_WAIT, "10.0.0.1", 50006, "1.2.3.4", 6, kOurs},
          {MIB_TCP_STATE_CLOSING, "10.0.0.1", 50007, "1.2.3.4", 7, kOurs},
          {MIB_TCP_STATE_LAST_ACK, "10.0.0.1", 50008, "1.2.3.4", 8, kOurs},
          {MIB_TCP_STATE_TIME_WAIT, "10.0.0.1", 50009, "1.2.3.4", 9, kOurs},
          {MIB_TCP_STATE_DELETE_TCB, "10.0.0.1", 50010, "1.2.3.4", 10, kOurs}},
         {"1.2.3.4:2 out", "1.2.3.4:4 out", "1.2.3.4:5 out", "1.2.3.4:6 out", "1.2.3.4:7 out", "1.2.3.4:8 out"}},
        {"inbound on a wildcard listener",
         {{L, "0.0.0.0", 8000, "0.0.0.0", 0, kOurs},
          {E, "10.0.0.1", 8000, "5.6.7.8", 40000, kOurs},
          {L, "::", 8001, "::", 0, kOurs},
          {E, "2001:db8::1", 8001, "2001:db8::2", 40001, kOurs}},
         {"5.6.7.8:40000 in 8000", "[2001:db8::2]:40001 in 8001"}},
        {"a listener of another process",
         {{L, "0.0.0.0", 8000, "0.0.0.0", 0, kOther}, {E, "10.0.0.1", 8000, "5.6.7.8", 40000, kOurs}},
         {"5.6.7.8:40000 out"}},
        {"a listener on one address",
         {{L, "127.0.0.1", 8002, "0.0.0.0", 0, kOurs},
          {E, "127.0.0.1", 8002, "127.0.0.1", 40002, kOurs},
          {E, "10.0.0.1", 8002, "9.9.9.9", 53, kOurs}},
         {"127.0.0.1:40002 in 8002", "9.9.9.9:53 out"}},
        {"listeners and connections of different families",
         {{L, "::", 8003, "::", 0, kOurs},
          {E, "127.0.0.1", 8003, "127.0.0.1", 40003, kOurs},
          {L, "0.0.0.0", 8004, "0.0.0.0", 0, kOurs},
          {E, "::ffff:10.0.0.1", 8004, "::ffff:9.8.7.6", 40004, kOurs},
          {L, "127.0.0.1", 8005, "0.0.0.0", 0, kOurs},
          {E, "::ffff:127.0.0.1", 8005, "::ffff:127.0.0.1", 40005, kOurs}},
         {"127.0.0.1:40003 in 8003", "9.8.7.6:40004 in 8004", "127.0.0.1:40005 in 8005"}},
        {"the far end on a port we listen on is outbound",
         {{L, "0.0.0.0", 8006, "0.0.0.0", 0, kOurs}, {E, "10.0.0.1", 50011, "1.2.3.4", 8006, kOurs}},
         {"1.2.3.4:8006 out"}},
    };
    for (const TableCase& c : cases) {
        std::vector<unsigned char> v4, v6;
        buildTables(c.rows, v4, v6);
        std::vector<os::Connection> found;
        os::CWindowsProcessNetwork::tableConnections(kOurs, v4.data(), v6.data(), found);
        std::vector<std::string> got;
        for (const os::Connection& f : found) {
            got.push_back(describe(f));
            // describe() leaves the pid out, so a wrong owner would not show in the comparison of
            // strings.
            if (f.pid != kOurs)
                fail("tables, %s: %s has pid %lu", c.what, f.endpoint.c_str(), f.pid);
        }
        std::vector<std::string> expected = c.expected;
        // The order of the result is not part of the check. Duplicates are, because the whole
        // lists are compared: a row reported twice fails the case.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        if (got != expected) {
            std::string g, e;
            for (const std::string& s : got)
                g += "\n    " + s;
            for (const std::string& s : expected)
                e += "\n    " + s;
            fail("tables, %s: got%s\n  expected%s", c.what, g.c_str(), e.c_str());
        }
    }
    std::printf("owner table rows: %zu cases checked\n", cases.size());
}

// --- The live process -------------------------------------------------------------------------

// Owner the machine's table gives the loopback row localPort -> remotePort in `state`; -1 when
// there is no such row, -2 when the table cannot be read.
long tableOwner(ULONG family, unsigned localPort, unsigned remotePort, DWORD state)
{
    std::vector<unsigned char> buffer(1 << 16);
    DWORD size = 0;
    // Starts as the "too small" code so that the loop is entered. If four attempts are not enough
    // it keeps that value, and the function returns -2.
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        // Set anew for each attempt, because the call overwrites it with the size it needs.
        size = DWORD(buffer.size());
        rc = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        // Twice the reported need, since connections may be added before the next call: a need of
        // 100000 bytes gives a buffer of 200000.
        if (rc == ERROR_INSUFFICIENT_BUFFER)
            buffer.resize(size * 2);
    }
    if (rc != NO_ERROR)
        return -2;
    // Only the low 16 bits hold the port, in network order; the upper half is masked off because
    // it may contain anything.
    auto port = [](DWORD raw) { return unsigned(ntohs(u_short(raw & 0xffff))); };
    if (family == AF_INET) {
        const MIB_TCPTABLE_OWNER_PID* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        // A listening row has no far end, so its remote port is ignored and callers pass 0 for it.
        // An owner of 0 is returned as it is, and so differs from the -1 for a row that does not
        // exist.
        for (DWORD i = 0; i < t->dwNumEntries; ++i)
            if (t->table[i].dwState == state && port(t->table[i].dwLocalPort) == localPort &&
                (state == MIB_TCP_STATE_LISTEN || port(t->table[i].dwRemotePort) == remotePort))
                return long(t->table[i].dwOwningPid);
    } else {
        const MIB_TCP6TABLE_OWNER_PID* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i)
            if (t->table[i].dwState == state && port(t->table[i].dwLocalPort) == localPort &&
                (state == MIB_TCP_STATE_LISTEN || port(t->table[i].dwRemotePort) == remotePort))
                return long(t->table[i].dwOwningPid);
    }
    return -1;
}

// Compares the text exactly, so the endpoint must be written as the monitor writes it, with
// brackets for IPv6. The pointer refers to an element of the list and is good only until the list
// is changed or refilled.
const os::Connection* findEndpoint(const std::vector<os::Connection>& list, const std::string& endpoint)
{
    for (const os::Connection& c : list)
        if (c.endpoint == endpoint)
            return &c;
    return nullptr;
}

// One of the peer's self-connections. Only rows the machine's table gives to the peer can be
// asked of the monitor: under Wine listening and accepted sockets, and all IPv6 ones, have no owner.
void checkPair(const char* family, ULONG af, const std::string& loopback, unsigned port, unsigned client,
               unsigned long peer, const std::vector<os::Connection>& list, bool ownerRequired)
{
    // Both ends of the connection belong to the peer, so the table has it twice: once from client
    // to port, the outbound end, and once from port to client, the accepted end. The listening
    // socket is a third row, and each of the three may have a different owner.
    const long outOwner = tableOwner(af, client, port, MIB_TCP_STATE_ESTAB);
    const long inOwner = tableOwner(af, port, client, MIB_TCP_STATE_ESTAB);
    const long listenOwner = tableOwner(af, port, 0, MIB_TCP_STATE_LISTEN);
    // Negative values mean that a row or the whole table is missing, which is a failure. A pid of
    // 0 is not negative and goes on to the branches below, which decide whether the check can be
    // made at all.
    if (outOwner < 0 || inOwner < 0 || listenOwner < 0) {
        fail("%s: the machine's table %s the peer's sockets", family,
             std::min({outOwner, inOwner, listenOwner}) == -2 ? "cannot be read for" : "lacks one of");
        return;
    }
    // Seen from the client end the remote address is the server port, and seen from the accepted
    // end it is the client port. These two strings are therefore what the list must contain.
    const std::string server = loopback + ":" + std::to_string(port);
    const std::string accepted = loopback + ":" + std::to_string(client);
    if (outOwner == long(peer)) {
        const os::Connection* c = findEndpoint(list, server);
        if (!c || c->inbound)
            fail("%s: the connection to %s %s", family, server.c_str(), c ? "is called inbound" : "is missing");
        else
            std::printf("%s: outbound %s found\n", family, server.c_str());
    } else if (ownerRequired) {
        // Only the IPv4 call requires an owner. For IPv6 the same situation is printed as not
        // checked and does not count as a failure.
        fail("%s: the table gives the connection to %s to pid %ld, not to the peer", family, server.c_str(), outOwner);
    } else {
        std::printf("%s: not checked: the table gives the connection to %s to pid %ld\n", family, server.c_str(),
                    outOwner);
    }
    if (inOwner != long(peer)) {
        // Without ownership of the accepted end there is nothing to ask of the monitor, so this is
        // a note for either family and the function ends.
        std::printf("%s: inbound not checked: the table gives the accepted end (from %s) to pid %ld\n", family,
                    accepted.c_str(), inOwner);
        return;
    }
    const os::Connection* c = findEndpoint(list, accepted);
    if (!c) {
        fail("%s: the accepted end (from %s) is missing", family, accepted.c_str());
    } else if (listenOwner != long(peer)) {
        // An end is called inbound only when the same process owns a listener on its port. If the
        // table names another owner for the listener, the direction cannot be expected.
        std::printf("%s: accepted end found; inbound not checked: the table gives the listener to pid %ld\n", family,
                    listenOwner);
    } else if (!c->inbound || c->localPort != port) {
        // Both the direction and the port have to be right; the local port must be the one the
        // peer listens on.
        fail("%s: the accepted end is %s, not inbound on %u", family, describe(*c).c_str(), port);
    } else {
        std::printf("%s: inbound %s found\n", family, describe(*c).c_str());
    }
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // The length test comes first because the subtraction is unsigned and would wrap around for a
    // string shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns the exit code for main(): 1 when no process has the name, otherwise 0. A process whose
// connections cannot be read gets a line with the reason, and the listing goes on with the next
// one.
int listProcesses(os::IProcessNetwork& net, const char* name)
{
    const std::vector<unsigned long> pids = net.findProcesses(name);
    if (pids.empty()) {
        std::fprintf(stderr, "conn_probe: no process named %s\n", name);
        return 1;
    }
    for (unsigned long pid : pids) {
        std::printf("process %lu %s\n", pid, net.executablePath(pid).c_str());
        std::vector<os::Connection> list;
        std::string error;
        os::PollMethod used = os::PollMethod::Auto;
        if (net.connections(pid, list, error, used) != os::ReadStatus::Ok) {
            std::printf("  cannot read: %s\n", error.c_str());
            continue;
        }
        for (const os::Connection& c : list)
            std::printf("  %s\n", describe(c).c_str());
    }
    return 0;
}

} // namespace

// Exit code 2 means a wrong command line, 1 a failed check or a name without a process, and 0
// success.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: conn_probe NAME [key=value...]\n");
        return 2;
    }
    checkTables();
    std::unique_ptr<os::IProcessNetwork> net = os::IProcessNetwork::create();
    const std::string name = argv[1];
    if (argc == 2)
        return g_failures == 0 ? listProcesses(*net, name.c_str()) : 1;

    // Arguments without "=" are ignored, and a key given twice keeps its last value. Text that is
    // not a number becomes 0.
    std::map<std::string, unsigned long> facts;
    for (int i = 2; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (eq)
            facts[std::string(argv[i], size_t(eq - argv[i]))] = std::strtoul(eq + 1, nullptr, 10);
    }
    // Each key must be present before the checks begin, because reading facts[key] for an absent
    // one would quietly insert 0 and let the checks run against it.
    for (const char* key : {"port", "client", "port6", "client6", "pid", "child", "exited", "reaped"}) {
        if (!facts.count(key)) {
            std::fprintf(stderr, "conn_probe: %s= missing\n", key);
            return 2;
        }
    }
    const unsigned long peer = facts["pid"];

    // Names: case-insensitive, the first started first, exited copies left out.
    std::string upper = name;
    // Only the letters a to z are changed, by the fixed distance of 32 to their capitals: "a" is
    // 97 and "A" is 65. Other characters, such as the dot, stay as they are.
    for (char& c : upper)
        c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (net->findProcess(name) != long(peer) || net->findProcess(upper) != long(peer))
        fail("%s / %s found as %ld / %ld, not %lu", name.c_str(), upper.c_str(), net->findProcess(name),
             net->findProcess(upper), peer);
    // -1 is the answer for an unknown name; the comparison above therefore also catches a peer
    // that is not found.
    if (net->findProcess("NoSuchProgram.exe") != -1)
        fail("a process found for a name no process has");
    const std::vector<unsigned long> all = net->findProcesses(name);
    // The order counts, since the vectors are compared element by element: first the peer, then
    // its child. An exited copy still in the list makes it too long and fails the check.
    const std::vector<unsigned long> wanted = {peer, facts["child"]};
    if (all != wanted) {
        std::string got;
        for (unsigned long pid : all)
            got += " " + std::to_string(pid);
        fail("processes of %s:%s, not %lu %lu", name.c_str(), got.c_str(), wanted[0], wanted[1]);
    } else {
        std::printf("processes of %s: %lu, then %lu\n", name.c_str(), wanted[0], wanted[1]);
    }

    // The peer's connections.
    std::vector<os::Connection> list;
    std::string error;
    os::PollMethod used = os::PollMethod::Auto;
    const os::ReadStatus status = net->connections(peer, list, error, used);
    if (status != os::ReadStatus::Ok) {
        fail("connections of the peer: status %d, %s", int(status), error.c_str());
    } else {
        // A dump is the expected way of reading here, both with the automatic choice and with the
        // fast poll forced further down.
        if (used != os::PollMethod::Dump)
            fail("connections read by %s, not by a dump", os::pollMethodName(used));
        for (const os::Connection& c : list)
            std::printf("connection %s\n", describe(c).c_str());
        checkPair("IPv4", AF_INET, "127.0.0.1", unsigned(facts["port"]), unsigned(facts["client"]), peer, list,
                  true);
        // A port6 of 0 tells that the peer has no IPv6 connection, so there is nothing to look
        // for. The key itself must still be given.
        if (facts["port6"] == 0)
            std::printf("IPv6: not checked: the peer has no IPv6 loopback connection\n");
        else
            checkPair("IPv6", AF_INET6, "[::1]", unsigned(facts["port6"]), unsigned(facts["client6"]), peer,
                      list, false);
    }
    const std::string server = "127.0.0.1:" + std::to_string(facts["port"]);

    // A forced fast poll reads the table all the same.
    net->setPollMethod(os::PollMethod::FastPoll);
    if (net->connections(peer, list, error, used) != os::ReadStatus::Ok || used != os::PollMethod::Dump ||
        !findEndpoint(list, server))
        fail("forced fast poll: used %s, %s", os::pollMethodName(used), error.c_str());
    // The chosen method stays in force until it is changed, so it is put back before the remaining
    // checks.
    net->setPollMethod(os::PollMethod::Auto);

    // The plain endpoint list has to agree with the connection list: it must contain the server
    // end already looked for there.
    std::vector<std::string> endpoints;
    if (!net->remoteEndpoints(peer, endpoints) || std::find(endpoints.begin(), endpoints.end(), server) == endpoints.end())
        fail("remote endpoints of the peer lack %s", server.c_str());

    // A live process with no sockets has nothing to show, and says so.
    if (net->connections(facts["child"], list, error, used) != os::ReadStatus::Ok || !list.empty())
        fail("the idle copy: %zu connections, %s", list.size(), error.c_str());

    // Exited: one still held open by the peer, one whose id names nothing any more.
    for (const char* key : {"exited", "reaped"}) {
        // Puts one dummy connection into the list and clears the error. The list can then be
        // empty, and the error filled, only if this very call did it.
        list.assign(1, os::Connection());
        error.clear();
        const os::ReadStatus s = net->connections(facts[key], list, error, used);
        // All three are required: the status Gone, an emptied list and a text that gives the
        // reason.
        if (s != os::ReadStatus::Gone || !list.empty() || error.empty())
            fail("the %s copy %lu: status %d with %zu connections (%s), not gone", key, facts[key], int(s),
                 list.size(), error.c_str());
        else
            std::printf("the %s copy %lu: gone (%s)\n", key, facts[key], error.c_str());
    }
    // Here the return value tells about the failure, so true for an exited process is an error
    // whatever the list holds.
    if (net->remoteEndpoints(facts["reaped"], endpoints))
        fail("remote endpoints read for a process that has exited");

    const std::string path = net->executablePath(peer);
    // The backslash belongs to the tail, so a program whose name merely ends in WinPeer.exe does
    // not pass. The comparison is case-sensitive.
    if (!endsWith(path, "\\WinPeer.exe"))
        fail("executable of the peer: \"%s\"", path.c_str());
    else
        std::printf("executable %s\n", path.c_str());
    if (!net->executablePath(facts["reaped"]).empty())
        fail("an executable path for a process that has exited");

    if (g_failures != 0)
        return 1;
    // Printed only when no check has failed, so its absence also shows a run that was cut short.
    std::printf("ok\n");
    return 0;
}
