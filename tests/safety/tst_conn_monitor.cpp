/*
 * Tests the connection monitor at three levels. Some tests run it against real client processes
 * that connect to loopback listeners, some against a fake OS layer with scripted processes and
 * events, and some start the itsm-conncheck tool and read its output and exit code. The monitor
 * reports from its own thread, so callbacks store lines under a mutex and the tests wait for the
 * expected list with a timeout. Where nothing more may come, they let further polls pass before
 * they compare. Tests that need IPv6, another namespace or another user skip where the machine
 * lacks it.
 */
#include "CDemoClientProcess.h"
#include "CFakeProcessNetwork.h"
#include "CLoopbackListeners.h"

#include "os/linux/CLinuxProcessNetwork.h"
#include "utils/IPAndFileChecker.h"
#include "utils/ProcessID.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <mutex>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Collects what the monitor reports, from its thread.
struct Reports
{
    mutable std::mutex mutex;
    QStringList list;

    // The returned function keeps a pointer to this object, so a Reports has to outlive the
    // monitor it is registered with and must not move.
    boost::function<void(std::string)> callback()
    {
        return [this](std::string e) {
            std::lock_guard<std::mutex> lock(mutex);
            list << QString::fromStdString(e);
        };
    }
    // Returns a sorted copy, because the order in which connections are found is not part of what
    // the tests check.
    QStringList sorted() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList s = list;
        s.sort();
        return s;
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return list.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.clear();
    }
};

// Listeners of one family, by index.
struct Listeners
{
    CLoopbackListeners fds;
    std::vector<quint16> ports;

    // A failed add stores no port, so an index counts successful adds only: after one IPv4 and one
    // IPv6 listener, port(1) is the IPv6 one.
    bool add(bool v6)
    {
        const quint16 port = fds.add(v6);
        if (port)
            ports.push_back(port);
        return port != 0;
    }
    quint16 port(int i) const { return ports[size_t(i)]; }
};

QString v4(quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); }
QString v6(quint16 port) { return QStringLiteral("[::1]:%1").arg(port); }

std::set<std::string> toSet(const QStringList& l)
{
    std::set<std::string> s;
    for (const QString& e : l)
        s.insert(e.toStdString());
    return s;
}

// Keeps duplicates, unlike toSet: two sockets to one endpoint must give two entries.
QStringList sortedList(const std::vector<std::string>& v)
{
    QStringList l;
    for (const std::string& s : v)
        l << QString::fromStdString(s);
    l.sort();
    return l;
}

// What the monitor could not see, as "Kind pid detail" lines.
struct Problems
{
    mutable std::mutex mutex;
    QStringList list;

    boost::function<void(const utils::IPAndFileChecker::Problem&)> callback()
    {
        return [this](const utils::IPAndFileChecker::Problem& p) {
            // Indexed by the problem's kind, so the names must stand in the order of the enum's
            // values and cover each of them.
            static const char* const names[] = {"CannotRead", "Exited", "Followed", "EventsLost", "EventsFailed"};
            std::lock_guard<std::mutex> lock(mutex);
            // The trim removes the blank that an empty detail leaves at the end: "Exited 11 "
            // becomes "Exited 11".
            list << QStringLiteral("%1 %2 %3").arg(QLatin1String(names[p.kind])).arg(p.pid).arg(QString::fromStdString(p.detail)).trimmed();
        };
    }
    // Not sorted, unlike Reports: tests also check the order, such as an exit before the process
    // that follows it.
    QStringList all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
};

CFakeProcessNetwork::Process fakeProcess(const std::string& name, os::ReadStatus status = os::ReadStatus::Ok,
                                         const std::string& error = std::string())
{
    CFakeProcessNetwork::Process p;
    p.name = name;
    p.path = "/opt/trade/" + name;
    p.status = status;
    p.error = error;
    return p;
}

// A monitor over a fake OS layer (and, if given, fake events), reporting into the fixture.
struct FakeMonitor
{
    // The checker takes ownership in the constructor; this pointer and the next only let the test
    // change the fakes, and are valid as long as the checker lives.
    CFakeProcessNetwork* net = new CFakeProcessNetwork();
    CFakeTcpEvents* events = nullptr;
    Reports reports;
    Problems problems;
    // Declared last so that it is destroyed first: its thread may still call into reports and
    // problems until it has stopped.
    std::unique_ptr<utils::IPAndFileChecker> checker;

    explicit FakeMonitor(unsigned long pid, bool withEvents = false)
    {
        if (withEvents)
            events = new CFakeTcpEvents();
        // Without events the second pointer is null, which gives the monitor no event source at
        // all.
        checker.reset(new utils::IPAndFileChecker(pid, std::unique_ptr<os::IProcessNetwork>(net),
                                                  std::unique_ptr<os::ITcpEventSource>(events)));
        // The name by which further processes are found; tests call a fake process "x.exe" when
        // the monitor should follow it.
        checker->setProcessName("x.exe");
        checker->registerIPMoinitorCallback(reports.callback());
        checker->registerProblemCallback(problems.callback());
        checker->setIPCheckInterval(20);
    }
    // Starts, and returns once the first poll is done.
    bool start()
    {
        checker->startIPCheck(true);
        return QTest::qWaitFor([this] { return checker->pollCount() >= 1; }, 30000);
    }
    // Counts from now on. A poll already under way can be the first one counted, so callers ask
    // for two or more when a whole poll has to see their change.
    bool morePolls(unsigned long n)
    {
        const unsigned long target = checker->pollCount() + n;
        return QTest::qWaitFor([this, target] { return checker->pollCount() >= target; }, 30000);
    }
};

os::ITcpEventSource::Event tcpEvent(os::ITcpEventSource::Event::Kind kind, unsigned long pid,
                                 const std::string& endpoint = std::string(), unsigned long parent = 0,
                                 const std::string& comm = std::string())
{
    os::ITcpEventSource::Event e;
    e.kind = kind;
    e.pid = pid;
    e.endpoint = endpoint;
    e.parentPid = parent;
    e.comm = comm;
    return e;
}

} // namespace

// Qt Test runs the private slots in the order they stand here, initTestCase before the others, and
// calls a slot once for each row its "_data" slot adds. The tests share the temporary directory
// and the client link in it; processes, listeners and monitors are local to each test.
class TestConnMonitor : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString uniqueName(const QString& stem) const
    {
        // The number keeps test runs at the same time apart, and the remainder limits it to five
        // digits: pid 1234567 with stem "vm" gives "vm34567.exe".
        return QStringLiteral("%1%2.exe").arg(stem).arg(getpid() % 100000);
    }

    // Not under the trading client's name, which the panel's tests look up meanwhile.
    QString m_strClient;

private slots:

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_strClient = CDemoClientProcess::linkAs(m_dir.path(), uniqueName(QStringLiteral("vm")));
    }

    void findsProcessByName_data()
    {
        QTest::addColumn<QString>("linkName");
        QTest::addColumn<QString>("argv0");   // %1 = the link's path, %2 = its name
        QTest::addColumn<QString>("lookup");  // %2 = the link's name
        QTest::addColumn<bool>("found");

        // Linux keeps 15 characters of a process's comm name. The short name has at most 11 and
        // fits; the long one has at least 27 and is cut to "VomuClientLongT".
        const QString shortName = uniqueName(QStringLiteral("vc"));
        const QString longName = uniqueName(QStringLiteral("VomuClientLongTestName"));
        QTest::newRow("path") << shortName << "%1" << "%2" << true;
        QTest::newRow("bare argv0") << shortName << "%2" << "%2" << true;
        QTest::newRow("windows path") << shortName << "Z:\\trade\\bin\\%2" << "%2" << true;
        QTest::newRow("name past the comm cut") << longName << "%1" << "%2" << true;
        // Looks for the long name with an "x" added. The first 15 characters agree, so a lookup
        // that compared the comm name alone would wrongly find the process.
        QTest::newRow("differs past the comm cut") << longName << "%1" << "%2x" << false;
        QTest::newRow("prefix of the name") << shortName << "%1" << "vc" << false;
        // The link has the right name but argv[0] says another one, and argv[0] decides.
        QTest::newRow("other argv0") << shortName << "/usr/bin/other" << "%2" << false;
    }

    void findsProcessByName()
    {
        QFETCH(QString, linkName);
        QFETCH(QString, argv0);
        QFETCH(QString, lookup);
        QFETCH(bool, found);
        const QString path = CDemoClientProcess::linkAs(m_dir.path(), linkName);
        CDemoClientProcess client;
        // Uses replace and not arg(), which fills the lowest marker present: a text with only "%2"
        // would get the path instead of the name. The text is taken by value, so the row's own
        // string stays as it was.
        const auto fill = [&](QString t) {
            return t.replace(QLatin1String("%1"), path).replace(QLatin1String("%2"), linkName);
        };
        QVERIFY2(client.start(path, {}, fill(argv0)), qPrintable(client.error()));
        const long pid = utils::getProcessID(fill(lookup).toStdString());
        QCOMPARE(pid, found ? long(client.pid()) : -1L);
    }

    void picksTheFirstStarted()
    {
        const QString path = CDemoClientProcess::linkAs(m_dir.path(), uniqueName(QStringLiteral("vt")));
        const std::string name = QFileInfo(path).fileName().toStdString();
        // Shows that no process has this name yet; otherwise the later lookups could find a
        // stranger.
        QCOMPARE(utils::getProcessID(name), -1L);
        CDemoClientProcess first, second;
        QVERIFY2(first.start(path, {}), qPrintable(first.error()));
        // Start times count in clock ticks: let one pass so the two differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QVERIFY2(second.start(path, {}), qPrintable(second.error()));
        QCOMPARE(utils::getProcessID(name), long(first.pid()));
        first.stop();
        // With the first one gone, the lookup must move on to the next in start order.
        QCOMPARE(utils::getProcessID(name), long(second.pid()));
    }

    void reportsWhatTheWhitelistLacks_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("ipv4") << "ipv4";
        QTest::newRow("ipv6") << "ipv6";
        QTest::newRow("ipv4-mapped") << "mapped";
    }

    // Three connections, one or two allowed: exactly the others are reported, each once.
    void reportsWhatTheWhitelistLacks()
    {
        QFETCH(QString, family);
        const bool six = family == QLatin1String("ipv6");
        // Mapped targets connect to IPv4 listeners but through an IPv6 socket, so IPv6 is tried
        // here with a listener that is closed again at the end of the condition.
        if (family == QLatin1String("mapped") && !CLoopbackListeners().add(true))
            QSKIP("no IPv6 on this machine");
        Listeners listeners;
        for (int i = 0; i < 3; ++i) {
            if (!listeners.add(six)) {
                if (six)
                    QSKIP("no IPv6 loopback on this machine");
                QFAIL("cannot listen on 127.0.0.1");
            }
        }
        QStringList targets, allowed, expected;
        for (int i = 0; i < 3; ++i) {
            const quint16 p = listeners.port(i);
            if (family == QLatin1String("ipv4"))
                targets << v4(p);
            else if (six)
                targets << v6(p);
            else
                targets << QStringLiteral("[::ffff:127.0.0.1]:%1").arg(p);
        }
        if (six) {
            // Either way of writing an IPv6 endpoint allows it.
            allowed << v6(listeners.port(0)) << QStringLiteral("::1:%1").arg(listeners.port(1));
            expected << v6(listeners.port(2));
        } else {
            allowed << v4(listeners.port(1));
            expected << v4(listeners.port(0)) << v4(listeners.port(2));
        }
        // The system picks the ports, so their order as text is not known beforehand.
        expected.sort();

        CDemoClientProcess client;
        QVERIFY2(client.start(m_strClient, targets), qPrintable(client.error()));
        Reports reports;
        utils::IPAndFileChecker checker(static_cast<unsigned long>(client.pid()));
        checker.registerIPMoinitorCallback(reports.callback());
        checker.setIPCheckInterval(20);
        // Set before the start, so that the first poll already knows what is allowed.
        checker.setIPWhitelist(toSet(allowed));
        checker.startIPCheck(true);
        QTRY_COMPARE_WITH_TIMEOUT(reports.sorted(), expected, 30000);
        // Later polls see the same connections and report nothing new.
        QTRY_VERIFY_WITH_TIMEOUT(checker.pollCount() >= 5, 30000);
        QCOMPARE(reports.sorted(), expected);
        checker.startIPCheck(false);
        QVERIFY(!checker.isChecking());
    }

    // The text tables, the way for another network namespace, read the same as the netlink dump.
    void textTablesMatchTheDump()
    {
        Listeners listeners;
        QVERIFY(listeners.add(false));
        QStringList targets{v4(listeners.port(0))};
        // Without IPv6 the test goes on with the IPv4 target alone. The IPv6 listener has index 1
        // because the IPv4 one was added first.
        if (listeners.add(true))
            targets << v6(listeners.port(1)) << QStringLiteral("[::ffff:127.0.0.1]:%1").arg(listeners.port(0));
        CDemoClientProcess client;
        QVERIFY2(client.start(m_strClient, targets), qPrintable(client.error()));

        os::CLinuxProcessNetwork net;
        QStringList expected = targets;
        // Both ways of reading give mapped addresses in IPv4 form. The IPv4 endpoint is therefore
        // expected twice, once for each of the client's two sockets to that listener.
        expected.replaceInStrings(QStringLiteral("[::ffff:127.0.0.1]"), QStringLiteral("127.0.0.1"));
        expected.sort();
        // The two reads are moments apart, and the text table is written a page at a time: a socket
        // opened or closed meanwhile makes them differ once, where a parsing fault does every time.
        std::vector<std::string> dumped, parsed;
        // Each attempt reads the inodes and both lists afresh, since a socket opened meanwhile has
        // an inode the old set lacks. After 20 attempts the comparisons below fail and show the
        // last lists.
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::unordered_set<uint32_t> inodes;
            dumped.clear();
            parsed.clear();
            QVERIFY(net.socketInodes(static_cast<unsigned long>(client.pid()), inodes));
            QVERIFY(net.netlinkEndpoints(inodes, dumped));
            QVERIFY(net.textTableEndpoints(static_cast<unsigned long>(client.pid()), inodes, parsed));
            if (sortedList(dumped) == expected && sortedList(parsed) == expected)
                break;
            QTest::qWait(50);
        }
        QCOMPARE(sortedList(dumped), expected);
        QCOMPARE(sortedList(parsed), expected);
        // The client was started normally and shares the test's network namespace, so the text
        // tables were read here only because the test asked for them.
        QVERIFY(!net.inOtherNetNamespace(static_cast<unsigned long>(client.pid())));
    }

    // A process in a network namespace of its own: its sockets are read from its own text tables.
    // The kernel writes its table a page at a time: a connection made or ended meanwhile can show
    // a line twice. One socket is one endpoint; other files' sockets and listeners are none.
    void textTableLineShownTwiceIsOneSocket()
    {
        const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
        const std::string line = "   0: 0100007F:A3B2 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0        0 4242 1 0000000000000000 20 4 30 10 -1\n";
        const std::string other = "   1: 0100007F:A3B3 0100007F:1F91 01 00000000:00000000 00:00000000 00000000     0        0 4343 1 0000000000000000 20 4 30 10 -1\n";
        const std::string listener = "   2: 00000000:1F92 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4444 1 0000000000000000 100 0 0 10 0\n";
        std::vector<std::string> endpoints;
        // Inode 4242 appears twice and gives one endpoint. 4343 is not in the set asked for, and
        // 4444 is in it but only listens, so neither adds one.
        os::CLinuxProcessNetwork::tableEndpoints(header + line + other + line + listener, false, {4242, 4444}, endpoints);
        QCOMPARE(sortedList(endpoints), QStringList{QStringLiteral("127.0.0.1:8080")});
    }

    void otherNetworkNamespace()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("needs unshare and ip");
        CDemoClientProcess client;
        // The loopback device of a new network namespace starts out down, so it is brought up
        // first. The shell gets the client's path as $0 and its arguments as $@, and exec keeps
        // the process id, so client.pid() is the client itself and not a shell around it.
        const QString script = QStringLiteral("ip link set lo up && exec \"$0\" \"$@\"");
        if (!client.start(QStandardPaths::findExecutable(QStringLiteral("unshare")),
                          {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"), script, m_strClient,
                           QStringLiteral("--listen"), QStringLiteral("2")},
                          QStringLiteral("unshare")))
            QSKIP("no network namespace of its own here (needs root)");
        QStringList expected;
        // The client prints a "connected " line, ten characters before the endpoint, for each
        // connection. Its listeners are inside the namespace, so the test learns their ports only
        // from this output.
        for (const QString& line : client.output())
            if (line.startsWith(QLatin1String("connected ")))
                expected << line.mid(10);
        expected.sort();
        QCOMPARE(expected.size(), 2);

        const unsigned long pid = static_cast<unsigned long>(client.pid());
        QVERIFY(os::CLinuxProcessNetwork::inOtherNetNamespace(pid));
        os::CLinuxProcessNetwork net;
        std::vector<std::string> endpoints;
        // Called without saying which way to read: remoteEndpoints has to come to the sockets of
        // the other namespace by itself.
        QVERIFY(net.remoteEndpoints(pid, endpoints));
        QCOMPARE(sortedList(endpoints), expected);
    }

    // Stop joins, a restart reports again, a new process id is watched, a gone process reports nothing.
    void startStopAndSwitch()
    {
        Listeners listeners;
        QVERIFY(listeners.add(false));
        QVERIFY(listeners.add(false));
        CDemoClientProcess a, b;
        QVERIFY2(a.start(m_strClient, {v4(listeners.port(0))}), qPrintable(a.error()));
        QVERIFY2(b.start(m_strClient, {v4(listeners.port(1))}), qPrintable(b.error()));

        Reports reports;
        // Held by pointer so that the end of the test can destroy the monitor while it runs.
        std::unique_ptr<utils::IPAndFileChecker> checker(
            new utils::IPAndFileChecker(static_cast<unsigned long>(a.pid())));
        checker->registerIPMoinitorCallback(reports.callback());
        checker->setIPCheckInterval(20);
        checker->startIPCheck(true);
        QTRY_COMPARE_WITH_TIMEOUT(reports.sorted(), QStringList{v4(listeners.port(0))}, 30000);

        // A start while running begins a new round: the same endpoint is reported again.
        checker->startIPCheck(true);
        QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 2, 30000);

        checker->startIPCheck(false);
        // After the stop no thread is left to report, so the count can be compared at once: a new
        // process id alone must not start anything.
        const int afterStop = reports.count();
        checker->setProcessID(static_cast<unsigned long>(b.pid()));
        QCOMPARE(reports.count(), afterStop);
        reports.clear();
        checker->startIPCheck(true);
        // Only the second client's endpoint may appear, although the first client still runs and
        // is still connected.
        QTRY_COMPARE_WITH_TIMEOUT(reports.sorted(), QStringList{v4(listeners.port(1))}, 30000);

        // The watched process ends: the monitor keeps looking and reports nothing.
        checker->startIPCheck(false);
        reports.clear();
        b.stop();
        checker->startIPCheck(true);
        QTRY_VERIFY_WITH_TIMEOUT(checker->pollCount() >= 3, 30000);
        // The first client still runs from the same link, but this monitor was given no process
        // name, so it must not turn to that one.
        QCOMPARE(reports.count(), 0);

        // Destroyed while running: the destructor stops and joins.
        checker->setProcessID(static_cast<unsigned long>(a.pid()));
        checker.reset();
    }

    // A callback may stop its own monitor.
    void stopFromTheCallback()
    {
        Listeners listeners;
        QVERIFY(listeners.add(false));
        CDemoClientProcess client;
        QVERIFY2(client.start(m_strClient, {v4(listeners.port(0))}), qPrintable(client.error()));
        utils::IPAndFileChecker checker(static_cast<unsigned long>(client.pid()));
        // Atomic, because the monitor's thread counts while the test's thread reads.
        std::atomic<int> calls{0};
        checker.registerIPMoinitorCallback([&](std::string) {
            ++calls;
            // Runs on the monitor's own thread, which cannot join itself, so this call can only
            // ask for the end. The test therefore waits for isChecking() to turn false.
            checker.startIPCheck(false);
        });
        checker.setIPCheckInterval(20);
        checker.startIPCheck(true);
        QTRY_VERIFY_WITH_TIMEOUT(!checker.isChecking(), 30000);
        // One connection gives one report per round, so a second call here would mean the stop was
        // not heeded.
        QCOMPARE(calls.load(), 1);
        checker.startIPCheck(true); // the ended thread is joined before a new one starts
        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 2, 30000);
    }

    void cannotReadIsAProblem_data()
    {
        // Carried as an int, a type Qt's test tables know without a metatype declaration for the
        // enum; the test converts it back.
        QTest::addColumn<int>("status");
        QTest::newRow("denied") << int(os::ReadStatus::Denied);
        QTest::newRow("failed") << int(os::ReadStatus::Failed);
    }

    // A process whose connections cannot be read is reported, once per start, never taken as clean.
    void cannotReadIsAProblem()
    {
        QFETCH(int, status);
        FakeMonitor m(10);
        m.net->set(10, fakeProcess("x.exe", os::ReadStatus(status), "Permission denied"));
        QVERIFY(m.start());
        QVERIFY(m.morePolls(3));
        // Four polls or more have failed by now, and the problem must still stand there once.
        QCOMPARE(m.problems.all(), QStringList{"CannotRead 10 Permission denied"});
        m.checker->startIPCheck(true);
        QVERIFY(m.morePolls(2));
        // One problem for each of the two starts: a new start forgets what was already reported.
        QCOMPARE(m.problems.all().size(), 2);
        QCOMPARE(m.reports.count(), 0);
    }

    // The client exits and starts again: the exit and the new process are reported, and the new
    // process is watched. A decoy of the same name started first hides nothing.
    void followsEveryProcessOfTheName()
    {
        FakeMonitor m(10);
        // Pid 10 is the one given to the monitor and has no connections. 11 has the same name and
        // one connection, which must be found. 12 is connected too, but under another name, so its
        // endpoint must stay out.
        m.net->set(10, fakeProcess("x.exe"));
        m.net->set(11, fakeProcess("x.exe"));
        m.net->connect(11, "10.0.0.3:443");
        m.net->set(12, fakeProcess("other.exe"));
        m.net->connect(12, "10.0.0.4:443");
        std::mutex mutex;
        QStringList watched;
        m.checker->registerWatchCallback([&](const utils::IPAndFileChecker::Watched& w) {
            std::lock_guard<std::mutex> lock(mutex);
            watched << QStringLiteral("%1 %2").arg(w.pid).arg(QString::fromStdString(w.path));
        });
        QVERIFY(m.start());
        QTRY_COMPARE_WITH_TIMEOUT(m.reports.sorted(), QStringList{"10.0.0.3:443"}, 30000);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Compared unsorted: processes are announced in the order in which the fake lists
            // them.
            QCOMPARE(watched, QStringList({"10 /opt/trade/x.exe", "11 /opt/trade/x.exe"}));
        }
        // Both processes were there at the first poll; only one that turns up later counts as
        // "Followed".
        QVERIFY(m.problems.all().isEmpty());

        // These are three separate changes, and a poll may fall between any two. Whether it sees
        // 20 without its connection or 11 already gone, the final lists must come out the same.
        m.net->remove(11);
        m.net->set(20, fakeProcess("x.exe"));
        m.net->connect(20, "10.0.0.5:80");
        QTRY_COMPARE_WITH_TIMEOUT(m.reports.sorted(), QStringList({"10.0.0.3:443", "10.0.0.5:80"}), 30000);
        QCOMPARE(m.problems.all(), QStringList({"Exited 11", "Followed 20"}));
    }

    void inboundConnections_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("allow");
        QTest::addColumn<QString>("reported");
        QTest::newRow("not allowed") << "10.0.0.9:51000" << "" << "入站 10.0.0.9 -> 本机端口 7709";
        QTest::newRow("allowed by peer and own port") << "10.0.0.9:51000" << "10.0.0.9:7709" << "";
        QTest::newRow("peer's port allows nothing") << "10.0.0.9:51000" << "10.0.0.9:51000"
                                                    << "入站 10.0.0.9 -> 本机端口 7709";
        // The peer is written with brackets and the entry without them; both must come to the same
        // address.
        QTest::newRow("ipv6 as typed") << "[::1]:5000" << "::1:7709" << "";
        QTest::newRow("ipv6 not allowed") << "[fe80::1]:5000" << "" << "入站 [fe80::1] -> 本机端口 7709";
    }

    // An inbound connection is reported with the peer's address and the client's own port.
    void inboundConnections()
    {
        QFETCH(QString, peer);
        QFETCH(QString, allow);
        QFETCH(QString, reported);
        FakeMonitor m(10);
        m.net->set(10, fakeProcess("x.exe"));
        m.net->connect(10, peer.toStdString(), true, 7709);
        // An empty column leaves the whitelist unset instead of adding an empty entry.
        if (!allow.isEmpty())
            m.checker->setIPWhitelist({allow.toStdString()});
        QVERIFY(m.start());
        // An expected empty list would match before anything was looked at, so further polls run
        // before the comparison.
        QVERIFY(m.morePolls(2));
        QCOMPARE(m.reports.sorted(), reported.isEmpty() ? QStringList() : QStringList{reported});
    }

    // Connects come from the kernel's events, whatever the polls see; processes that start, fork
    // and end are followed from them; lost or stopped events are problems.
    void eventsSeeWhatPollsMiss()
    {
        typedef os::ITcpEventSource::Event E;
        FakeMonitor m(10, true);
        m.net->set(10, fakeProcess("x.exe"));
        QVERIFY(m.start());
        QCOMPARE(QString::fromStdString(m.checker->watchMethod()), QStringLiteral("events + fast poll"));
        m.net->set(12, fakeProcess("x.exe"));
        m.events->push(tcpEvent(E::Connect, 10, "10.0.0.5:25"));
        // Nothing ties pid 99 to the client by name or by parent, so its connect must be dropped.
        m.events->push(tcpEvent(E::Connect, 99, "10.0.0.6:25"));  // not the client
        // Queued before the connect of the same process: read in this order, 12 is already watched
        // when its connection comes up, even if both arrive in one read.
        m.events->push(tcpEvent(E::Exec, 12, std::string(), 0, "x.exe"));
        m.events->push(tcpEvent(E::Connect, 12, "10.0.0.7:25"));  // right after its start
        // The child exists until it ends, so the polls between its fork and its connect read it
        // (a fake network without it had the polls drop it as gone, whenever they fell between).
        m.net->set(13, fakeProcess("x-child"));
        // Only the parent id 10 makes this process the client's, for its name is another one.
        m.events->push(tcpEvent(E::Fork, 13, std::string(), 10));
        // Gives the monitor time to take in the fork and to poll the child before its connect is
        // queued.
        QVERIFY(m.morePolls(2));
        m.events->push(tcpEvent(E::Connect, 13, "10.0.0.8:25"));  // the client's child
        QTRY_COMPARE_WITH_TIMEOUT(m.reports.sorted(), QStringList({"10.0.0.5:25", "10.0.0.7:25", "10.0.0.8:25"}), 30000);
        QVERIFY(m.morePolls(2));
        // None of the three endpoints is in the fake's connection lists, so they came from events
        // alone, and each was reported once.
        QCOMPARE(m.reports.count(), 3);
        // Process 12 could be noticed through its exec event or by name in a poll, but it is
        // reported once. The forked child is watched without a problem line.
        QCOMPARE(m.problems.all(), QStringList{"Followed 12"});

        // One read may deliver both the loss and the failure. The loss must come out first, and
        // both carry pid 0, as they belong to no process.
        m.events->loseEvents(3);
        m.events->fail("ring buffer unmapped");
        QTRY_COMPARE_WITH_TIMEOUT(m.problems.all(),
                                  QStringList({"Followed 12", "EventsLost 0 3", "EventsFailed 0 ring buffer unmapped"}),
                                  30000);
        QVERIFY(m.morePolls(2));
        // When the event source fails, the monitor goes on with polling alone, and the method it
        // names has to say so.
        QCOMPARE(QString::fromStdString(m.checker->watchMethod()), QStringLiteral("fast poll"));
    }

    // Without events the sockets are polled, the way the OS layer reads them named.
    void eventsRefused()
    {
        FakeMonitor m(10, false);
        m.net->set(10, fakeProcess("x.exe"));
        // The fake names the method set here as the one it used, and the monitor passes that on.
        m.net->setPollMethod(os::PollMethod::Dump);
        QVERIFY(m.start());
        QCOMPARE(QString::fromStdString(m.checker->watchMethod()), QStringLiteral("dump"));
        QVERIFY(m.problems.all().isEmpty());
    }

    // A forced fast poll, without events, sees a connection that lives longer than its interval.
    void fastPollSeesAShortConnection()
    {
        Listeners listeners;
        QVERIFY(listeners.add(false));
        CDemoClientProcess client;
        // The client connects again and again, every 400, and holds each connection for 100, so it
        // is without a connection most of the time.
        QVERIFY2(client.start(m_strClient, {QStringLiteral("--beacon"), v4(listeners.port(0)), QStringLiteral("--every"),
                                            QStringLiteral("400"), QStringLiteral("--hold"), QStringLiteral("100")}),
                 qPrintable(client.error()));
        std::unique_ptr<os::IProcessNetwork> net = os::IProcessNetwork::create();
        net->setPollMethod(os::PollMethod::FastPoll);
        Reports reports;
        // The null third argument leaves out events, so the result rests on polling also on a
        // machine where events would work.
        utils::IPAndFileChecker checker(static_cast<unsigned long>(client.pid()), std::move(net), nullptr);
        checker.registerIPMoinitorCallback(reports.callback());
        // Longer than a connection is held and twice the beacon's period: looking only this often
        // could miss each one, so the fast poll must look more often than this.
        checker.setIPCheckInterval(800);
        checker.startIPCheck(true);
        QTRY_COMPARE_WITH_TIMEOUT(reports.sorted(), QStringList{v4(listeners.port(0))}, 30000);
        QCOMPARE(QString::fromStdString(checker.watchMethod()), QStringLiteral("fast poll"));
    }

    // itsm-conncheck reports a connection of 3 ms and an inbound one, and says how it watches.
    void commandLineShortAndInbound()
    {
        std::string why;
        // Tries once whether this machine lets the test open connect events, and keeps the reason
        // for the skip message. The probe is released before the tool opens its own source.
        std::unique_ptr<os::ITcpEventSource> probe = os::ITcpEventSource::create();
        const bool events = probe && probe->open(why);
        probe.reset();
        Listeners listeners;
        QVERIFY(listeners.add(false));
        const QString path = CDemoClientProcess::linkAs(m_dir.path(), uniqueName(QStringLiteral("vb")));
        CDemoClientProcess client;
        QStringList args{QStringLiteral("--accept")};
        // The beacon is added only with events, because polls cannot be relied on to catch a
        // connection held for 3 ms.
        if (events)
            args << QStringLiteral("--beacon") << v4(listeners.port(0)) << QStringLiteral("--every")
                 << QStringLiteral("300") << QStringLiteral("--hold") << QStringLiteral("3");
        QVERIFY2(client.start(path, args), qPrintable(client.error()));
        // Without such a line value(0) is empty and so is the rest after ten characters; the check
        // below then fails and prints what the client did say.
        const QString accepting = client.output().filter(QStringLiteral("accepting ")).value(0).mid(10);
        QVERIFY2(!accepting.isEmpty(), qPrintable(client.output().join('|')));
        const quint16 ownPort = quint16(accepting.mid(accepting.lastIndexOf(':') + 1).toUInt());

        QProcess tool;
        // ITSM_CONNCHECK comes from the build and has to be a string literal, as QStringLiteral
        // takes nothing else.
        tool.start(QStringLiteral(ITSM_CONNCHECK), {QStringLiteral("--process"), QFileInfo(path).fileName(),
                                                    QStringLiteral("--seconds"), QStringLiteral("3"),
                                                    QStringLiteral("--verbose")});
        QVERIFY(tool.waitForStarted(30000));
        // Lets the tool begin watching. The connection made next falls well inside its 3 seconds
        // and stays open until it has finished.
        QTest::qWait(500);
        // Held by this test: the client's accepted end is its inbound connection.
        const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(ownPort);
        QCOMPARE(::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        QVERIFY(tool.waitForFinished(120000));
        ::close(peer);
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), 0);
        QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The tool prints connections to standard output and says what it watches, and how, on
        // standard error, so the two are checked apart.
        QVERIFY2(lines.contains(QStringLiteral("入站 127.0.0.1 -> 本机端口 %1").arg(ownPort)), qPrintable(lines.join('|')));
        QVERIFY2(err.contains(QStringLiteral("watching pid %1: ").arg(client.pid())), qPrintable(err));
        if (!events) {
            QVERIFY2(err.contains(QStringLiteral("watching by fast poll")) || err.contains(QStringLiteral("watching by dump")),
                     qPrintable(err));
            // The inbound connection and the method were checked above, so the skip covers the
            // beacon only.
            QSKIP(qPrintable(QStringLiteral("no connect events here (%1): the 3 ms connection is left out").arg(QString::fromStdString(why))));
        }
        QVERIFY2(err.contains(QStringLiteral("watching by events + ")), qPrintable(err));
        QVERIFY2(lines.contains(v4(listeners.port(0))), qPrintable(lines.join('|')));
    }

    // A process itsm-conncheck may not read is reported as not watched, and the run fails.
    void commandLineCannotRead()
    {
        // Root may read the sockets of any process, so as root the tool has to be started under
        // another user id for the read to be refused.
        const bool root = ::geteuid() == 0;
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (root && setpriv.isEmpty())
            QSKIP("needs setpriv to read as another user");
        Listeners listeners;
        QVERIFY(listeners.add(false));
        const QString path = CDemoClientProcess::linkAs(m_dir.path(), uniqueName(QStringLiteral("vn")));
        CDemoClientProcess client;
        // As root the client is another user's to the tool; otherwise it hides itself.
        QStringList args{v4(listeners.port(0))};
        if (!root)
            args.prepend(QStringLiteral("--nondumpable"));
        QVERIFY2(client.start(path, args), qPrintable(client.error()));
        QProcess tool;
        QStringList command{QStringLiteral(ITSM_CONNCHECK), QStringLiteral("--process"), QFileInfo(path).fileName(),
                            QStringLiteral("--seconds"), QStringLiteral("1")};
        // setpriv takes its own options first and then the command to run, so the tool and its
        // arguments are put after them. Supplementary groups are dropped as well, as they could
        // still grant access.
        if (root)
            command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups")} + command;
        // As root the program is setpriv and the list stays whole. Otherwise takeFirst moves the
        // tool's path out of the list, and what is left are its arguments.
        tool.start(root ? setpriv : command.takeFirst(), command);
        QVERIFY(tool.waitForFinished(120000));
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        // Here the refusal did not come from the tool's own message, so setpriv could not run it
        // as that user, for example from a directory closed to others.
        if (root && err.contains(QStringLiteral("Permission denied")) && !err.contains(QStringLiteral("cannot watch")))
            QSKIP(qPrintable(QStringLiteral("the tool cannot run as uid 65534 here: %1").arg(err)));
        // Exit code 3 stands for a process that could not be watched, apart from 0 for a finished
        // run and 1 for a process that is not running.
        QCOMPARE(tool.exitCode(), 3);
        QVERIFY2(err.contains(QStringLiteral("cannot watch: the connections of pid %1 cannot be read").arg(client.pid())),
                 qPrintable(err));
        // Endpoints go to standard output, so a run that could see none must leave it empty.
        QVERIFY(tool.readAllStandardOutput().isEmpty());
    }

    // itsm-conncheck prints exactly the endpoints not allowed, one a line.
    void commandLineCheck()
    {
        Listeners listeners;
        for (int i = 0; i < 3; ++i)
            QVERIFY(listeners.add(false));
        // The tool looks for its process by name, so this client gets a link of its own instead of
        // the shared one.
        const QString path = CDemoClientProcess::linkAs(m_dir.path(), uniqueName(QStringLiteral("vk")));
        CDemoClientProcess client;
        QVERIFY2(client.start(path, {v4(listeners.port(0)), v4(listeners.port(1)), v4(listeners.port(2))}),
                 qPrintable(client.error()));

        QProcess tool;
        tool.start(QStringLiteral(ITSM_CONNCHECK),
                   {QStringLiteral("--process"), QFileInfo(path).fileName(), QStringLiteral("--allow"),
                    v4(listeners.port(1)), QStringLiteral("--seconds"), QStringLiteral("1")});
        QVERIFY(tool.waitForFinished(120000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        // Connections that are not allowed do not make the run fail: the exit code is 0 although
        // two are printed.
        QCOMPARE(tool.exitCode(), 0);
        QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        QStringList expected{v4(listeners.port(0)), v4(listeners.port(2))};
        expected.sort();
        QCOMPARE(lines, expected);

        client.stop();
        // The first run has finished, so the same QProcess can be started again, now for a name
        // that nobody bears any more.
        tool.start(QStringLiteral(ITSM_CONNCHECK), {QStringLiteral("--process"), QFileInfo(path).fileName()});
        QVERIFY(tool.waitForFinished(120000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tool.readAllStandardError().contains("is not running"));
        QVERIFY(tool.readAllStandardOutput().isEmpty());
    }
};

// Makes a main without a GUI application, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class stands in this source and not in a header.
QTEST_GUILESS_MAIN(TestConnMonitor)
#include "tst_conn_monitor.moc"
