#pragma once

#include "kds_panels_export.h"
#include "safety/CCheckReport.h"
#include "safety/CCheckStates.h"
#include "safety/CSafetyCheckThread.h"
#include "utils/IPAndFileChecker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <boost/thread/shared_mutex.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

class QWidget;

namespace KDS {

// The safety check of the module whitelist: one check at a time of the trading client's
// connections against the network whitelist, with what each module's last check found.
// Results are kept by module (the client's name and the module's), never by table row, so a
// filter, a sort or a reload cannot move them to another module.
//
// Threads: the GUI thread starts and stops checks and reads results; the check's own thread
// fetches the whitelist and starts the monitor; the monitor's thread reports what it sees.
// Two reader-writer locks: the result lock guards the reports, the check lock the module under
// check. A thread that holds both takes the result lock first: only the monitor's reports do
// (onIlleagleIPFind and its siblings), and nothing holds the check lock while it waits for the
// result lock.
class KDS_PANELS_EXPORT CSafetyCheck : public QObject
{
    Q_OBJECT
public:
    typedef std::pair<std::string, std::string> Key; // client name, module name
    typedef CCheckStates::State State;
    static constexpr State NONE = CCheckStates::NONE;
    static constexpr State RUNNING = CCheckStates::RUNNING;
    static constexpr State PASSED = CCheckStates::PASSED;
    static constexpr State FAILED = CCheckStates::FAILED;

    static const char* const kTradingClient;

    // Boxes go to `boxParent`; `logOwner` and `logClass` make the log lines' prefix.
    CSafetyCheck(QWidget* boxParent, const void* logOwner, const char* logClass);
    ~CSafetyCheck() override; // waits for the check's thread, stops the monitor

    // GUI thread. Shows its own refusals ("已有其他检测正在运行!", no trading client) and
    // returns whether the check started.
    bool start(const Key& module);
    // Stops the running check, if any; true when one ran.
    bool stop();
    State state(const Key& module) const { return state(module.first, module.second); }
    State state(const std::string& client, const std::string& module) const;
    // What state() says of every module of `client`, for a table fill: the locks taken once, not
    // twice a row. False, with `out` empty, when there are more than `most` results (copying them
    // would cost more than looking each row up).
    bool states(const std::string& client, size_t most, CCheckStates& out) const;
    bool report(const Key& module, CCheckReport& out) const;
    bool isRunning() const;
    // A check runs, or some module has a result.
    bool hasResults() const;
    Key current() const;
    // After a reload of `client`'s modules: the results of modules that no longer `exist` are
    // dropped, and a check of one of them is stopped. True when a check was stopped.
    bool keepOnly(const std::string& client, const std::function<bool(const std::string&)>& exists);

    // The check's thread: fetches the network whitelist of the check's client for the monitor.
    void requestIPWhiteList();
    void requestIPWhiteList(const std::string& clientName);
    // The monitor's thread: one illegal connection of the module under check.
    void onIlleagleIPFind(std::string address);

    utils::IPAndFileChecker* checker() const { return m_pIPChecker; }
    // The monitor, made on first use for `pid` with this object's callbacks; later uses point it
    // at `pid`.
    utils::IPAndFileChecker* ensureChecker(unsigned long pid);
    // Makes the monitor on the first check (the default watches this machine's processes).
    void setCheckerFactory(std::function<utils::IPAndFileChecker*(unsigned long pid)> factory);
    void waitForCheckThread() { m_checkThread.join(); }
    // Sets the state as a saved check left it: the module under check (an empty name: none) and
    // the reports' addresses.
    void restore(const Key& current, const std::map<Key, std::set<std::string>>& addresses);
    std::map<Key, std::set<std::string>> addresses() const;

signals:
    // The monitor cannot see something (queued to the GUI thread).
    void sigWatchProblem(int kind, QString line);

private slots:
    void slotWatchProblem(int kind, QString line);

private:
    void runCheck(Key module);
    void onIllegalSightings(const std::vector<std::string>& addresses);
    void onProblem(const utils::IPAndFileChecker::Problem& problem);
    void onWatched(const utils::IPAndFileChecker::Watched& watched);
    void log(const std::string& function, const std::string& message) const;
    void logStop(const Key& module);
    CCheckReport& reportOf(const Key& module); // the result lock held exclusively

    QPointer<QWidget> m_pBoxParent;
    const void* m_pLogOwner;
    std::string m_strLogClass;
    utils::IPAndFileChecker* m_pIPChecker = nullptr;
    std::function<utils::IPAndFileChecker*(unsigned long pid)> m_checkerFactory;

    // By client, then module: a table fill looks each row's module up by the record's own name.
    std::map<std::string, std::unordered_map<std::string, CCheckReport>> m_mapCheckResults;
    mutable boost::shared_mutex m_mutexCheckResults;
    Key m_curCheck;
    bool m_bChecking = false;
    mutable boost::shared_mutex m_mutexCurCheckRow;

    // Copied when a check starts: the check's thread reads this, not the panel's.
    std::string m_strCheckClientName;
    std::set<int> m_setBoxedKinds; // GUI thread: each cause gets one box per check
    CSafetyCheckThread m_checkThread;
};

} // namespace KDS
