#include "CDemoClientProcess.h"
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
#include <unistd.h>

namespace {

// Collects what the monitor reports, from its thread.
struct Reports
{
    mutable std::mutex mutex;
    QStringList list;

    boost::function<void(std::string)> callback()
    {
        return [this](std::string e) {
            std::lock_guard<std::mutex> lock(mutex);
            list << QString::fromStdString(e);
        };
    }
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

QStringList sortedList(const std::vector<std::string>& v)
{
    QStringList l;
    for (const std::string& s : v)
        l << QString::fromStdString(s);
    l.sort();
    return l;
}

} // namespace

class TestConnMonitor : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString uniqueName(const QString& stem) const
    {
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

        const QString shortName = uniqueName(QStringLiteral("vc"));
        const QString longName = uniqueName(QStringLiteral("VomuClientLongTestName"));
        QTest::newRow("path") << shortName << "%1" << "%2" << true;
        QTest::newRow("bare argv0") << shortName << "%2" << "%2" << true;
        QTest::newRow("windows path") << shortName << "Z:\\trade\\bin\\%2" << "%2" << true;
        QTest::newRow("name past the comm cut") << longName << "%1" << "%2" << true;
        QTest::newRow("differs past the comm cut") << longName << "%1" << "%2x" << false;
        QTest::newRow("prefix of the name") << shortName << "%1" << "vc" << false;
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
        QCOMPARE(utils::getProcessID(name), -1L);
        CDemoClientProcess first, second;
        QVERIFY2(first.start(path, {}), qPrintable(first.error()));
        // Start times count in clock ticks: let one pass so the two differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QVERIFY2(second.start(path, {}), qPrintable(second.error()));
        QCOMPARE(utils::getProcessID(name), long(first.pid()));
        first.stop();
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
        expected.sort();

        CDemoClientProcess client;
        QVERIFY2(client.start(m_strClient, targets), qPrintable(client.error()));
        Reports reports;
        utils::IPAndFileChecker checker(static_cast<unsigned long>(client.pid()));
        checker.registerIPMoinitorCallback(reports.callback());
        checker.setIPCheckInterval(20);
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
        if (listeners.add(true))
            targets << v6(listeners.port(1)) << QStringLiteral("[::ffff:127.0.0.1]:%1").arg(listeners.port(0));
        CDemoClientProcess client;
        QVERIFY2(client.start(m_strClient, targets), qPrintable(client.error()));

        os::CLinuxProcessNetwork net;
        std::unordered_set<uint32_t> inodes;
        QVERIFY(net.socketInodes(static_cast<unsigned long>(client.pid()), inodes));
        std::vector<std::string> dumped, parsed;
        QVERIFY(net.netlinkEndpoints(inodes, dumped));
        QVERIFY(net.textTableEndpoints(static_cast<unsigned long>(client.pid()), inodes, parsed));
        QStringList expected = targets;
        expected.replaceInStrings(QStringLiteral("[::ffff:127.0.0.1]"), QStringLiteral("127.0.0.1"));
        expected.sort();
        QCOMPARE(sortedList(dumped), expected);
        QCOMPARE(sortedList(parsed), expected);
        QVERIFY(!net.inOtherNetNamespace(static_cast<unsigned long>(client.pid())));
    }

    // A process in a network namespace of its own: its sockets are read from its own text tables.
    void otherNetworkNamespace()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("needs unshare and ip");
        CDemoClientProcess client;
        const QString script = QStringLiteral("ip link set lo up && exec \"$0\" \"$@\"");
        if (!client.start(QStandardPaths::findExecutable(QStringLiteral("unshare")),
                          {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"), script, m_strClient,
                           QStringLiteral("--listen"), QStringLiteral("2")},
                          QStringLiteral("unshare")))
            QSKIP("no network namespace of its own here (needs root)");
        QStringList expected;
        for (const QString& line : client.output())
            if (line.startsWith(QLatin1String("connected ")))
                expected << line.mid(10);
        expected.sort();
        QCOMPARE(expected.size(), 2);

        const unsigned long pid = static_cast<unsigned long>(client.pid());
        QVERIFY(os::CLinuxProcessNetwork::inOtherNetNamespace(pid));
        os::CLinuxProcessNetwork net;
        std::vector<std::string> endpoints;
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
        const int afterStop = reports.count();
        checker->setProcessID(static_cast<unsigned long>(b.pid()));
        QCOMPARE(reports.count(), afterStop);
        reports.clear();
        checker->startIPCheck(true);
        QTRY_COMPARE_WITH_TIMEOUT(reports.sorted(), QStringList{v4(listeners.port(1))}, 30000);

        // The watched process ends: the monitor keeps looking and reports nothing.
        checker->startIPCheck(false);
        reports.clear();
        b.stop();
        checker->startIPCheck(true);
        QTRY_VERIFY_WITH_TIMEOUT(checker->pollCount() >= 3, 30000);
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
        std::atomic<int> calls{0};
        checker.registerIPMoinitorCallback([&](std::string) {
            ++calls;
            checker.startIPCheck(false);
        });
        checker.setIPCheckInterval(20);
        checker.startIPCheck(true);
        QTRY_VERIFY_WITH_TIMEOUT(!checker.isChecking(), 30000);
        QCOMPARE(calls.load(), 1);
        checker.startIPCheck(true); // the ended thread is joined before a new one starts
        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 2, 30000);
    }

    // itsm-conncheck prints exactly the endpoints not allowed, one a line.
    void commandLineCheck()
    {
        Listeners listeners;
        for (int i = 0; i < 3; ++i)
            QVERIFY(listeners.add(false));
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
        QCOMPARE(tool.exitCode(), 0);
        QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        QStringList expected{v4(listeners.port(0)), v4(listeners.port(2))};
        expected.sort();
        QCOMPARE(lines, expected);

        client.stop();
        tool.start(QStringLiteral(ITSM_CONNCHECK), {QStringLiteral("--process"), QFileInfo(path).fileName()});
        QVERIFY(tool.waitForFinished(120000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tool.readAllStandardError().contains("is not running"));
        QVERIFY(tool.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConnMonitor)
#include "tst_conn_monitor.moc"
