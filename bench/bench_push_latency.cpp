// From a change made elsewhere to the table repainted in a running itsm-admin, as an
// administrator sees it: itsm-terminal reports runs (module whitelist), another client's store adds
// network entries; 50 samples each, median and p95 against the targets; and the start-up of a
// client on 100 000 + 100 000 entries to its first screenshot. Both engines (PostgreSQL on a
// throwaway server, as the tests make one; skipped when none can start). On PostgreSQL also 25
// clients on the one server (`many`, with [clients] of its own): 10 000 modules, another
// administrator adding one 5 times a second, until every client's table shows it, and the server's
// CPU for the clients' connections per client and push.
//
//   cmake --build build --target bench_push_latency itsm-admin itsm-terminal
//   taskset -c 2,3 build/bench/bench_push_latency [samples] [sqlite|postgresql] [demo|large|many] [clients]

#include "BenchStoreData.h"
#include "CPgTestServer.h"
#include "CTestDatabase.h"
#include "TestRecords.h"
#include "records/DataTypes.h"
#include "store/CDatabaseStore.h"
#include "store/CRunRegistry.h"
#include "store/CSqlConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const int kWaitMs = 30000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QProcessEnvironment childEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path()); // the window's layout is kept there
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    return env;
}

// A running itsm-admin that reports each first paint of a panel's table after a load.
class Admin
{
public:
    bool start(const QString& db, const QTemporaryDir& home)
    {
        m_process.setProcessEnvironment(childEnvironment(home));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ITSM_ADMIN), {QStringLiteral("--db"), db, QStringLiteral("--report-paints")});
        return m_process.waitForStarted(kWaitMs) && nextPaint("netconnect") > 0 && nextPaint("strengthentrade") > 0;
    }
    ~Admin()
    {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }

    // The time of the first paint of `dock` showing `rows` rows; -1 on timeout.
    qint64 paintWithRows(const char* dock, int rows)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWaitMs) {
            while (m_process.canReadLine()) {
                const QList<QByteArray> parts = m_process.readLine().trimmed().split(' ');
                if (parts.size() == 5 && parts[0] == "painted" && parts[1] == dock) {
                    (parts[1] == "netconnect" ? m_nNetworkLoads : m_nModuleLoads) = parts[2].toInt();
                    if (parts[3].toInt() == rows)
                        return parts[4].toLongLong();
                }
            }
            m_process.waitForReadyRead(100);
            if (m_process.state() != QProcess::Running)
                return -1;
        }
        return -1;
    }
    int moduleLoads() const { return m_nModuleLoads; }
    qint64 pid() const { return m_process.processId(); }

    // Reads what the client printed so far; each paint of the module table as rows and time.
    void collectModulePaints(std::vector<std::pair<int, qint64>>& paints)
    {
        while (m_process.waitForReadyRead(0) || m_process.canReadLine()) {
            if (!m_process.canReadLine())
                break;
            const QList<QByteArray> parts = m_process.readLine().trimmed().split(' ');
            if (parts.size() == 5 && parts[0] == "painted" && parts[1] == "strengthentrade")
                paints.emplace_back(parts[3].toInt(), parts[4].toLongLong());
        }
    }
    // Reads what the client printed so far, so its pipe never fills.
    void drain()
    {
        while (m_process.waitForReadyRead(0) || m_process.canReadLine())
            if (!m_process.canReadLine() || m_process.readLine().isEmpty())
                break;
    }

    // The time of the next paint of `dock` after a load later than the last one seen; -1 on timeout.
    qint64 nextPaint(const char* dock)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWaitMs) {
            while (m_process.canReadLine()) {
                const QList<QByteArray> parts = m_process.readLine().trimmed().split(' ');
                if (parts.size() != 5 || parts[0] != "painted")
                    continue;
                int& last = parts[1] == "netconnect" ? m_nNetworkLoads : m_nModuleLoads;
                const int loads = parts[2].toInt();
                if (loads <= last)
                    continue;
                last = loads;
                if (parts[1] == dock)
                    return parts[4].toLongLong();
            }
            m_process.waitForReadyRead(100);
            if (m_process.state() != QProcess::Running)
                return -1;
        }
        return -1;
    }

private:
    QProcess m_process;
    int m_nNetworkLoads = 0;
    int m_nModuleLoads = 0;
};

struct Stats
{
    double median = 0, p95 = 0, max = 0;
    int count = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.count = int(v.size());
    s.median = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, size_t(std::ceil(v.size() * 0.95)) - 1)];
    s.max = v.back();
    return s;
}

bool g_allMet = true;

void report(const QString& what, const Stats& s, double target)
{
    const bool met = s.count > 0 && s.p95 <= target;
    g_allMet = g_allMet && met;
    std::printf("%-52s median %6.1f / p95 %6.1f / max %6.1f ms (%d samples)   p95 <= %3.0f ms: %s\n",
                what.toUtf8().constData(), s.median, s.p95, s.max, s.count, target, met ? "met" : "NOT MET");
    std::fflush(stdout);
}

// A terminal's start or end of a run, until the module table is repainted.
std::vector<double> moduleSamples(Admin& admin, const QString& db, const QString& module, int samples,
                                  const QTemporaryDir& home)
{
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        QProcess terminal;
        terminal.setProcessEnvironment(childEnvironment(home));
        const QStringList args = i % 2 == 0 ? QStringList{QStringLiteral("start"), QStringLiteral("zhangsan"), module,
                                                          QStringLiteral("192.168.9.9")}
                                            : QStringList{QStringLiteral("end"), QStringLiteral("zhangsan"), module,
                                                          QStringLiteral("192.168.9.9")};
        terminal.start(QStringLiteral(ITSM_TERMINAL),
                       QStringList{QStringLiteral("--db"), db, QStringLiteral("--timing"), QStringLiteral("--instance"),
                                   QStringLiteral("9")} + args);
        terminal.waitForFinished(kWaitMs);
        qint64 committed = -1;
        for (const QByteArray& line : terminal.readAllStandardOutput().split('\n'))
            if (line.startsWith("committed "))
                committed = line.mid(10).toLongLong();
        if (committed < 0) {
            std::fprintf(stderr, "terminal failed: %s\n", terminal.readAllStandardError().constData());
            break;
        }
        const qint64 painted = admin.nextPaint("strengthentrade");
        if (painted < 0)
            break;
        out.push_back((painted - committed) / 1e6);
        QThread::msleep(30);
    }
    return out;
}

// Another administrator's client adds a network entry, until this client's network table is repainted.
std::vector<double> networkSamples(Admin& admin, const QString& db, int samples)
{
    CDatabaseStore other(db);
    other.setSignedInUser("admin");
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        rkservice::COperateDataReq req;
        req.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
        req.m_nOperateType = rkservice::OPERATE_ADD;
        req.m_vecDatas = {testrec::network("bench_added_" + std::to_string(i), "10.9.9.9", std::to_string(1000 + i))};
        if (!other.operate(req).isSuccess())
            break;
        const qint64 committed = nowNs();
        const qint64 painted = admin.nextPaint("netconnect");
        if (painted < 0)
            break;
        out.push_back((painted - committed) / 1e6);
        QThread::msleep(30);
    }
    return out;
}

// A steady stream of run changes (25 a second for 30 s, the terminal's statements on a connection of
// its own), then a module added: from that last commit until the table shows it; and how many
// reloads the stream caused.
void steadyStream(CTestDatabase::EBackend backend, const QTemporaryDir& home)
{
    CTestDatabase db(true, backend);
    if (!db.isValid() || !bench::fillWhitelists(db, 10000))
        return;
    Admin admin;
    if (!admin.start(db.path(), home))
        return;
    const int loadsBefore = admin.moduleLoads();
    CRunRegistry terminal(db.path());
    QElapsedTimer t;
    t.start();
    int changes = 0;
    for (; t.elapsed() < 30000; ++changes) {
        if (changes % 2 == 0)
            terminal.start(QStringLiteral("zhangsan"), QStringLiteral("bench_module_1"), QStringLiteral("10.1.1.1"), QStringLiteral("1"));
        else
            terminal.end(QStringLiteral("zhangsan"), QStringLiteral("bench_module_1"));
        admin.drain();
        const qint64 next = qint64(changes + 1) * 40;
        if (next > t.elapsed())
            QThread::msleep(unsigned(next - t.elapsed()));
    }
    CDatabaseStore other(db.path());
    other.setSignedInUser("admin");
    rkservice::COperateDataReq req;
    req.m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
    req.m_nOperateType = rkservice::OPERATE_ADD;
    req.m_vecDatas = {testrec::module("bench_last", "d41d8cd98f00b204e9800998ecf8427e")};
    if (!other.operate(req).isSuccess())
        return;
    const qint64 committed = nowNs();
    const qint64 painted = admin.paintWithRows("strengthentrade", 10001);
    const double ms = painted < 0 ? -1 : (painted - committed) / 1e6;
    const bool met = painted >= 0 && ms <= 300;
    g_allMet = g_allMet && met;
    std::printf("%-52s %6.1f ms after the last commit (%d changes, %d reloads)  <= 300 ms: %s\n",
                QStringLiteral("%1, 10 000 modules, 25 changes/s for 30 s")
                    .arg(QLatin1String(backend == CTestDatabase::Postgres ? "PostgreSQL" : "SQLite"))
                    .toUtf8()
                    .constData(),
                ms, changes + 1, admin.moduleLoads() - loadsBefore, met ? "met" : "NOT MET");
    std::fflush(stdout);
}

// CPU time (user + system) of a process so far, in ms; 0 when it is gone. The scheduler's own
// count in nanoseconds where there is one: the clock ticks of /proc/PID/stat are 10 ms each,
// and a client's connection spends a few ticks in a run.
double cpuMs(qint64 pid)
{
    // The process's own clock counts all its threads, those that have ended too, in
    // nanoseconds (a client's worker and its name map's task besides its GUI thread).
    clockid_t clock;
    timespec ts;
    if (clock_getcpuclockid(pid_t(pid), &clock) == 0 && clock_gettime(clock, &ts) == 0)
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    QFile sched(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (sched.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const double ns = sched.readAll().split(' ').value(0).toDouble(&ok);
        if (ok)
            return ns / 1e6;
    }
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // After the command's closing parenthesis: state is field 3, utime and stime 14 and 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double cpuMs(const std::vector<qint64>& pids)
{
    double sum = 0;
    for (qint64 pid : pids)
        sum += cpuMs(pid);
    return sum;
}

// The server's processes serving this database's connections, but for the asking one; only
// the listeners' (their last statement a LISTEN) when `listeners`.
std::vector<qint64> backendPids(const CTestDatabase& db, bool listeners = false)
{
    std::vector<qint64> pids;
    const QString list = db.value(QStringLiteral("SELECT string_agg(pid::text, ',') FROM pg_stat_activity "
                                                 "WHERE datname = current_database() AND pid <> pg_backend_pid()%1")
                                      .arg(listeners ? QStringLiteral(" AND query LIKE 'LISTEN %'") : QString()))
                             .toString();
    for (const QString& pid : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        pids.push_back(pid.toLongLong());
    return pids;
}

// Every process of the server: the postmaster (the backends' parent) and its children.
std::vector<qint64> serverPids(qint64 backend)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(backend));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    const qint64 postmaster = stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    std::vector<qint64> pids{postmaster};
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(postmaster));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& pid : children.readAll().trimmed().split(' '))
            if (!pid.isEmpty())
                pids.push_back(pid.toLongLong());
    return pids;
}

// ALTER SYSTEM cannot be prepared: a plain statement.
void setStatementLog(const CTestDatabase& db, bool all)
{
    CSqlConnection conn(db.path());
    QSqlQuery q(conn.db());
    // Each statement with its time.
    q.exec(all ? QStringLiteral("ALTER SYSTEM SET log_min_duration_statement = 0")
               : QStringLiteral("ALTER SYSTEM RESET log_min_duration_statement"));
    q.exec(QStringLiteral("SELECT pg_reload_conf()"));
}

// The server writes its log beside its data folder (CPgTestServer).
void copyServerLog(const CTestDatabase& db, const QString& to)
{
    setStatementLog(db, false);
    const QString data = db.value(QStringLiteral("SELECT current_setting('data_directory')")).toString();
    QFile::remove(to);
    if (data.isEmpty() || !QFile::copy(data + QStringLiteral("/../server.log"), to))
        std::fprintf(stderr, "cannot copy the server's log to %s\n", qPrintable(to));
}

// `clients` running clients on one PostgreSQL server, 10 000 modules; another administrator adds
// a module 5 times a second for 20 s. Each change until each client's table shows it (every client
// and change a sample), and the CPU the server spent on the clients' connections per client and push.
void manyClients(int clients, const QTemporaryDir& home)
{
    CPgTestServer* server = CPgTestServer::shared();
    QString error;
    // Each client holds two connections; the server's default here takes fewer.
    server->setMaxConnections(std::max(60, 2 * clients + 20));
    if (!server->stop(&error) || !server->start(&error)) {
        std::fprintf(stderr, "PostgreSQL: cannot restart the server: %s\n", qPrintable(error));
        g_allMet = false;
        return;
    }
    CTestDatabase db(true, CTestDatabase::Postgres);
    if (!db.isValid() || !bench::fillWhitelists(db, 10000))
        return;
    std::vector<std::unique_ptr<Admin>> admins;
    for (int i = 0; i < clients; ++i) {
        admins.emplace_back(new Admin());
        if (!admins.back()->start(db.path(), home)) {
            std::fprintf(stderr, "PostgreSQL: client %d of %d did not start\n", i + 1, clients);
            g_allMet = false;
            return;
        }
    }
    std::vector<std::vector<std::pair<int, qint64>>> paints(admins.size());
    for (size_t c = 0; c < admins.size(); ++c)
        admins[c]->collectModulePaints(paints[c]);
    const std::vector<qint64> backends = backendPids(db);
    const std::vector<qint64> everything = backends.empty() ? std::vector<qint64>() : serverPids(backends.front());
    std::vector<qint64> adminPids;
    for (const auto& admin : admins)
        adminPids.push_back(admin->pid());
    const std::vector<qint64> listeners = backendPids(db, true);
    const double backendsBefore = cpuMs(backends), adminsBefore = cpuMs(adminPids), listenersBefore = cpuMs(listeners);
    std::map<qint64, double> serverBefore;
    for (qint64 pid : everything)
        serverBefore[pid] = cpuMs(pid);
    // BENCH_LOG_STATEMENTS=FILE: the server's log of every statement of the stream, copied to FILE.
    const QString statementLog = qEnvironmentVariable("BENCH_LOG_STATEMENTS");
    if (!statementLog.isEmpty())
        setStatementLog(db, true);

    CDatabaseStore other(db.path());
    other.setSignedInUser("admin");
    // A change is committed between these two times; a client may show it before the bench,
    // preempted on the busy cores, reads the clock after the commit.
    std::vector<qint64> committed, sent;
    QElapsedTimer t;
    t.start();
    const int changes = 100;
    for (int i = 0; i < changes; ++i) {
        sent.push_back(nowNs());
        rkservice::COperateDataReq req;
        req.m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
        req.m_nOperateType = rkservice::OPERATE_ADD;
        req.m_vecDatas = {testrec::module("bench_many_" + std::to_string(i), "d41d8cd98f00b204e9800998ecf8427e")};
        if (!other.operate(req).isSuccess())
            break;
        committed.push_back(nowNs());
        for (size_t c = 0; c < admins.size(); ++c)
            admins[c]->collectModulePaints(paints[c]);
        const qint64 next = qint64(i + 1) * 200;
        if (next > t.elapsed())
            QThread::msleep(unsigned(next - t.elapsed()));
    }
    // Until every client shows the last change.
    const int lastRows = 10000 + int(committed.size());
    for (size_t c = 0; c < admins.size(); ++c) {
        QElapsedTimer waited;
        waited.start();
        while ((paints[c].empty() || paints[c].back().first < lastRows) && waited.elapsed() < kWaitMs) {
            admins[c]->collectModulePaints(paints[c]);
            QThread::msleep(5);
        }
    }
    const double backendsCpu = cpuMs(backends) - backendsBefore, adminsCpu = cpuMs(adminPids) - adminsBefore;
    const double listenersCpu = cpuMs(listeners) - listenersBefore;
    if (!statementLog.isEmpty())
        copyServerLog(db, statementLog);
    // The server's processes now, the writer's connection among them.
    double serverCpu = 0;
    for (qint64 pid : serverPids(backends.empty() ? 0 : backends.front())) {
        const auto it = serverBefore.find(pid);
        serverCpu += cpuMs(pid) - (it == serverBefore.end() ? 0.0 : it->second);
    }

    // Change i shows in the first paint with 10 001 + i rows or more.
    std::vector<double> samples;
    int missing = 0;
    for (const auto& clientPaints : paints) {
        size_t p = 0;
        for (size_t i = 0; i < committed.size(); ++i) {
            while (p < clientPaints.size() && (clientPaints[p].first < 10001 + int(i) || clientPaints[p].second < sent[i]))
                ++p;
            if (p == clientPaints.size()) {
                ++missing;
                continue;
            }
            samples.push_back(std::max<qint64>(0, clientPaints[p].second - committed[i]) / 1e6);
        }
    }
    report(QStringLiteral("PostgreSQL, %1 clients, 10 000 modules, 5 changes/s").arg(clients), stats(samples), 80);
    if (missing > 0) {
        std::printf("  %d changes never shown\n", missing);
        g_allMet = false;
    }
    const double pushes = double(clients) * double(std::max<size_t>(1, committed.size()));
    const double perPush = backendsCpu / pushes;
    const bool met = missing == 0 && !backends.empty() && perPush <= 1.0;
    g_allMet = g_allMet && met;
    std::printf("%-52s %6.2f ms (%zu connections)                   <= 1 ms: %s\n",
                "  server CPU per client per push, its connections", perPush, backends.size(), met ? "met" : "NOT MET");
    std::printf("  of which the %zu listening connections %.2f ms\n", listeners.size(), listenersCpu / pushes);
    std::printf("  server CPU per client per push, all its processes %.2f ms (the writer's too); each client %.1f ms\n",
                serverCpu / pushes, adminsCpu / pushes);
    std::fflush(stdout);
}

// Process start to the screenshot written (its line on standard output; the tear-down after it
// is not start-up), the fastest of three.
double startUp(const QString& db, const QTemporaryDir& home)
{
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        QProcess admin;
        admin.setProcessEnvironment(childEnvironment(home));
        QElapsedTimer t;
        t.start();
        admin.start(QStringLiteral(ITSM_ADMIN),
                    {QStringLiteral("--db"), db, QStringLiteral("--screenshot"), home.filePath(QStringLiteral("shot.png"))});
        double ms = -1;
        while (ms < 0 && admin.state() != QProcess::NotRunning && t.elapsed() < kWaitMs) {
            admin.waitForReadyRead(10);
            while (admin.canReadLine())
                if (admin.readLine().startsWith("itsm-admin: screenshot "))
                    ms = t.nsecsElapsed() / 1e6;
        }
        admin.waitForFinished(kWaitMs);
        if (admin.exitCode() != 0) {
            std::fprintf(stderr, "screenshot failed: %s\n", admin.readAllStandardError().constData());
            return -1;
        }
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

QString g_strSize; // empty: both

void runEngine(CTestDatabase::EBackend backend, int samples, const QTemporaryDir& home)
{
    if (g_strSize == QLatin1String("many"))
        return;
    const char* engine = backend == CTestDatabase::Postgres ? "PostgreSQL" : "SQLite";
    const double demoTarget = backend == CTestDatabase::Postgres ? 60 : 150;
    const double largeTarget = backend == CTestDatabase::Postgres ? 150 : 250;
    if (g_strSize != QLatin1String("large")) {
        CTestDatabase demo(false, backend);
        if (!demo.isValid())
            return;
        Admin admin;
        if (!admin.start(demo.path(), home)) {
            std::fprintf(stderr, "%s: itsm-admin did not start\n", engine);
            g_allMet = false;
            return;
        }
        report(QStringLiteral("%1, demo database, terminal -> module table").arg(QLatin1String(engine)),
               stats(moduleSamples(admin, demo.path(), QStringLiteral("basket_trading"), samples, home)), demoTarget);
        report(QStringLiteral("%1, demo database, client A -> client B network table").arg(QLatin1String(engine)),
               stats(networkSamples(admin, demo.path(), samples)), 250);
    }
    if (g_strSize != QLatin1String("demo")) {
        CTestDatabase large(false, backend);
        if (!large.isValid() || !bench::fillWhitelists(large, 100000))
            return;
        Admin admin;
        if (!admin.start(large.path(), home)) {
            std::fprintf(stderr, "%s: itsm-admin did not start\n", engine);
            g_allMet = false;
            return;
        }
        report(QStringLiteral("%1, 100 000 modules, terminal -> module table").arg(QLatin1String(engine)),
               stats(moduleSamples(admin, large.path(), QStringLiteral("bench_module_1"), samples, home)), largeTarget);
        const double ms = startUp(large.path(), home);
        const bool met = ms >= 0 && ms <= 800;
        g_allMet = g_allMet && met;
        std::printf("%-52s %6.0f ms (fastest of 3)                                  <= 800 ms: %s\n",
                    QStringLiteral("%1, start-up to screenshot, 100 000 + 100 000").arg(QLatin1String(engine)).toUtf8().constData(),
                    ms, met ? "met" : "NOT MET");
        std::fflush(stdout);
    }
    if (g_strSize != QLatin1String("demo") && g_strSize != QLatin1String("large"))
        steadyStream(backend, home);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::atoi(argv[1]) : 50;
    const QString engine = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
    g_strSize = argc > 3 ? QString::fromLatin1(argv[3]) : QString();
    const int clients = argc > 4 ? std::atoi(argv[4]) : 25;
    QTemporaryDir home;
    if (engine != QLatin1String("postgresql"))
        runEngine(CTestDatabase::Sqlite, samples, home);
    if (engine == QLatin1String("sqlite"))
        ; // PostgreSQL not asked for
    else if (CPgTestServer::shared()) {
        runEngine(CTestDatabase::Postgres, samples, home);
        if (g_strSize.isEmpty() || g_strSize == QLatin1String("many"))
            manyClients(clients, home);
    } else
        std::printf("PostgreSQL: no test server could start, not measured\n");
    return g_allMet ? 0 : 2;
}
