// The Linux OS layer under the connection monitor, against real processes on loopback.

#include "CDemoClientProcess.h"
#include "CLoopbackListeners.h"

#include "os/linux/CLinuxProcessNetwork.h"
#include "os/linux/CPerfTcpEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Checks the process reader and the connect events against real processes: demo clients, forked
// children and this process itself, connected over loopback. A polling test sets up known
// connections, polls through pollOnce with a chosen method, and compares the sorted text from
// describe with the endpoints it expects. Readers with fewer rights run in a forked child, so that
// the drop ends with that child, and send their result back through a pipe as text. The event
// tests open their source before making connections, then read until the wanted events are in or a
// deadline passes. The metatype lets a poll method be a column of test data.
Q_DECLARE_METATYPE(os::PollMethod)

namespace {

typedef std::chrono::steady_clock Clock;
// Used as user id, as group id and for the filesystem ids alike.
const uid_t kNobody = 65534;

QString v4(quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); }
QString v6(quint16 port) { return QStringLiteral("[::1]:%1").arg(port); }

// Outbound ones as their endpoint, inbound ones as "in PEER to LOCALPORT"; sorted.
QStringList describe(const std::vector<os::Connection>& connections)
{
    QStringList out;
    for (const os::Connection& c : connections) {
        const QString endpoint = QString::fromStdString(c.endpoint);
        out << (c.inbound ? QStringLiteral("in %1 to %2").arg(endpoint).arg(c.localPort) : endpoint);
    }
    // The sort makes the result independent of the order in which sockets were found. It compares
    // text, not numbers, so port 10000 comes before port 9000; an expected list must be sorted as
    // strings too.
    out.sort();
    return out;
}

// One poll with the method forced.
struct Poll
{
    // Starts as Failed, so a Poll that was never run cannot pass for a good one.
    os::ReadStatus status = os::ReadStatus::Failed;
    // The method the reader says it used. After a request for Auto the tests expect FastPoll or
    // Dump here.
    os::PollMethod used = os::PollMethod::Auto;
    std::string error;
    std::vector<os::Connection> connections;
    QStringList described() const { return describe(connections); }
};

// Takes the reader by reference because it may keep what it learned between polls: a test repeats
// a poll on one object to cover that, or makes a new object to start afresh. The method stays set
// on the object afterwards.
Poll pollOnce(os::CLinuxProcessNetwork& net, unsigned long pid, os::PollMethod method)
{
    Poll p;
    net.setPollMethod(method);
    p.status = net.connections(pid, p.connections, p.error, p.used);
    return p;
}

// What a poll in a child process found, passed back through a pipe as text.
QString pollText(const Poll& p)
{
    // The layout is "STATUS METHOD ERROR|CONNECTIONS", with the enums as numbers. The error is cut
    // down to 0 or 1, so a test depends on there being a message and not on its wording.
    return QStringLiteral("%1 %2 %3|%4")
        .arg(int(p.status))
        .arg(int(p.used))
        .arg(p.error.empty() ? 0 : 1)
        .arg(p.described().join(QLatin1Char(',')));
}

// Builds the same layout as pollText, so the two must change together. The connections must
// already be sorted; an empty list leaves nothing after the bar.
QString expectedText(os::ReadStatus status, os::PollMethod used, bool error, const QStringList& connections)
{
    return QStringLiteral("%1 %2 %3|%4").arg(int(status)).arg(int(used)).arg(error ? 1 : 0).arg(connections.join(QLatin1Char(',')));
}

// Runs `body` in a forked child and returns what it wrote; the child may drop privileges freely.
QString inChild(const std::function<QString()>& body)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return QStringLiteral("pipe failed");
    // The child starts with a copy of this process, so the body can use captured variables, but
    // what it changes in them is lost. Only the returned text gets back.
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(p[0]);
        const QByteArray out = body().toUtf8();
        size_t done = 0;
        // A write may take only part of the data, so the loop goes on from where the last one
        // ended.
        while (done < size_t(out.size())) {
            const ssize_t n = ::write(p[1], out.constData() + done, size_t(out.size()) - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        // Leaves without running destructors or exit handlers. The child holds copies of the
        // parent's objects, and their cleanup belongs to the parent alone.
        _exit(0);
    }
    ::close(p[1]);
    // The parent has closed its own write end by now; with that still open, the read below would
    // never see the end of the data.
    QByteArray got;
    char buf[4096];
    ssize_t n;
    // Ends when read returns 0, which happens once the child has exited and its write end is
    // closed. A read interrupted by a signal is tried again and appends nothing.
    while ((n = ::read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            got.append(buf, int(n));
    ::close(p[0]);
    // Waiting comes after reading: a child with more output than the pipe holds would block in
    // write, and a parent already waiting for it would never empty the pipe.
    waitpid(pid, nullptr, 0);
    return QString::fromUtf8(got);
}

bool becomeNobody()
{
    // The order matters. Changing the groups needs root's rights, and setuid gives them up for
    // good, so it comes last; the first step that fails stops the chain.
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// Keeps every capability but CAP_SYS_PTRACE.
bool dropPtraceCapability()
{
    // Process id 0 means the caller. This version of the interface passes its capabilities as two
    // 32-bit words, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_SYS_PTRACE is number 19, so the index macro picks word 0 and the mask macro bit 19.
    data[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
    // Cleared here as well, because a capability left in the permitted set could be made effective
    // again, and the kernel accepts no effective capability that is not permitted.
    data[CAP_TO_INDEX(CAP_SYS_PTRACE)].permitted &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
    return syscall(SYS_capset, &header, data) == 0;
}

// A forked process that becomes nobody, connects to `port` on 127.0.0.1 and holds it until stopped.
struct NobodyHolder
{
    // With both fields at -1 the destructor does nothing, so a holder that was never started can
    // go out of scope.
    pid_t pid = -1;
    // The write end of a pipe the child reads from. Nothing is ever written to it; closing it is
    // the signal to stop.
    int control = -1;

    bool start(quint16 port)
    {
        int ready[2], ctl[2];
        // Two pipes, one for each direction: ready tells the parent that the connection stands,
        // ctl tells the child when to end.
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(ctl, O_CLOEXEC) != 0)
            return false;
        pid = fork();
        // The child closes its copy of the write end of ctl. Otherwise that copy would keep the
        // pipe open and its read would never end when the parent lets go.
        if (pid == 0) {
            ::close(ready[0]);
            ::close(ctl[1]);
            // A change of user makes a process non-dumpable; this one stays readable by its user.
            if (!becomeNobody() || prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0)
                _exit(1);
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            // Exiting without the ready byte is how the child reports a failure: the parent's read
            // then returns 0 and start returns false.
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                _exit(1);
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1)
                _exit(1);
            // Blocks until the parent closes its end, which also happens if the parent dies. The
            // connection stays open all that time.
            while (::read(ctl[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(ctl[0]);
        control = ctl[1];
        char c = 0;
        // Waits for the child's byte, so a true result means the connection is already made and a
        // poll can find it.
        const bool ok = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        return ok;
    }
    ~NobodyHolder()
    {
        // The close has to come before the wait: the child exits only when its control pipe ends,
        // so waiting first would hang.
        if (control >= 0)
            ::close(control);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
};

// A listener whose connections the test accepts itself.
struct AcceptingListener
{
    int fd = -1;
    quint16 port = 0;

    bool open()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at 0, so the kernel picks a free one; getsockname then reads back
        // which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        // The kernel stores the port in network byte order.
        port = ntohs(a.sin_port);
        return true;
    }
    int acceptOne(int timeoutMs) const
    {
        // Bounds the wait, so a client that never connects gives -1 after the timeout and does not
        // hang the test.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~AcceptingListener()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Owns one descriptor and closes it at the end of the scope, also when a failed QVERIFY returns
// early. A value of -1 stands for none.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The port the kernel gave this end of a connection, which is the peer port as seen from the other
// end.
quint16 localPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// An inode names a socket whichever process has it open, so a duplicate taken from another process
// shows up here under the same number as over there.
bool socketInodeIsOurs(uint32_t inode)
{
    std::unordered_set<uint32_t> ours;
    os::CLinuxProcessNetwork::socketInodes(static_cast<unsigned long>(getpid()), ours);
    return ours.count(inode) != 0;
}

} // namespace

class TestProcessNetwork : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_strClient; // the demo client under a name no other test looks up
    QString m_strName;

    // Gives each method a row named after it; the test reads it back from the column "method".
    static void addMethods(std::initializer_list<os::PollMethod> methods)
    {
        QTest::addColumn<os::PollMethod>("method");
        for (os::PollMethod m : methods)
            QTest::newRow(os::pollMethodName(m)) << m;
    }

    // Reads events until `done` says so or 20 s pass; false when a read fails.
    static bool readEvents(os::ITcpEventSource& source, std::vector<os::ITcpEventSource::Event>& all,
                           const std::function<bool()>& done, std::string& error)
    {
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            // Lost events are not looked at here. The list is not cleared between reads, so done
            // can look for events that came in different ones.
            unsigned long lost = 0;
            if (!source.read(all, lost, error))
                return false;
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Running out of time also returns true, so the callers must check for themselves that the
        // wanted event came.
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The remainder keeps the name at 11 characters or fewer, within the 15 that Linux keeps
        // of a process name. Process 1234567 gives pn34567.exe.
        m_strName = QStringLiteral("pn%1.exe").arg(getpid() % 100000);
        m_strClient = CDemoClientProcess::linkAs(m_dir.path(), m_strName);
    }

    void methodsAgree_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<os::PollMethod>("method");
        // Three families by three methods make nine rows.
        for (const char* family : {"ipv4", "ipv6", "mapped"})
            for (os::PollMethod m : {os::PollMethod::FastPoll, os::PollMethod::Dump, os::PollMethod::Auto})
                QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(QLatin1String(family), QLatin1String(os::pollMethodName(m)))))
                    << QString::fromLatin1(family) << m;
    }

    // The client's own listener is no connection; an IPv4-mapped peer reads as IPv4; a second
    // fast poll, answered from what the first learned, finds the same.
    void methodsAgree()
    {
        QFETCH(QString, family);
        QFETCH(os::PollMethod, method);
        // A throwaway listener finds out whether IPv6 works here. The mapped case needs it too:
        // its listener is IPv4, but the client is given an IPv6 address.
        if (family != QLatin1String("ipv4") && !CLoopbackListeners().add(true))
            QSKIP("no IPv6 loopback on this machine");
        CLoopbackListeners listeners;
        QStringList targets, expected;
        for (int i = 0; i < 2; ++i) {
            const quint16 port = listeners.add(family == QLatin1String("ipv6"));
            QVERIFY(port);
            targets << (family == QLatin1String("ipv4")   ? v4(port)
                        : family == QLatin1String("ipv6") ? v6(port)
                                                          : QStringLiteral("[::ffff:127.0.0.1]:%1").arg(port));
            expected << (family == QLatin1String("ipv6") ? v6(port) : v4(port));
        }
        CDemoClientProcess client;
        QVERIFY2(client.start(m_strClient, QStringList{QStringLiteral("--listen"), QStringLiteral("1")} + targets),
                 qPrintable(client.error()));
        // The address on each "listening " line is expected as an outbound endpoint as well. The
        // prefix is ten characters long, hence mid(10).
        for (const QString& line : client.output())
            if (line.startsWith(QLatin1String("listening ")))
                expected << line.mid(10);
        expected.sort();

        os::CLinuxProcessNetwork net;
        const unsigned long pid = static_cast<unsigned long>(client.pid());
        // The same reader polls twice, so the second round covers what it kept from the first.
        for (int round = 0; round < 2; ++round) {
            const Poll p = pollOnce(net, pid, method);
            QCOMPARE(int(p.status), int(os::ReadStatus::Ok));
            // Where fds may be taken, Auto is expected to settle on the fast poll.
            QCOMPARE(p.used, method == os::PollMethod::Dump ? os::PollMethod::Dump : os::PollMethod::FastPoll);
            QCOMPARE(p.described(), expected);
            for (const os::Connection& c : p.connections)
                QCOMPARE(c.pid, pid);
        }
    }

    void connectingSocketIsReported_data()
    {
        addMethods({os::PollMethod::FastPoll, os::PollMethod::Dump});
    }

    // A connect still waiting for its handshake has no peer name yet, but is a connection.
    void connectingSocketIsReported()
    {
        QFETCH(os::PollMethod, method);
        // A backlog of one, filled: the next handshake waits, the connect stays in SYN_SENT.
        Fd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)}, first{-1}, second{-1};
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        QVERIFY(::bind(listener.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
        // On Linux a backlog of 0 still lets one finished connection wait. The first connect takes
        // that place, and nobody accepts it.
        QVERIFY(::listen(listener.fd, 0) == 0);
        QVERIFY(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0);
        first.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(::connect(first.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
        // Non-blocking, because this connect cannot finish: a blocking one would hold up the test.
        second.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(second.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        tcp_info info{};
        len = sizeof info;
        // Makes sure the socket really is in the waiting state before the reader is tried on it.
        QTRY_VERIFY(::getsockopt(second.fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_SYN_SENT);

        os::CLinuxProcessNetwork net;
        const QString target = v4(ntohs(a.sin_port));
        for (int round = 0; round < 2; ++round) {
            const Poll p = pollOnce(net, static_cast<unsigned long>(getpid()), method);
            QCOMPARE(int(p.status), int(os::ReadStatus::Ok));
            // This test's own sockets: the listener, its established connect and the waiting one.
            QCOMPARE(p.described().filter(QStringLiteral(":%1").arg(ntohs(a.sin_port))), (QStringList{target, target}));
        }
    }

    void inboundIsFlagged_data()
    {
        addMethods({os::PollMethod::FastPoll, os::PollMethod::Dump});
    }

    // A peer connected to the client's listener is inbound, on the listener's port; the client's
    // own connect is not.
    void inboundIsFlagged()
    {
        QFETCH(os::PollMethod, method);
        CLoopbackListeners listeners;
        const quint16 out = listeners.add(false);
        QVERIFY(out);
        CDemoClientProcess client;
        QVERIFY2(client.start(m_strClient, {QStringLiteral("--accept"), v4(out)}), qPrintable(client.error()));
        quint16 accepting = 0;
        for (const QString& line : client.output())
            if (line.startsWith(QLatin1String("accepting 127.0.0.1:")))
                accepting = quint16(line.mid(20).toUInt());
        QVERIFY(accepting);

        Fd in{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(accepting);
        QVERIFY(::connect(in.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
        // The client sees this test's own local port as its peer, so the inbound entry is built
        // from that and from the port the client accepts on.
        QStringList expected{QStringLiteral("in %1 to %2").arg(v4(localPort(in.fd))).arg(accepting), v4(out)};
        expected.sort();

        // One reader serves every try: QTRY_COMPARE runs the poll expression again until it
        // matches or its time is up.
        os::CLinuxProcessNetwork net;
        // The client accepts when it gets round to it.
        QTRY_COMPARE(pollOnce(net, static_cast<unsigned long>(client.pid()), method).described(), expected);
    }

    // Every fast poll takes each socket of the client and lets go at once: when the client
    // closes its connection, the peer sees the end at once, not when the monitor lets go.
    void fastPollHoldsNoSocket()
    {
        AcceptingListener listener;
        QVERIFY(listener.open());
        CDemoClientProcess client;
        // The connection is held for a second and the next is an hour away, so the peer sees one
        // close, and it falls among the polls.
        QVERIFY2(client.start(m_strClient, {QStringLiteral("--beacon"), v4(listener.port), QStringLiteral("--hold"),
                                            QStringLiteral("1000"), QStringLiteral("--every"), QStringLiteral("3600000")}),
                 qPrintable(client.error()));
        Fd peer{listener.acceptOne(20000)};
        QVERIFY(peer.fd >= 0);
        const unsigned long pid = static_cast<unsigned long>(client.pid());
        std::unordered_set<uint32_t> theirs;
        // Noted before the polling starts, so each poll can be checked against the sockets the
        // client had then.
        QVERIFY(os::CLinuxProcessNetwork::socketInodes(pid, theirs));

        // Fresh objects: each poll takes every socket anew, while the client closes.
        int polls = 0;
        bool sawIt = false, ended = false;
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (!ended && Clock::now() < until) {
            os::CLinuxProcessNetwork net;
            const Poll p = pollOnce(net, pid, os::PollMethod::FastPoll);
            QCOMPARE(int(p.status), int(os::ReadStatus::Ok));
            // Once seen stays seen: after the close the endpoint is gone from the later polls.
            sawIt = sawIt || p.described().contains(v4(listener.port));
            ++polls;
            // Checked after each poll while the reader still exists, so a duplicate that its
            // destructor would close is noticed too.
            for (uint32_t inode : theirs)
                QVERIFY2(!socketInodeIsOurs(inode), "a poll left a socket of the client open here");
            pollfd f{peer.fd, POLLIN, 0};
            char c;
            // Readable alone is not enough, as data makes a socket readable as well. A recv of 0
            // bytes means that the last descriptor of the client's socket is closed; neither call
            // waits.
            ended = ::poll(&f, 1, 0) == 1 && ::recv(peer.fd, &c, 1, MSG_DONTWAIT) == 0;
        }
        // Without this the test would also pass if the polls had never found the connection.
        QVERIFY(sawIt);
        QVERIFY2(ended, "the peer never saw the client's close");
        QVERIFY(polls > 1);
    }

    void deniedIsNeverOk_data()
    {
        addMethods({os::PollMethod::Auto, os::PollMethod::FastPoll, os::PollMethod::Dump});
    }

    // A client this reader may not read: as root, read it as nobody; otherwise a non-dumpable one.
    void deniedIsNeverOk()
    {
        QFETCH(os::PollMethod, method);
        CLoopbackListeners listeners;
        const quint16 port = listeners.add(false);
        QVERIFY(port);
        CDemoClientProcess client;
        const bool root = geteuid() == 0;
        QStringList args{v4(port)};
        // Linux does not let another process without CAP_SYS_PTRACE look into a non-dumpable one,
        // even under the same user.
        if (!root)
            args << QStringLiteral("--nondumpable");
        QVERIFY2(client.start(m_strClient, args), qPrintable(client.error()));
        const unsigned long pid = static_cast<unsigned long>(client.pid());
        // Makes its own reader, so the same code serves in this process and in the child that has
        // become nobody.
        const auto poll = [pid, method] {
            os::CLinuxProcessNetwork net;
            return pollText(pollOnce(net, pid, method));
        };
        // If the drop fails, its message takes the place of the result, so the comparison fails
        // and shows why.
        const QString got = root ? inChild([&] { return becomeNobody() ? poll() : QStringLiteral("cannot drop to nobody"); })
                                 : poll();
        // Auto is expected to name the fast poll here: a process that may not be read at all is no
        // reason to dump.
        const os::PollMethod used = method == os::PollMethod::Dump ? os::PollMethod::Dump : os::PollMethod::FastPoll;
        QCOMPARE(got, expectedText(os::ReadStatus::Denied, used, true, {}));
    }

    // Without the right to take a process's fds but with the right to list them, Auto dumps;
    // a forced fast poll is refused.
    void autoDumpsWithoutTheRightToTakeFds()
    {
        if (geteuid() != 0)
            QSKIP("needs root to set up a reader that may list but not take fds");
        CLoopbackListeners listeners;
        const quint16 port = listeners.add(false);
        QVERIFY(port);
        NobodyHolder target;
        // Returns once the target has connected, so the first poll can already find its one
        // connection.
        QVERIFY(target.start(port));
        const unsigned long pid = static_cast<unsigned long>(target.pid);
        // Listing takes the filesystem ids (nobody's here), taking fds the real ones (root's,
        // which needs CAP_SYS_PTRACE over nobody's process).
        const QString got = inChild([pid] {
            // These change only the ids used for file access; the real and effective ids stay
            // root's. Both calls return the previous id and not a success, so there is no result
            // to test.
            setfsgid(kNobody);
            setfsuid(kNobody);
            if (!dropPtraceCapability())
                return QStringLiteral("cannot drop CAP_SYS_PTRACE");
            os::CLinuxProcessNetwork net;
            const Poll autoPoll = pollOnce(net, pid, os::PollMethod::Auto);
            // The same reader again: having dumped once, it must give the same answer the next
            // time.
            const Poll again = pollOnce(net, pid, os::PollMethod::Auto);
            // A fresh reader, so the forced fast poll cannot draw on what the first one learned.
            os::CLinuxProcessNetwork other;
            const Poll fast = pollOnce(other, pid, os::PollMethod::FastPoll);
            return pollText(autoPoll) + QLatin1Char('\n') + pollText(again) + QLatin1Char('\n') + pollText(fast);
        });
        const QString dumped = expectedText(os::ReadStatus::Ok, os::PollMethod::Dump, false, {v4(port)});
        QCOMPARE(got, dumped + QLatin1Char('\n') + dumped + QLatin1Char('\n') +
                          expectedText(os::ReadStatus::Denied, os::PollMethod::FastPoll, true, {}));
    }

    void goneForAnExitedProcess_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<os::PollMethod>("method");
        // Three ways of being gone by three methods make nine rows.
        for (const char* how : {"reaped", "zombie", "after a poll"})
            for (os::PollMethod m : {os::PollMethod::Auto, os::PollMethod::FastPoll, os::PollMethod::Dump})
                QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(QLatin1String(how), QLatin1String(os::pollMethodName(m)))))
                    << QString::fromLatin1(how) << m;
    }

    void goneForAnExitedProcess()
    {
        QFETCH(QString, how);
        QFETCH(os::PollMethod, method);
        os::CLinuxProcessNetwork net;
        Poll p;
        if (how == QLatin1String("after a poll")) {
            CLoopbackListeners listeners;
            const quint16 port = listeners.add(false);
            CDemoClientProcess client;
            QVERIFY2(client.start(m_strClient, {v4(port)}), qPrintable(client.error()));
            const unsigned long pid = static_cast<unsigned long>(client.pid());
            // This poll has to succeed, so that the reader knows the process before it goes; the
            // next poll must then not answer from what it kept.
            QCOMPARE(pollOnce(net, pid, method).described(), QStringList{v4(port)});
            client.stop();
            p = pollOnce(net, pid, method);
        } else {
            const pid_t child = fork();
            if (child == 0)
                _exit(0);
            if (how == QLatin1String("reaped")) {
                // Collecting the exit status removes the process entry, so the poll finds nothing
                // under this pid.
                waitpid(child, nullptr, 0);
                p = pollOnce(net, static_cast<unsigned long>(child), method);
            } else {
                // Exited, not yet reaped: its /proc entry is there, with no fds.
                siginfo_t info{};
                // WNOWAIT waits for the exit but leaves the child uncollected, so it is still a
                // zombie during the poll.
                QVERIFY(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) == 0);
                p = pollOnce(net, static_cast<unsigned long>(child), method);
                // Collected only after the poll, so that no zombie is left behind.
                waitpid(child, nullptr, 0);
            }
        }
        // Gone has to differ from an Ok with an empty list, and comes with a message.
        QCOMPARE(int(p.status), int(os::ReadStatus::Gone));
        QVERIFY(p.connections.empty());
        QVERIFY(!p.error.empty());
    }

    // Every process of the name, the first started first; one of another argv[0] is not one.
    void findsEveryProcessOfTheName()
    {
        os::CLinuxProcessNetwork net;
        const std::string name = m_strName.toStdString();
        // Nothing may carry the name yet, or the lists below would hold processes this test did
        // not start. A search for one process answers -1 when there is none.
        QVERIFY(net.findProcesses(name).empty());
        QCOMPARE(net.findProcess(name), -1L);
        CDemoClientProcess decoy, real, other;
        QVERIFY2(decoy.start(m_strClient, {}), qPrintable(decoy.error()));
        // Start times count in clock ticks: let one pass so the two differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QVERIFY2(real.start(m_strClient, {}), qPrintable(real.error()));
        // Runs the same program, but with /usr/bin/other as its argv[0], so it must not be found.
        QVERIFY2(other.start(m_strClient, {}, QStringLiteral("/usr/bin/other")), qPrintable(other.error()));
        const std::vector<unsigned long> both{static_cast<unsigned long>(decoy.pid()), static_cast<unsigned long>(real.pid())};
        QCOMPARE(net.findProcesses(name), both);
        QCOMPARE(net.findProcess(name), long(decoy.pid()));
        // With the first one stopped, only the later process is left, which shows that the search
        // looks afresh.
        decoy.stop();
        QCOMPARE(net.findProcesses(name), std::vector<unsigned long>{static_cast<unsigned long>(real.pid())});
    }

    void executablePath_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("running") << "running";
        QTest::newRow("file deleted") << "deleted";
        QTest::newRow("gone") << "gone";
    }

    void executablePath()
    {
        QFETCH(QString, how);
        // The client is started under its link name, yet the path expected is that of the demo
        // program itself.
        QString program = m_strClient, expected = QFileInfo(CDemoClientProcess::demoPath()).canonicalFilePath();
        // Works on a copy, because the file is deleted while it runs and the demo program is
        // needed by the other tests.
        if (how == QLatin1String("deleted")) {
            program = QDir(m_dir.path()).filePath(QStringLiteral("copy-%1").arg(m_strName));
            // QFile::copy does not overwrite, so a leftover has to go first. That there is none is
            // no failure.
            QFile::remove(program);
            QVERIFY(QFile::copy(CDemoClientProcess::demoPath(), program));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            // Taken while the file exists, since Qt gives an empty canonical path for a missing
            // one.
            expected = QFileInfo(program).canonicalFilePath();
        }
        CDemoClientProcess client;
        QVERIFY2(client.start(program, {}), qPrintable(client.error()));
        const unsigned long pid = static_cast<unsigned long>(client.pid());
        // Linux then adds " (deleted)" to the link in /proc; the path is expected without it.
        if (how == QLatin1String("deleted"))
            QVERIFY(QFile::remove(program));
        if (how == QLatin1String("gone")) {
            client.stop();
            // A process that has ended has no path, so an empty string is expected.
            expected.clear();
        }
        os::CLinuxProcessNetwork net;
        QCOMPARE(QString::fromStdString(net.executablePath(pid)), expected);
    }

    // Read from a process in a network namespace of its own: the dump reads its text tables.
    void otherNetworkNamespace_data()
    {
        addMethods({os::PollMethod::FastPoll, os::PollMethod::Dump});
    }

    void otherNetworkNamespace()
    {
        QFETCH(os::PollMethod, method);
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("needs unshare and ip");
        CDemoClientProcess client;
        // With sh -c, the first argument after the script is $0, here the client, and "$@" holds
        // the rest. The loopback of a new namespace starts out down, so it is brought up first.
        // The exec keeps the pid, so the pid that was started is the client's own.
        const QString script = QStringLiteral("ip link set lo up && exec \"$0\" \"$@\"");
        // The last argument is the argv[0] to start with. A start that fails is taken to mean a
        // lack of rights and skips the test.
        if (!client.start(unshare, {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"), script, m_strClient,
                                    QStringLiteral("--listen"), QStringLiteral("2")},
                          QStringLiteral("unshare")))
            QSKIP("no network namespace of its own here (needs root)");
        QStringList expected;
        // The endpoints come from the client's own output; "connected " is ten characters long.
        for (const QString& line : client.output())
            if (line.startsWith(QLatin1String("connected ")))
                expected << line.mid(10);
        expected.sort();
        QCOMPARE(expected.size(), 2);
        const unsigned long pid = static_cast<unsigned long>(client.pid());
        // Makes sure the client really is in another namespace, or the poll below would test the
        // ordinary case once more.
        QVERIFY(os::CLinuxProcessNetwork::inOtherNetNamespace(pid));
        os::CLinuxProcessNetwork net;
        const Poll p = pollOnce(net, pid, method);
        QCOMPARE(int(p.status), int(os::ReadStatus::Ok));
        QCOMPARE(p.described(), expected);
    }

    void eventsReportConnects_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("ipv4") << "ipv4";
        QTest::newRow("ipv6") << "ipv6";
        QTest::newRow("ipv4-mapped") << "mapped";
    }

    // A connection held 3 ms, far shorter than any poll interval: its connect arrives, from the
    // client's pid, to the right endpoint.
    void eventsReportConnects()
    {
        QFETCH(QString, family);
        std::unique_ptr<os::ITcpEventSource> source = os::ITcpEventSource::create();
        QVERIFY(source);
        std::string error;
        // Opening the events may need rights this user lacks, so a refusal skips the test and
        // shows the reason.
        if (!source->open(error))
            QSKIP(qPrintable(QStringLiteral("no connect events here: %1").arg(QString::fromStdString(error))));
        CLoopbackListeners listeners;
        const quint16 port = listeners.add(family == QLatin1String("ipv6"));
        if (!port)
            QSKIP("no IPv6 loopback on this machine");
        const QString target = family == QLatin1String("ipv4")   ? v4(port)
                               : family == QLatin1String("ipv6") ? v6(port)
                                                                 : QStringLiteral("[::ffff:127.0.0.1]:%1").arg(port);
        // A mapped target is expected in its IPv4 form, as in the polls.
        const std::string expected = (family == QLatin1String("ipv6") ? v6(port) : v4(port)).toStdString();
        CDemoClientProcess client;
        // The client connects again every 50 ms, and one of those connects is enough.
        QVERIFY2(client.start(m_strClient, {QStringLiteral("--beacon"), target, QStringLiteral("--every"),
                                            QStringLiteral("50"), QStringLiteral("--hold"), QStringLiteral("3")}),
                 qPrintable(client.error()));
        const unsigned long pid = static_cast<unsigned long>(client.pid());
        std::vector<os::ITcpEventSource::Event> all;
        // The kind, pid and endpoint must all match within one event, as the source may report
        // other processes too.
        const auto connected = [&] {
            return std::any_of(all.begin(), all.end(), [&](const os::ITcpEventSource::Event& e) {
                return e.kind == os::ITcpEventSource::Event::Connect && e.pid == pid && e.endpoint == expected;
            });
        };
        QVERIFY2(readEvents(*source, all, connected, error), error.c_str());
        // Needed because readEvents also returns true when its time runs out.
        QVERIFY(connected());
    }

    // A client started and stopped while the events are open: made by this process, then its
    // exec, its connects, its exit, in that order.
    void eventsReportExecForkAndExit()
    {
        std::unique_ptr<os::ITcpEventSource> source = os::ITcpEventSource::create();
        std::string error;
        if (!source->open(error))
            QSKIP(qPrintable(QStringLiteral("no connect events here: %1").arg(QString::fromStdString(error))));
        CLoopbackListeners listeners;
        const quint16 port = listeners.add(false);
        QVERIFY(port);
        CDemoClientProcess client;
        QVERIFY2(client.start(m_strClient, {v4(port)}), qPrintable(client.error()));
        const unsigned long pid = static_cast<unsigned long>(client.pid());
        // The client has stopped before the first read, so the events must have waited in the
        // source.
        client.stop();

        typedef os::ITcpEventSource::Event Event;
        std::vector<Event> all;
        // Gives the position of the first event of this kind from the client, or -1. The positions
        // show the order of arrival.
        const auto indexOf = [&](Event::Kind kind) {
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].kind == kind && all[i].pid == pid)
                    return int(i);
            return -1;
        };
        // The exit should come last, so once it is in, the earlier events are expected to be there
        // too.
        QVERIFY2(readEvents(*source, all, [&] { return indexOf(Event::Exit) >= 0; }, error), error.c_str());
        const int fork = indexOf(Event::Fork), exec = indexOf(Event::Exec), connect = indexOf(Event::Connect),
                  exit = indexOf(Event::Exit);
        QVERIFY(fork >= 0 && exec >= 0 && connect >= 0 && exit >= 0);
        QCOMPARE(all[size_t(fork)].parentPid, static_cast<unsigned long>(getpid()));
        // Linux keeps at most 15 characters of a process name, so the expected name is cut to
        // that.
        QCOMPARE(QString::fromStdString(all[size_t(exec)].comm), m_strName.left(15));
        QCOMPARE(QString::fromStdString(all[size_t(connect)].endpoint), v4(port));
        QVERIFY(fork < exec && exec < connect && connect < exit);
    }

    // More connects than a ring holds, with nobody reading: what the kernel dropped is counted,
    // and with what arrived makes up every connect.
    void eventsCountWhatIsLost()
    {
        std::unique_ptr<os::ITcpEventSource> source = os::ITcpEventSource::create();
        std::string error;
        if (!source->open(error))
            QSKIP(qPrintable(QStringLiteral("no connect events here: %1").arg(QString::fromStdString(error))));
        // On one CPU, so one ring takes them all.
        cpu_set_t before, one;
        QVERIFY(sched_getaffinity(0, sizeof before, &before) == 0);
        CPU_ZERO(&one);
        // Pins the thread to the CPU it was just running on, which is one it may use.
        CPU_SET(sched_getcpu(), &one);
        QVERIFY(sched_setaffinity(0, sizeof one, &one) == 0);
        AcceptingListener listener;
        QVERIFY(listener.open());
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(listener.port);
        // Far above what one ring holds, so some events must be dropped while nobody reads.
        const int connects = 8000; // a ring holds about 2 500
        int made = 0;
        for (int i = 0; i < connects; ++i) {
            // Locals are destroyed in reverse order, so the accepted end declared below closes
            // before this one. That keeps the local ports of these many connects from being tied
            // up in the waiting state.
            Fd c{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
            if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                continue;
            ++made;
            // The accepted end closes first: the waiting state stays on the listener's side.
            Fd s{listener.acceptOne(1000)};
        }
        // The old CPU set is put back before the next check, which may leave the test early.
        sched_setaffinity(0, sizeof before, &before);
        QCOMPARE(made, connects);

        std::vector<os::ITcpEventSource::Event> all;
        unsigned long lost = 0, lostAll = 0;
        const unsigned long pid = static_cast<unsigned long>(getpid());
        int seen = 0;
        const auto until = Clock::now() + std::chrono::seconds(20);
        do {
            // Cleared before each read, so no event is counted twice.
            all.clear();
            QVERIFY2(source->read(all, lost, error), error.c_str());
            // Each read gives its own count of lost events, so the counts are added up.
            lostAll += lost;
            // Only this process's connects to this listener count as seen. With 2500 seen and 5500
            // lost, the sum reaches 8000 and the loop ends.
            for (const os::ITcpEventSource::Event& e : all)
                seen += e.kind == os::ITcpEventSource::Event::Connect && e.pid == pid &&
                        e.endpoint == v4(listener.port).toStdString();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (Clock::now() < until && seen + long(lostAll) < connects);
        // Without a loss the sum would prove nothing about the counting of lost events.
        QVERIFY(lostAll > 0);
        // The sum may exceed the number of connects, because a lost event carries no kind or pid
        // and need not have been one of them.
        QVERIFY2(seen + long(lostAll) >= connects, qPrintable(QStringLiteral("%1 seen, %2 lost").arg(seen).arg(lostAll)));
    }

    // Without the privilege the events are refused, and say why.
    void eventsRefusedWithoutPrivilege()
    {
        if (geteuid() != 0)
            QSKIP("this reader is unprivileged already: the other event tests skip with the reason");
        const QString got = inChild([] {
            if (!becomeNobody())
                return QStringLiteral("cannot drop to nobody");
            // Made directly and not through create, so it is this source whose refusal is checked.
            os::CPerfTcpEvents events;
            std::string error;
            if (events.open(error))
                return QStringLiteral("opened");
            std::vector<os::ITcpEventSource::Event> none;
            unsigned long lost = 0;
            std::string readError;
            // Reading after a failed open must fail as well. The text sent back carries that
            // result and the message from open.
            const bool read = events.read(none, lost, readError);
            return QStringLiteral("%1|%2").arg(read ? "true" : "false", QString::fromStdString(error));
        });
        // "false|" is six characters long, so anything longer means that open gave a reason. The
        // texts for a failed drop and for an open that worked lack this prefix and fail here.
        QVERIFY2(got.startsWith(QLatin1String("false|")) && got.size() > 6, qPrintable(got));
    }
};

// Runs the tests with a core application, so no display is needed. The moc output is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProcessNetwork)
#include "tst_process_network.moc"
