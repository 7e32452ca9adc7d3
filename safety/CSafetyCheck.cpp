/*
 * Runs one safety check at a time and keeps a report for each client and module. A start finds the
 * client process, prepares the monitor and launches a thread that fetches the whitelist and then
 * starts the monitor. The monitor's callbacks write into the current module's report until stop
 * clears m_bChecking. Reports are guarded by m_mutexCheckResults, the current check by
 * m_mutexCurCheckRow; code that holds both takes the results mutex first, and keeping that order
 * avoids a deadlock.
 */
#include "safety/CSafetyCheck.h"

#include "kit/CMessageBox.h"
#include "kit/StringConv.h"
#include "records/CItsmQueryDataReq.h"
#include "records/CNetworkConnectWhite.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "utils/CLogCenter.h"
#include "utils/CSingletonT.h"
#include "utils/ProcessID.h"

#include <QCryptographicHash>
#include <QFile>
#include <QWidget>
#include <boost/bind/bind.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>
#include <log4cxx/logger.h>

using namespace boost::placeholders;

namespace KDS {

// Both the look-up in start and the monitor's process name use this, so they follow the same
// program.
const char* const CSafetyCheck::kTradingClient = "VomuClient.exe";

namespace {

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
}

// The line a problem adds to the check's result.
QString problemLine(const utils::IPAndFileChecker::Problem& p)
{
    typedef utils::IPAndFileChecker::Problem Problem;
    const QString detail = QString::fromStdString(p.detail);
    switch (p.kind) {
    case Problem::CannotRead:
        // The two texts go into one arg call so that a percent sign inside the detail is not taken
        // for the next placeholder.
        return QStringLiteral("无法监视: 进程 %1 的连接不可读 (%2), %3").arg(p.pid).arg(detail, now());
    case Problem::Exited:
        return QStringLiteral("进程 %1 已于 %2 退出, 其后的连接未受监视").arg(p.pid).arg(now());
    case Problem::Followed:
        return QStringLiteral("新进程 %1 自 %2 起受监视").arg(p.pid).arg(now());
    case Problem::EventsLost:
        return QStringLiteral("无法监视: 内核丢失了 %1 个连接事件, %2").arg(detail, now());
    case Problem::EventsFailed:
        return QStringLiteral("无法监视: 连接事件中断 (%1), 改为轮询, %2").arg(detail, now());
    }
    return QString();
}

// Translates the known words where they stand, so a method naming two of them has both replaced
// and other text passes unchanged.
QString methodText(const std::string& method)
{
    QString text = QString::fromStdString(method);
    text.replace(QStringLiteral("events"), QStringLiteral("内核事件"));
    text.replace(QStringLiteral("fast poll"), QStringLiteral("快速轮询"));
    text.replace(QStringLiteral("dump"), QStringLiteral("连接表轮询"));
    return text;
}

// The executable as the process runs it, where the system shows that (a file replaced since
// the start is not the one running).
QString md5Of(unsigned long pid, const std::string& path)
{
    QFile file(QStringLiteral("/proc/%1/exe").arg(pid));
    // Without a /proc entry for the process, the path reported by the monitor is hashed instead.
    if (!file.exists())
        file.setFileName(QString::fromStdString(path));
    // An empty result stands for a file that cannot be opened or read to its end; onWatched shows
    // it as unreadable.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

CSafetyCheck::CSafetyCheck(QWidget* boxParent, const void* logOwner, const char* logClass)
    : QObject(nullptr), m_pBoxParent(boxParent), m_pLogOwner(logOwner), m_strLogClass(logClass)
{
    // Queued, so the thread that reports a problem does not wait for the message box, which opens
    // from the event loop of this object's thread.
    connect(this, &CSafetyCheck::sigWatchProblem, this, &CSafetyCheck::slotWatchProblem, Qt::QueuedConnection);
}

CSafetyCheck::~CSafetyCheck()
{
    // The check's thread uses the monitor: it ends first, and does not start it on its way out.
    {
        boost::unique_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
        // runCheck tests this flag before it starts the monitor, so a query still under way ends
        // without a start.
        m_bChecking = false;
    }
    // Joined with the lock released: the thread takes the same mutex at the end of runCheck, and
    // waiting for it under the lock would deadlock.
    m_checkThread.join();
    delete m_pIPChecker; // stops and joins the monitor, whose callbacks are ours
    m_pIPChecker = nullptr;
}

// Makes the monitor on the first check and afterwards only points it at the new process. Call it
// with the check's thread joined, since that thread uses the same monitor.
utils::IPAndFileChecker* CSafetyCheck::ensureChecker(unsigned long pid)
{
    if (m_pIPChecker) {
        m_pIPChecker->setProcessID(pid);
        return m_pIPChecker;
    }
    m_pIPChecker = m_checkerFactory ? m_checkerFactory(pid) : new utils::IPAndFileChecker(pid);
    // The callbacks, the name and the interval only once.
    m_pIPChecker->registerIPMoinitorCallback(boost::bind(&CSafetyCheck::onIlleagleIPFind, this, _1));
    m_pIPChecker->registerSightingCallback(boost::bind(&CSafetyCheck::onIllegalSightings, this, _1));
    m_pIPChecker->registerProblemCallback(boost::bind(&CSafetyCheck::onProblem, this, _1));
    m_pIPChecker->registerWatchCallback(boost::bind(&CSafetyCheck::onWatched, this, _1));
    m_pIPChecker->setProcessName(kTradingClient); // every instance, and the next one
    m_pIPChecker->setIPCheckInterval(800);
    return m_pIPChecker;
}

// Works only before the first check, because ensureChecker keeps the monitor it has. The factory
// must return a non-null object made with new: it is used at once and deleted by the destructor.
void CSafetyCheck::setCheckerFactory(std::function<utils::IPAndFileChecker*(unsigned long pid)> factory)
{
    m_checkerFactory = std::move(factory);
}

bool CSafetyCheck::isRunning() const
{
    boost::shared_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
    return m_bChecking;
}

// Holds both locks together so that the answer describes a single moment.
bool CSafetyCheck::hasResults() const
{
    boost::shared_lock<boost::shared_mutex> results(m_mutexCheckResults);
    boost::shared_lock<boost::shared_mutex> check(m_mutexCurCheckRow);
    return m_bChecking || !m_mapCheckResults.empty();
}

// A pair of empty strings means that no check runs; m_curCheck itself keeps its last value after a
// stop.
CSafetyCheck::Key CSafetyCheck::current() const
{
    boost::shared_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
    return m_bChecking ? m_curCheck : Key();
}

// Returns true once the thread is launched, which is before the whitelist has arrived. A refusal
// because of a running check or an absent process leaves the earlier reports as they were.
bool CSafetyCheck::start(const Key& module)
{
    if (isRunning()) {
        UW::CMessageBox::warning(nullptr, m_pBoxParent, QStringLiteral("提示"), QStringLiteral("已有其他检测正在运行!"),
                                 QMessageBox::Yes, QMessageBox::NoButton);
        return false;
    }
    const long pid = utils::getProcessID(kTradingClient);
    if (pid == -1) {
        UW::CMessageBox::critical(nullptr, m_pBoxParent, QStringLiteral("错误"),
                                  QStringLiteral("未检测到进程,请确认程序 %1 已启动.")
                                      .arg(QString::fromLatin1(kTradingClient), 0, QLatin1Char(' ')),
                                  QMessageBox::Yes, QMessageBox::NoButton);
        return false;
    }

    // The previous check's thread may still be in its query; it must be done with the monitor.
    m_checkThread.join();
    ensureChecker(static_cast<unsigned long>(pid));
    {
        boost::unique_lock<boost::shared_mutex> lock(m_mutexCheckResults);
        CCheckReport& report = reportOf(module);
        // Wiped before the module becomes current: the callbacks write only while m_bChecking is
        // set, so no finding of this check can be lost here.
        report = CCheckReport();
        report.started = QDateTime::currentDateTime();
    }
    {
        boost::unique_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
        m_curCheck = module;
        m_bChecking = true;
    }
    // Lets each kind of problem open its box once more in the new check.
    m_setBoxedKinds.clear();
    // Set before the thread starts, because requestIPWhiteList reads it there without a lock; the
    // join above keeps an earlier thread from reading it meanwhile.
    m_strCheckClientName = module.first;
    // The bind copies the key, so the thread does not depend on the caller's object.
    if (!m_checkThread.start(boost::bind(&CSafetyCheck::runCheck, this, module))) {
        {
            boost::unique_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
            // Gives the slot free again; otherwise isRunning would refuse the next start.
            m_bChecking = false;
        }
        UW::CMessageBox::critical(nullptr, m_pBoxParent, QStringLiteral("错误"),
                                  QStringLiteral("安全性校验无法启动: 系统资源不足, 请稍后再试."), QMessageBox::Yes,
                                  QMessageBox::NoButton);
        return false;
    }
    return true;
}

// Returns whether a check was running. It may be called at other times too, and then changes no
// report.
bool CSafetyCheck::stop()
{
    if (m_pIPChecker)
        m_pIPChecker->startIPCheck(false);
    Key stopped;
    bool was = false;
    {
        boost::unique_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
        was = m_bChecking;
        // Copied under the same lock that clears the flag, so the method and the log line below go
        // to the module that was really stopped.
        stopped = m_curCheck;
        m_bChecking = false;
    }
    // The check's thread may have started the monitor just before the check was taken away.
    if (m_pIPChecker)
        m_pIPChecker->startIPCheck(false);
    // Only the flag tells a first stop from a repeated one. Without this test a second call would
    // log again, and reportOf could bring back a report that keepOnly has erased.
    if (was) {
        if (m_pIPChecker) {
            boost::unique_lock<boost::shared_mutex> lock(m_mutexCheckResults);
            // Asked at the end, because the monitor can fall back from events to polling during a
            // check.
            reportOf(stopped).method = methodText(m_pIPChecker->watchMethod());
        }
        // Comes after the results lock is released, since logStop reads the report under the same
        // mutex.
        logStop(stopped);
    }
    return was;
}

// The body of the check's thread. The key is its own copy, to be compared with the current check
// once the query is over.
void CSafetyCheck::runCheck(Key module)
{
    if (!m_pIPChecker)
        return;
    // This can take as long as the service does, so no lock is held around it and stop and the
    // state queries stay free to run.
    requestIPWhiteList();
    // A stop that came during the query leaves the monitor stopped: start it only while this
    // check is still the current one. The stop stops the monitor again after it has taken the
    // check away under the exclusive lock, so a start here cannot slip past it.
    boost::shared_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
    if (m_bChecking && m_curCheck == module)
        m_pIPChecker->startIPCheck(true);
}

// A running check hides the findings it already has. The two locks are taken one after the other
// here, not nested.
CSafetyCheck::State CSafetyCheck::state(const std::string& client, const std::string& module) const
{
    {
        boost::shared_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
        if (m_bChecking && m_curCheck.second == module && m_curCheck.first == client)
            return RUNNING;
    }
    boost::shared_lock<boost::shared_mutex> lock(m_mutexCheckResults);
    // Looks up with find because operator[] would create an empty report, and an empty report
    // reads as passed.
    const auto byClient = m_mapCheckResults.find(client);
    if (byClient == m_mapCheckResults.end())
        return NONE;
    const auto it = byClient->second.find(module);
    if (it == byClient->second.end())
        return NONE;
    return it->second.addresses.empty() ? PASSED : FAILED;
}

// Copies a client's states in one go for a table fill. With most at 100 and 101 stored modules it
// returns false and leaves out blank; exactly 100 are still copied.
bool CSafetyCheck::states(const std::string& client, size_t most, CCheckStates& out) const
{
    out = CCheckStates();
    boost::shared_lock<boost::shared_mutex> results(m_mutexCheckResults);
    boost::shared_lock<boost::shared_mutex> check(m_mutexCurCheckRow);
    const auto byClient = m_mapCheckResults.find(client);
    if (byClient != m_mapCheckResults.end()) {
        if (byClient->second.size() > most)
            return false;
        for (const auto& result : byClient->second)
            out.setResult(result.first, result.second.addresses.empty());
    }
    // The running module may have been given a result above as well; CCheckStates tests for
    // running first, so that one wins.
    if (m_bChecking && m_curCheck.first == client)
        out.setRunning(m_curCheck.second);
    return true;
}

// Hands out a copy, so the caller can read it without the lock while callbacks go on writing. When
// it returns false, out is unchanged.
bool CSafetyCheck::report(const Key& module, CCheckReport& out) const
{
    boost::shared_lock<boost::shared_mutex> lock(m_mutexCheckResults);
    const auto byClient = m_mapCheckResults.find(module.first);
    if (byClient == m_mapCheckResults.end())
        return false;
    const auto it = byClient->second.find(module.second);
    if (it == byClient->second.end())
        return false;
    out = it->second;
    return true;
}

// Creates the report if it is missing, so the caller must hold m_mutexCheckResults exclusively and
// use the reference only as long as it does.
CCheckReport& CSafetyCheck::reportOf(const Key& module)
{
    return m_mapCheckResults[module.first][module.second];
}

// Forgets the modules of one client that no longer exist, and returns whether the running check
// was stopped for that reason.
bool CSafetyCheck::keepOnly(const std::string& client, const std::function<bool(const std::string&)>& exists)
{
    if (!hasResults())
        return false;
    const Key running = current();
    bool stopped = false;
    // Must come before the lock below: stop takes the same mutex, and it still writes the method
    // into the report that is erased afterwards.
    if (!running.second.empty() && running.first == client && !exists(running.second))
        stopped = stop();
    boost::unique_lock<boost::shared_mutex> lock(m_mutexCheckResults);
    const auto byClient = m_mapCheckResults.find(client);
    if (byClient == m_mapCheckResults.end())
        return stopped;
    std::unordered_map<std::string, CCheckReport>& reports = byClient->second;
    for (auto it = reports.begin(); it != reports.end();) {
        // The predicate runs under the exclusive lock, so it must not call back into methods that
        // take the results mutex.
        if (!exists(it->first))
            it = reports.erase(it);
        else
            ++it;
    }
    // A client left without reports is removed too, so that hasResults can become false again.
    if (reports.empty())
        m_mapCheckResults.erase(byClient);
    return stopped;
}

// Replaces all reports with ones that hold addresses only. A module with an empty set still gets a
// report and so counts as passed.
void CSafetyCheck::restore(const Key& current, const std::map<Key, std::set<std::string>>& addresses)
{
    {
        boost::unique_lock<boost::shared_mutex> lock(m_mutexCheckResults);
        m_mapCheckResults.clear();
        for (const auto& entry : addresses)
            reportOf(entry.first).addresses = entry.second;
    }
    boost::unique_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
    m_curCheck = current;
    // An empty module name means that no check is current. Neither the thread nor the monitor is
    // started here.
    m_bChecking = !current.second.empty();
}

// Gives the map that restore takes; passed modules are in it with an empty set.
std::map<CSafetyCheck::Key, std::set<std::string>> CSafetyCheck::addresses() const
{
    std::map<Key, std::set<std::string>> out;
    boost::shared_lock<boost::shared_mutex> lock(m_mutexCheckResults);
    for (const auto& byClient : m_mapCheckResults)
        for (const auto& entry : byClient.second)
            out[Key(byClient.first, entry.first)] = entry.second.addresses;
    return out;
}

void CSafetyCheck::requestIPWhiteList()
{
    requestIPWhiteList(m_strCheckClientName);
}

// An empty name sends the query to the centre itself, any other name to the client registered
// under it.
void CSafetyCheck::requestIPWhiteList(const std::string& clientName)
{
    boost::shared_ptr<rkservice::CItsmQueryDataReq> req(new rkservice::CItsmQueryDataReq());
    req->m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
    utils::RKError err;
    std::vector<rkservice::IDataPtr> records;
    bson::BSONObj reply;
    CItsmClientCenter* centre = utils::CSingletonT<CItsmClientCenter>::instance();
    if (!clientName.empty()) {
        const boost::shared_ptr<CItsmClient> client = centre->getClientByName(clientName);
        if (client)
            client->queryData(req, err, records, &reply, 0);
        else // no query: not an empty whitelist either
            err = utils::RKError::fail("unknown service client: " + clientName);
    } else {
        centre->queryData(req, err, records, &reply, 0);
    }

    // On failure the monitor and the report keep the whitelist they had, because an empty one
    // would make allowed connections look illegal.
    if (!err.isSuccess()) {
        log("requestIPWhiteList", (boost::format("requestIPWhiteList failed! errMsg: %1%") % err.errorMsg()).str());
        return;
    }
    std::set<std::string> whitelist;
    for (const rkservice::IDataPtr& data : records) {
        const boost::shared_ptr<rkservice::CNetworkConnectWhite> entry =
            boost::dynamic_pointer_cast<rkservice::CNetworkConnectWhite>(data);
        if (entry)
            whitelist.insert(entry->m_strAddress + ":" + entry->m_strPort);
    }
    {
        boost::unique_lock<boost::shared_mutex> results(m_mutexCheckResults);
        boost::shared_lock<boost::shared_mutex> check(m_mutexCurCheckRow);
        // The report keeps what it was compared against for the dialog's hints; after a stop there
        // is no current report to give it to.
        if (m_bChecking)
            reportOf(m_curCheck).whitelist = whitelist;
    }
    if (m_pIPChecker)
        m_pIPChecker->setIPWhitelist(whitelist);
}

void CSafetyCheck::onIlleagleIPFind(std::string address)
{
    // An empty text in the set would fail the check with a blank row.
    if (address.empty())
        return;
    // Exclusive for the report that is written, shared for the current check that is only read;
    // holding both keeps a stop from coming between test and insert.
    boost::unique_lock<boost::shared_mutex> results(m_mutexCheckResults);
    boost::shared_lock<boost::shared_mutex> check(m_mutexCurCheckRow);
    // A report after the stop has no module to go to.
    if (!m_bChecking)
        return;
    reportOf(m_curCheck).addresses.insert(address);
}

void CSafetyCheck::onIllegalSightings(const std::vector<std::string>& addresses)
{
    // One time for the whole batch, taken before waiting for the locks, so its addresses carry the
    // same moment.
    const QDateTime at = QDateTime::currentDateTime();
    boost::unique_lock<boost::shared_mutex> results(m_mutexCheckResults);
    boost::shared_lock<boost::shared_mutex> check(m_mutexCurCheckRow);
    if (!m_bChecking)
        return;
    // Times and counts only: the verdict comes from the report's addresses, not from here.
    reportOf(m_curCheck).sightings.record(addresses, at);
}

void CSafetyCheck::onProblem(const utils::IPAndFileChecker::Problem& problem)
{
    // Built before the locks are taken, so the time in the text is when the problem was reported.
    const QString line = problemLine(problem);
    {
        boost::unique_lock<boost::shared_mutex> results(m_mutexCheckResults);
        boost::shared_lock<boost::shared_mutex> check(m_mutexCurCheckRow);
        if (!m_bChecking)
            return;
        reportOf(m_curCheck).addresses.insert(line.toStdString());
    }
    log("onProblem", line.toStdString());
    // A new instance being watched is news, not something the check missed.
    if (problem.kind != utils::IPAndFileChecker::Problem::Followed)
        emit sigWatchProblem(int(problem.kind), line);
}

void CSafetyCheck::onWatched(const utils::IPAndFileChecker::Watched& watched)
{
    // Reads the whole executable, so it runs before the locks and does not hold up a table fill.
    const QString md5 = md5Of(watched.pid, watched.path);
    // The line break matters: CCheckResultDlg splits there to show the path and the digest on
    // separate lines.
    const QString line = QStringLiteral("进程 %1: %2\nMD5 %3")
                             .arg(watched.pid)
                             .arg(watched.path.empty() ? QStringLiteral("(路径不可读)") : UW::sToQs(watched.path),
                                  md5.isEmpty() ? QStringLiteral("(不可读)") : md5);
    {
        boost::unique_lock<boost::shared_mutex> results(m_mutexCheckResults);
        boost::shared_lock<boost::shared_mutex> check(m_mutexCurCheckRow);
        if (!m_bChecking)
            return;
        reportOf(m_curCheck).processes << line;
    }
    // Works on a copy because replace changes the string in place.
    log("onWatched", "watching " + QString(line).replace(QLatin1Char('\n'), QStringLiteral(", ")).toStdString());
}

void CSafetyCheck::slotWatchProblem(int kind, QString line)
{
    // The signal is queued and may arrive after a stop. The kind is noted before the box opens, so
    // a second problem of that kind, delivered by the box's own event loop, does not stack another
    // box.
    if (!isRunning() || !m_setBoxedKinds.insert(kind).second)
        return;
    // Nothing follows the box: whatever its nested loop destroys is not touched after it.
    UW::CMessageBox::warning(nullptr, m_pBoxParent, QStringLiteral("安全性校验"),
                             QStringLiteral("安全性校验未能看到交易客户端的全部连接, 本次校验将不予通过:\n%1").arg(line),
                             QMessageBox::Ok, QMessageBox::NoButton);
}

// Call it without the results lock, which report takes itself.
void CSafetyCheck::logStop(const Key& module)
{
    CCheckReport r;
    if (!report(module, r))
        return;
    log("stop", (boost::format("safety check of %1% stopped: %2%, watched by %3%; %4%") % module.second %
                 (r.addresses.empty() ? "passed" : "failed") % r.method.toStdString() %
                 r.processes.join(QStringLiteral("; ")).replace(QLatin1Char('\n'), QStringLiteral(", ")).toStdString())
                    .str());
}

void CSafetyCheck::log(const std::string& function, const std::string& message) const
{
    // Leaves before a logger is looked up or text is built when logging is off.
    if (!utils::CSingletonT<utils::CLogCenter>::instance()->logEnabled())
        return;
    const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("RKStdFile");
    const log4cxx::LevelPtr level = log4cxx::Level::toLevel(20000);
    if (!logger->isEnabledFor(level))
        return;
    bson::StringBuilder text;
    // The owner's pointer is printed as a number to tell instances apart and is not dereferenced.
    text << "[" << static_cast<long long>(reinterpret_cast<intptr_t>(m_pLogOwner)) << "] "
         << "[" << m_strLogClass << "::" << function << "] " << message;
    // The level was tested above, so forcedLog writes without testing it again.
    logger->forcedLog(level, text.str(), LOG4CXX_LOCATION);
}

} // namespace KDS
