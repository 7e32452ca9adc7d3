/*
 * Runs the trade list panel's safety check against real loopback connections and reads the verdict
 * from the panel. A demo process called VomuClient.exe opens the connections, the store supplies
 * modules and the network whitelist, and the check reports endpoints that are not whitelisted. A
 * typical test scripts the store, starts the client, loads the panel, clicks a row's check button,
 * polls until the monitor's threads have reported, clicks again to stop, then compares button,
 * check cell and stored addresses. TestPanel exposes the panel's inner state, so other tests can
 * put a check into a given state or feed it addresses without a process.
 */
#include "CDemoClientProcess.h"
#include "CFakeProcessNetwork.h"
#include "CLoopbackListeners.h"
#include "CAdminLog.h"
#include "store/CDatabaseStore.h"
#include "CModalDriver.h"
#include "CTestDatabase.h"
#include "CTableDriver.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CStandardTable.h"
#include "module/CStrengthenTradeListPanel.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "safety/CCheckResultDlg.h"
#include "safety/CCheckSightings.h"
#include "safety/CSafetyCheck.h"
#include "utils/CLogCenter.h"
#include "utils/CSingletonT.h"
#include "utils/IPAndFileChecker.h"
#include "utils/LuaModuleCtrl.h"
#include "utils/ProcessID.h"
#include "os/IProcessNetwork.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QSizeGrip>
#include <QtTest>
#include <boost/thread/locks.hpp>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {
// Data types under which the fake store files its canned answers: DT_MODULE fills the panel's
// rows, DT_NETWORK answers the check's whitelist query, and DT_USER is set for every test in
// init().
const int DT_MODULE = 12398;
const int DT_NETWORK = 12407;
const int DT_USER = 12208;
const std::set<int> kAllRights{12531, 12532, 12533, 12534, 12536, 12538};
const std::string kMd5 = "0123456789abcdef0123456789abcdef";
// Columns of the module table. Column 0 holds the module's name, which rowOf() searches.
enum { COL_OPERATE = 2, COL_CHECK = 3 };
// One button both starts and stops a check, so a second click on the same row ends it. Its
// caption, kStart or kStop, tells the tests which of the two comes next.
enum { BTN_SAFETY_CHECK = 84 };

const QString kStart = QStringLiteral("开始安全性校验");
const QString kStop = QStringLiteral("停止");

// The panel's safety check state, for the tests.
class TestPanel : public KDS::CStrengthenTradeListPanel
{
public:
    // The second half of a key is the module's name. The first half keeps modules of the same name
    // under different clients apart. Results are stored by this key and not by row, so a test must
    // turn rows into keys while the table still shows them.
    typedef KDS::CSafetyCheck::Key Key;
    UW::CStandardTable* table() const { return m_pTable; }
    // The panel keeps ownership: this pointer, and the one checker() returns, must not be used
    // once the panel is gone.
    KDS::CSafetyCheck* safety() const { return m_pSafetyCheck.get(); }
    // Null until a check has really started or makeChecker() was called. refusalsAndReuse() relies
    // on that to show that a refused start creates nothing.
    utils::IPAndFileChecker* checker() const { return m_pSafetyCheck->checker(); }
    Key key(int row) const { return checkKey(row); }
    // Searches the rows as they are shown now, so the answer changes with a sort, a filter or a
    // reload. Returns -1 when the module has no row, for example because it is filtered out.
    int rowOf(const std::string& name) const
    {
        for (int r = 0; r < m_pTable->rowCount(); ++r)
            if (m_pTable->itemText(r, 0).toStdString() == name)
                return r;
        return -1;
    }

    // By the rows the modules are shown in now.
    std::map<int, std::set<std::string>> results()
    {
        std::map<int, std::set<std::string>> out;
        // A stored module that has no row at the moment comes out under -1, because rowOf() finds
        // nothing for it.
        for (const auto& entry : m_pSafetyCheck->addresses())
            out[rowOf(entry.first.second)] = entry.second;
        return out;
    }
    // A row without a stored result gives an empty set, since operator[] creates the entry it does
    // not find.
    std::set<std::string> results(int row) { return m_pSafetyCheck->addresses()[key(row)]; }
    int currentRow()
    {
        // An empty module name in the current key means that no check runs. The result is also -1
        // when the checked module has no row now.
        const Key current = m_pSafetyCheck->current();
        return current.second.empty() ? -1 : rowOf(current.second);
    }
    void setCheckState(int currentRow, const std::map<int, std::set<std::string>>& results)
    {
        std::map<Key, std::set<std::string>> byModule;
        for (const auto& entry : results)
            byModule[key(entry.first)] = entry.second;
        m_pSafetyCheck->restore(currentRow == -1 ? Key() : key(currentRow), byModule);
    }
    // Enters by the panel's own handler for a found address, so a test can play the checker's part
    // from the GUI thread.
    void report(const std::string& address) { onIlleagleIPFind(address); }
    // Lets a test have a checker with no client process running; whitelistQuery() reads and writes
    // the checker's whitelist through it.
    void makeChecker() { m_pSafetyCheck->ensureChecker(0); }
    void fetchWhitelist(const std::string& clientName) { m_pSafetyCheck->requestIPWhiteList(clientName); }
    // Once this returns, the thread that queries the whitelist has finished, so its effect can be
    // asserted without polling.
    void joinCheckThread() { m_pSafetyCheck->waitForCheckThread(); }
    void filter(const QString& text) { filterTradeTable(text); }

    QString buttonText(int row) const
    {
        // The delegates know their rows by the row number as text. If the column has another
        // delegate the caption comes back empty, which equals neither kStart nor kStop, so the
        // comparison in the test fails.
        auto* b = qobject_cast<UW::CBaseTableColumnMultiButtonsDelegate*>(m_pTable->columnDelegate(COL_OPERATE));
        return b ? b->getText(QString::number(row), BTN_SAFETY_CHECK) : QString();
    }
    UW::CBaseTableColumnSimpleTextDelegate* checks() const
    {
        return qobject_cast<UW::CBaseTableColumnSimpleTextDelegate*>(m_pTable->columnDelegate(COL_CHECK));
    }
    QString checkText(int row) const { return checks()->getItemText(QString::number(row)); }
    QString checkColor(int row) const { return checks()->itemColorKey(QString::number(row)); }
    bool checkClickable(int row) const { return checks()->isItemClickable(QString::number(row)); }

    bool clickCheckButton(int row)
    {
        return CTableDriver::clickRowButton(m_pTable, row, COL_OPERATE, BTN_SAFETY_CHECK);
    }
};

// Records what reaches the logger.
class CaptureAppender : public log4cxx::AppenderSkeleton
{
public:
    // The level is kept as log4cxx's integer, where INFO is 20000, and the function comes from the
    // event's location information.
    struct Line
    {
        int level;
        std::string text;
        std::string function;
    };
    std::vector<Line> lines()
    {
        // The vector is copied under the lock, so the caller can walk its copy while another
        // thread still appends.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void close() override {}
    // append() takes the raw message from the event, so log4cxx needs no layout for this appender.
    bool requiresLayout() const override { return false; }

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string text;
        // log4cxx keeps messages in its own string type, whose character width depends on how the
        // library was built. The transcoder turns it into a std::string in either case.
        log4cxx::helpers::Transcoder::encode(event->getMessage(), text);
        m_lines.push_back({event->getLevel()->toInt(), text, event->getLocationInformation().getMethodName()});
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Drops order and duplicates, so an expected list can be compared with the set of addresses the
// check stores.
std::set<std::string> asSet(const QStringList& l)
{
    std::set<std::string> s;
    for (const QString& e : l)
        s.insert(e.toStdString());
    return s;
}

// Reads the first column from top to bottom as the table orders it, so comparing the result with a
// list tests the sorting as well as the content.
QStringList tableColumn(UW::CStandardTable* t)
{
    t->flush();
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << t->itemText(r, 0);
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// every test and every data row. A slot ending in _data supplies the rows of the slot it is named
// after. The helpers above the slots section are not run as tests.
class TestSafetyCheck : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<CTestEnvironment> m_env;
    std::unique_ptr<CModalDriver> m_driver;
    // Refers into m_env, which init() replaces for each test, so the reference must not be kept
    // from one test to the next.
    CFakeStore& store() { return m_env->centre(); }

    // Loads a panel with alpha, beta and gamma in rows 0, 1 and 2; the tests count on these
    // positions. It sets the centre's DT_MODULE answer itself, so a test that wants other modules
    // must script them after this call and reload.
    std::unique_ptr<TestPanel> loadedPanel()
    {
        store().setQueryResult(DT_MODULE, {testrec::module("alpha", kMd5), testrec::module("beta", kMd5),
                                           testrec::module("gamma", kMd5)});
        std::unique_ptr<TestPanel> panel(new TestPanel());
        panel->resize(1400, 600);
        panel->show();
        panel->switchSystem(0, QString());
        CTestEnvironment::settle();
        return panel;
    }

    // The demo trading client connected to `targets`, once it is the VomuClient.exe the panel finds.
    bool startTradingClient(CDemoClientProcess& client, const QStringList& targets)
    {
        // A failed start is only printed and returned as false; the caller's QVERIFY turns it into
        // a test failure.
        if (!client.start(CDemoClientProcess::demoPath(), targets)) {
            qWarning("%s", qPrintable(client.error()));
            return false;
        }
        // Another VomuClient.exe started earlier on this machine would be found first.
        QElapsedTimer clock;
        clock.start();
        // Looks the process up by name every 50 ms for up to 120 seconds, until the pid found is
        // the one just started. This also covers the moment before the new process is visible.
        // Because the client must be the first one found, a test that starts two at once can use
        // this helper only for the first.
        while (utils::getProcessID("VomuClient.exe") != long(client.pid())) {
            if (clock.elapsed() > 120000) {
                qWarning("another VomuClient.exe (pid %ld) keeps running", utils::getProcessID("VomuClient.exe"));
                return false;
            }
            QTest::qWait(50);
        }
        return true;
    }

private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    void init()
    {
        m_env.reset(new CTestEnvironment());
        m_driver.reset(new CModalDriver());
        m_env->setRights(kAllRights);
        // The set of enabled modules sits in a process-wide singleton that outlives m_env, so it
        // is put back to the defaults before each test.
        utils::CSingletonT<luawrapper::LuaModuleCtrl>::instance()->setEnabledModules(
            luawrapper::LuaModuleCtrl::defaultModules());
        store().setQueryResult(DT_USER, {testrec::user(1, "admin")});
    }

    void cleanup()
    {
        // The boxes are printed before the count is compared, because a failing QCOMPARE returns
        // from cleanup() at once and shows nothing but two numbers.
        for (const CModalDriver::Box& b : m_driver->boxes())
            if (!b.expected)
                qWarning("unexpected box %s: %s", qPrintable(b.title), qPrintable(b.text));
        QCOMPARE(m_driver->unexpectedCount(), 0);
        m_driver.reset();
        m_env.reset();
        // Objects given to deleteLater() wait for an event loop to delete them. Sending those
        // events here makes them go in the test that created them and not in the middle of the
        // next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The log centre is a singleton too, and whitelistQuery() and adminLogFile() switch it on.
        utils::CSingletonT<utils::CLogCenter>::instance()->setLogEnabled(false);
    }

    void endToEnd_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("ipv4") << "ipv4";
        QTest::newRow("ipv6 and ipv4-mapped") << "ipv6";
    }

    // The real client's connections against the stored network whitelist: exactly the others
    // are reported, and the result dialog lists them in ascending order.
    void endToEnd()
    {
        QFETCH(QString, family);
        CLoopbackListeners listeners;
        QStringList targets, expected;
        std::vector<rkservice::IDataPtr> whitelist;
        if (family == QLatin1String("ipv4")) {
            // Even turns are expected in the report and odd turns are whitelisted. Of the four
            // connections, i = 0 and 2 must be reported, while i = 1 and 3 put four records for
            // two endpoints into the whitelist.
            for (int i = 0; i < 4; ++i) {
                const quint16 port = listeners.add(false);
                QVERIFY(port);
                targets << QStringLiteral("127.0.0.1:%1").arg(port);
                if (i % 2) {
                    whitelist.push_back(testrec::network("n" + std::to_string(i), "127.0.0.1", std::to_string(port)));
                    // Stored twice: one element of the checker's set.
                    whitelist.push_back(testrec::network("d" + std::to_string(i), "127.0.0.1", std::to_string(port)));
                } else {
                    expected << targets.last();
                }
            }
        } else {
            // A port of 0 means that the listener could not be opened. For IPv6 this skips the
            // row, since a machine may have no such loopback; for IPv4 it fails the test.
            const quint16 six[2] = {listeners.add(true), listeners.add(true)};
            if (!six[0] || !six[1])
                QSKIP("no IPv6 loopback on this machine");
            const quint16 four[2] = {listeners.add(false), listeners.add(false)};
            QVERIFY(four[0] && four[1]);
            targets << QStringLiteral("[::1]:%1").arg(six[0]) << QStringLiteral("[::1]:%1").arg(six[1])
                    << QStringLiteral("[::ffff:127.0.0.1]:%1").arg(four[0])
                    << QStringLiteral("[::ffff:127.0.0.1]:%1").arg(four[1]);
            whitelist.push_back(testrec::network("v6", "::1", std::to_string(six[0])));
            whitelist.push_back(testrec::network("mapped", "127.0.0.1", std::to_string(four[0])));
            expected << QStringLiteral("[::1]:%1").arg(six[1]) << QStringLiteral("127.0.0.1:%1").arg(four[1]);
        }
        // Records of another type in the answer are skipped.
        whitelist.push_back(testrec::module("not an endpoint", kMd5));
        store().setQueryResult(DT_NETWORK, whitelist);
        // The dialog's rows are compared with this list position by position. The order is by
        // characters, not by port number: a port 9000 would come after 40000 on the same address.
        expected.sort();

        CDemoClientProcess client;
        QVERIFY(startTradingClient(client, targets));
        std::unique_ptr<TestPanel> panel = loadedPanel();
        const int row = 1;
        QVERIFY(panel->clickCheckButton(row));
        QCOMPARE(panel->buttonText(row), kStop);
        QCOMPARE(panel->checkText(row), QStringLiteral("校验中"));
        QCOMPARE(panel->currentRow(), row);
        QVERIFY(panel->checker());

        // Addresses arrive from the monitor's thread some time after the click, so the set is
        // polled while the event loop keeps running.
        QTRY_COMPARE_WITH_TIMEOUT(panel->results(row), asSet(expected), 60000);
        // A full round more adds nothing.
        const unsigned long polls = panel->checker()->pollCount();
        // Two more polls are needed to be sure of a whole one. If the count read was 5, the poll
        // that makes it 6 may already have been under way; the one that makes it 7 began
        // afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(panel->checker()->pollCount() >= polls + 2, 60000);
        QCOMPARE(panel->results(row), asSet(expected));

        QVERIFY(panel->clickCheckButton(row));
        QCOMPARE(panel->buttonText(row), kStart);
        QCOMPARE(panel->currentRow(), -1);
        QVERIFY(!panel->checker()->isChecking());
        // The verdict appears only with the stop; until then the cell reads 校验中. A row with stored
        // addresses gets the failed text, its own colour and a clickable cell, whereas
        // refusalsAndReuse() shows the counterpart for a row with none.
        QCOMPARE(panel->checkText(row), QStringLiteral("校验未通过"));
        QCOMPARE(panel->checkColor(row), QStringLiteral("clr_global_rise"));
        QVERIFY(panel->checkClickable(row));

        QStringList shown, tips, lines;
        QString title;
        int columns = 0;
        // The handler must be registered before the click, because the dialog runs its own event
        // loop inside clickCell(). The lambda runs in that loop, copies what it needs into the
        // locals and has to close the dialog, or clickCell() would not return.
        m_driver->onModal([&](QWidget* w) {
            title = static_cast<UW::CCustomDialog*>(w)->title();
            UW::CStandardSimpleTable* t = w->findChild<UW::CStandardSimpleTable*>();
            shown = tableColumn(t);
            columns = t->columnCount();
            // The model is indexed by view row, which can differ from the table's own row number
            // once the list is sorted, so viewRow() translates first.
            for (int r = 0; r < t->rowCount(); ++r)
                tips << t->model()->index(t->viewRow(r), 0).data(Qt::ToolTipRole).toString();
            for (UW::CSimpleTextWidget* line : w->findChildren<UW::CSimpleTextWidget*>())
                lines << line->text();
            QVERIFY(CModalDriver::clickButton(w, QStringLiteral("确定")));
        });
        CTableDriver::clickCell(panel->table(), row, COL_CHECK);
        // No action left over proves that the dialog did open and the handler ran; without this
        // the empty locals could come from a click that did nothing.
        QCOMPARE(m_driver->pendingActions(), 0);
        QCOMPARE(title, QStringLiteral("检验结果"));
        QCOMPARE(shown, expected);
        QCOMPARE(columns, 1);
        // Each address's tooltip: when it was seen, and its whitelisted neighbour on the same address.
        QCOMPARE(tips.size(), expected.size());
        // In both families every reported endpoint shares its address with a whitelisted one on
        // another port, so each tooltip must name a neighbour on the same address.
        for (const QString& tip : tips) {
            QVERIFY2(tip.contains(QStringLiteral("首次发现 ")) && tip.contains(QStringLiteral("最后发现 ")), qPrintable(tip));
            QVERIFY2(tip.contains(QStringLiteral("相近的白名单条目: 同地址 ")), qPrintable(tip));
        }
        // Under the table: how it watched, and the client by pid, path and digest.
        const QString process = lines.filter(QStringLiteral("进程 %1: ").arg(client.pid())).value(0);
        QVERIFY2(process.endsWith(QFileInfo(CDemoClientProcess::demoPath()).canonicalFilePath()),
                 qPrintable(lines.join(QLatin1Char('|'))));
        QFile exe(CDemoClientProcess::demoPath());
        QVERIFY(exe.open(QIODevice::ReadOnly));
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(exe.readAll(), QCryptographicHash::Md5).toHex());
        QVERIFY2(lines.contains(QStringLiteral("MD5 ") + md5), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY2(!lines.filter(QStringLiteral("监视方式: ")).isEmpty(), qPrintable(lines.join(QLatin1Char('|'))));
        // Only this row was checked.
        QCOMPARE(panel->results().size(), size_t(1));
    }

    // The same against the reference client's own SQLite store.
    void referenceStore()
    {
        CLoopbackListeners listeners;
        const quint16 allowed = listeners.add(false), other = listeners.add(false);
        QVERIFY(allowed && other);
        CTestDatabase db;
        QVERIFY(db.isValid());
        boost::shared_ptr<CDatabaseStore> database(new CDatabaseStore(db.path()));
        database->setSignedInUser("admin");
        // Both records go in through the store's own operate() call: one whitelisted endpoint, and
        // the one module that becomes the panel's single row.
        for (const auto& add : {std::make_pair(int(rkservice::DATA_TYPE_NETWORK_WHITE),
                                               rkservice::IDataPtr(testrec::network("quotes", "127.0.0.1",
                                                                                    std::to_string(allowed)))),
                                std::make_pair(int(rkservice::DATA_TYPE_FRAMEWORK_WHITE),
                                               rkservice::IDataPtr(testrec::module("grid", kMd5)))}) {
            rkservice::COperateDataReq req;
            req.m_nDataType = add.first;
            req.m_nOperateType = rkservice::OPERATE_ADD;
            req.m_vecDatas = {add.second};
            QVERIFY(database->operate(req).isSuccess());
        }
        // Installed under the empty client name, the one switchSystem(0, QString()) selects below.
        // It has to be in place before the panel loads its modules.
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), database);

        CDemoClientProcess client;
        QVERIFY(startTradingClient(client, {QStringLiteral("127.0.0.1:%1").arg(allowed),
                                            QStringLiteral("127.0.0.1:%1").arg(other)}));
        // Declared after the client, so it is destroyed first, while the process it watched is
        // still running.
        TestPanel panel;
        panel.resize(1400, 600);
        panel.show();
        panel.switchSystem(0, QString());
        CTestEnvironment::settle();
        QCOMPARE(panel.table()->rowCount(), 1);
        QVERIFY(panel.clickCheckButton(0));
        // Stopping too early would leave nothing to judge, so the test waits for two polls. The
        // checker is tested for null first, because it exists only once the check has started.
        QTRY_VERIFY_WITH_TIMEOUT(panel.checker() && panel.checker()->pollCount() >= 2, 60000);
        QVERIFY(panel.clickCheckButton(0));
        QCOMPARE(panel.results(0), std::set<std::string>{"127.0.0.1:" + std::to_string(other)});
        QCOMPARE(panel.checkText(0), QStringLiteral("校验未通过"));
    }

    // One check at a time; a missing client; the checker is created once and reused.
    void refusalsAndReuse()
    {
        store().setQueryResult(DT_NETWORK, {});
        std::unique_ptr<TestPanel> panel = loadedPanel();

        // Row 2 is only marked as under check; no thread runs and no checker exists. This is why
        // checker() must still be null after the refusal below.
        panel->setCheckState(2, {});
        // A message box blocks the click that raises it, so its answer has to be queued
        // beforehand.
        m_driver->answerBox(QMessageBox::Yes);
        QVERIFY(panel->clickCheckButton(0));
        QCOMPARE(m_driver->boxes().size(), 1);
        QCOMPARE(m_driver->boxes()[0].title, QStringLiteral("提示"));
        QCOMPARE(m_driver->boxes()[0].text, QStringLiteral("已有其他检测正在运行!"));
        QCOMPARE(panel->currentRow(), 2);
        QCOMPARE(panel->buttonText(0), kStart);
        QVERIFY(!panel->checker());
        panel->setCheckState(-1, {});

        // Other test runs on this machine may start a VomuClient.exe at any time: the case is
        // checked only when none ran before and none came up meanwhile.
        bool missing = utils::getProcessID("VomuClient.exe") == -1;
        if (missing) {
            m_driver->clear();
            m_driver->answerBox(QMessageBox::Yes);
            QVERIFY(panel->clickCheckButton(0));
            // The stop caption means that a client appeared between the lookup and the click, so a
            // check really started. It is stopped again, its state and boxes are cleared, and the
            // case counts as not testable.
            if (panel->buttonText(0) == kStop) {
                missing = false;
                QVERIFY(panel->clickCheckButton(0));
                panel->setCheckState(-1, {});
                m_driver->clear();
            }
        }
        if (missing) {
            QCOMPARE(m_driver->boxes().size(), 1);
            QCOMPARE(m_driver->boxes()[0].title, QStringLiteral("错误"));
            QCOMPARE(m_driver->boxes()[0].text, QStringLiteral("未检测到进程,请确认程序 VomuClient.exe 已启动."));
            QCOMPARE(panel->buttonText(0), kStart);
            QCOMPARE(panel->checkText(0), QString());
            QVERIFY(panel->results().empty());
            QVERIFY(!panel->checker());
        } else {
            qWarning("a VomuClient.exe is running here: the missing-client case is left out");
        }

        CDemoClientProcess client;
        // A client with no targets opens no connections, so a check of it has nothing to report
        // and ends with 校验通过, a cell that cannot be clicked.
        QVERIFY(startTradingClient(client, {}));
        QVERIFY(panel->clickCheckButton(0));
        utils::IPAndFileChecker* first = panel->checker();
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(first->isChecking(), 60000);
        QVERIFY(panel->clickCheckButton(0));
        QCOMPARE(panel->checkText(0), QStringLiteral("校验通过"));
        QCOMPARE(panel->checkColor(0), QStringLiteral("clr_text_default"));
        QVERIFY(!panel->checkClickable(0));
        QVERIFY(panel->clickCheckButton(2));
        // The same pointer after a check of another row shows that the checker is kept across
        // checks and not built anew for each.
        QCOMPARE(panel->checker(), first);
        QCOMPARE(panel->currentRow(), 2);
        QVERIFY(panel->clickCheckButton(2));
        QCOMPARE(panel->currentRow(), -1);
    }

    // A stop that comes while the check's thread is still in its query leaves the checker stopped;
    // a restart empties the row's old addresses first.
    void stopDuringTheQuery()
    {
        store().setQueryResult(DT_NETWORK, {});
        std::unique_ptr<TestPanel> panel = loadedPanel();
        // An old address for row 1, so that the test can see it disappear at the restart.
        panel->setCheckState(-1, {{1, {"10.9.9.9:1"}}});
        CDemoClientProcess client;
        QVERIFY(startTradingClient(client, {}));

        // The hold must be set before the click, or the query could be answered before the test
        // gets to stop the check.
        store().hold();
        QVERIFY(panel->clickCheckButton(1));
        QVERIFY(store().waitHeld(60000));
        // The set is already empty while the query is still held, so it is cleared at the start of
        // the check and not when the whitelist arrives.
        QVERIFY(panel->results(1).empty());
        // This stop has to return while the query is still held: release() comes after it on the
        // same thread, so a stop that waited for the query would never end.
        QVERIFY(panel->clickCheckButton(1));
        store().release();
        // The thread gets its answer only after the stop. Joining it first makes the next
        // assertions final: a late answer must not set the checker going.
        panel->joinCheckThread();
        QVERIFY(panel->checker());
        QVERIFY(!panel->checker()->isChecking());
        QCOMPARE(panel->buttonText(1), kStart);
        QCOMPARE(panel->checkText(1), QStringLiteral("校验通过"));
    }

    void destroyWhileChecking_data()
    {
        QTest::addColumn<bool>("inQuery");
        QTest::newRow("monitor running") << false;
        QTest::newRow("thread in its query") << true;
    }

    // Neither the check's thread nor the monitor may reach a destroyed panel.
    void destroyWhileChecking()
    {
        QFETCH(bool, inQuery);
        CLoopbackListeners listeners;
        const quint16 port = listeners.add(false);
        QVERIFY(port);
        store().setQueryResult(DT_NETWORK, {});
        std::unique_ptr<TestPanel> panel = loadedPanel();
        CDemoClientProcess client;
        QVERIFY(startTradingClient(client, {QStringLiteral("127.0.0.1:%1").arg(port)}));

        std::thread releaser;
        if (inQuery)
            store().hold();
        QVERIFY(panel->clickCheckButton(0));
        if (inQuery) {
            QVERIFY(store().waitHeld(60000));
            // The destructor waits for the query; let it go once the panel is on its way out.
            releaser = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                store().release();
            });
        } else {
            // An address in the set proves that the monitor is running and reporting when the
            // panel is destroyed.
            QTRY_VERIFY_WITH_TIMEOUT(!panel->results(0).empty(), 60000);
        }
        panel.reset();
        // The releaser was started only for the query case. It must be joined before the test
        // returns, since destroying a std::thread that is still joinable ends the program.
        if (releaser.joinable())
            releaser.join();
    }

    // Results belong to their module: a reload in another order, a filter, a sort or a client
    // switch never shows one on another module's row; a module deleted elsewhere drops its result,
    // and a check of it ends.
    void resultsStayWithTheirModule()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel();
        const TestPanel::Key beta = panel->key(1), alpha = panel->key(0);
        QCOMPARE(beta.second, std::string("beta"));
        // Alpha is under check and beta holds one address, while gamma has neither; the rest of
        // the test follows these three states through each change of the table.
        panel->safety()->restore(alpha, {{beta, {"10.0.0.1:1"}}});
        // Tells a module that is not shown, "(no row)", from a row whose check cell is empty, so
        // that a missing row cannot pass for one without a result.
        const auto shows = [&panel](const std::string& name) {
            const int row = panel->rowOf(name);
            return row < 0 ? QStringLiteral("(no row)") : panel->checkText(row);
        };
        const auto reload = [&](std::vector<rkservice::IDataPtr> modules) {
            store().setQueryResult(DT_MODULE, modules);
            panel->switchSystem(0, QString());
            CTestEnvironment::settle();
        };

        // The order is reversed: alpha and gamma change places and beta stays in the middle. A
        // result kept by row number would now show alpha's running check on gamma.
        reload({testrec::module("gamma", kMd5), testrec::module("beta", kMd5), testrec::module("alpha", kMd5)});
        QCOMPARE(shows("gamma"), QString());
        QCOMPARE(shows("beta"), QStringLiteral("校验未通过"));
        QCOMPARE(shows("alpha"), QStringLiteral("校验中"));
        QCOMPARE(panel->buttonText(panel->rowOf("alpha")), kStop);
        QCOMPARE(panel->buttonText(panel->rowOf("beta")), kStart);

        panel->filter(QStringLiteral("ga"));
        QCOMPARE(panel->table()->rowCount(), 1);
        QCOMPARE(shows("gamma"), QString());
        panel->filter(QString());
        panel->table()->sortByColumn(0, Qt::DescendingOrder);
        QStringList shown;
        m_driver->onModal([&](QWidget* w) {
            shown = tableColumn(w->findChild<UW::CStandardSimpleTable*>());
            QVERIFY(CModalDriver::clickButton(w, QStringLiteral("确定")));
        });
        // The row is looked up at the moment of the click, since the filter and the sort before it
        // may have moved beta.
        CTableDriver::clickCell(panel->table(), panel->rowOf("beta"), COL_CHECK);
        QCOMPARE(shown, QStringList{"10.0.0.1:1"});

        // Another client's beta is another module.
        CFakeStore& branch = m_env->addClient("branch");
        branch.setQueryResult(DT_MODULE, {testrec::module("beta", kMd5), testrec::module("alpha", kMd5)});
        panel->switchSystem(0, QStringLiteral("branch"));
        CTestEnvironment::settle();
        QCOMPARE(shows("beta"), QString());
        QCOMPARE(shows("alpha"), QString());
        // The centre's alpha is still under check at this point, but the branch's alpha must offer
        // a start, because the two have different keys.
        QCOMPARE(panel->buttonText(panel->rowOf("alpha")), kStart);
        panel->switchSystem(0, QString());
        CTestEnvironment::settle();
        QCOMPARE(shows("beta"), QStringLiteral("校验未通过"));

        // Beta and alpha are gone from the client's list. Beta's address is dropped, and the check
        // ends because alpha was the module being checked.
        reload({testrec::module("gamma", kMd5)});
        QVERIFY(panel->safety()->addresses().empty());
        QVERIFY(!panel->safety()->isRunning());
        // Modules that come back under their old names start empty; a dropped result is not
        // revived.
        reload({testrec::module("beta", kMd5), testrec::module("alpha", kMd5)});
        QCOMPARE(shows("beta"), QString());
        QCOMPARE(shows("alpha"), QString());
    }

    // The monitor may not read the client's sockets: the administrator is told at once, and the
    // check fails with a line that says why, never "校验通过".
    void cannotReadNeverPasses()
    {
        store().setQueryResult(DT_NETWORK, {});
        CDemoClientProcess client;
        QVERIFY(startTradingClient(client, {}));
        std::unique_ptr<TestPanel> panel = loadedPanel();
        const unsigned long pid = static_cast<unsigned long>(client.pid());
        // The real process is still needed so that the panel finds a client and starts the check.
        // The factory then gives the checker a fake network that answers Denied for that pid. The
        // pid is captured by value, as the factory runs later, and the checker takes ownership of
        // the fake network.
        panel->safety()->setCheckerFactory([pid](unsigned long watched) {
            CFakeProcessNetwork* net = new CFakeProcessNetwork();
            CFakeProcessNetwork::Process p;
            p.name = "VomuClient.exe";
            p.status = os::ReadStatus::Denied;
            p.error = "Permission denied";
            net->set(pid, p);
            return new utils::IPAndFileChecker(watched, std::unique_ptr<os::IProcessNetwork>(net), nullptr);
        });
        m_driver->answerBox(QMessageBox::Ok);
        QVERIFY(panel->clickCheckButton(0));
        // The box is raised by what the monitor finds and not by the click itself, so its arrival
        // is polled.
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->boxes().size(), 1, 60000);
        QCOMPARE(m_driver->boxes()[0].title, QStringLiteral("安全性校验"));
        QVERIFY2(m_driver->boxes()[0].text.contains(QStringLiteral("Permission denied")), qPrintable(m_driver->boxes()[0].text));
        QVERIFY(panel->clickCheckButton(0));
        QCOMPARE(panel->checkText(0), QStringLiteral("校验未通过"));
        // The reason is stored as a line in the same set as the addresses. The set is therefore
        // not empty, and the verdict at the stop cannot be a pass.
        const std::set<std::string> lines = panel->results(0);
        QCOMPARE(lines.size(), size_t(1));
        QVERIFY2(QString::fromStdString(*lines.begin()).startsWith(QStringLiteral("无法监视: 进程 %1 ").arg(pid)),
                 lines.begin()->c_str());
    }

    // The client exits and starts again during the check: the new instance is watched and its
    // connections reported; the exit is part of the result.
    void followsARestartedClient()
    {
        CLoopbackListeners listeners;
        const quint16 allowed = listeners.add(false), other = listeners.add(false);
        QVERIFY(allowed && other);
        store().setQueryResult(DT_NETWORK, {testrec::network("quotes", "127.0.0.1", std::to_string(allowed))});
        std::unique_ptr<CDemoClientProcess> first(new CDemoClientProcess());
        QVERIFY(startTradingClient(*first, {QStringLiteral("127.0.0.1:%1").arg(allowed)}));
        // Read now, because the object is gone when the exit line is checked at the end.
        const long firstPid = first->pid();
        std::unique_ptr<TestPanel> panel = loadedPanel();
        QVERIFY(panel->clickCheckButton(0));
        // Waits until the first instance has been watched for a while; otherwise its exit might
        // not be noticed as one.
        QTRY_VERIFY_WITH_TIMEOUT(panel->checker()->pollCount() >= 2, 60000);
        m_driver->answerBox(QMessageBox::Ok);
        // The first client must end before the second is started: startTradingClient() waits until
        // a lookup by name finds the new pid.
        first.reset();
        CDemoClientProcess second;
        QVERIFY(startTradingClient(second, {QStringLiteral("127.0.0.1:%1").arg(other)}));
        const std::string illegal = "127.0.0.1:" + std::to_string(other);
        QTRY_VERIFY_WITH_TIMEOUT(panel->results(0).count(illegal), 60000);
        // The exit's box is queued from the monitor's thread: shown before the check is stopped.
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->boxes().size(), 1, 60000);
        QVERIFY(panel->clickCheckButton(0));
        QStringList lines;
        // Besides the illegal address, the set holds the lines about the exit and the new process,
        // so the test searches it and does not compare it whole.
        for (const std::string& line : panel->results(0))
            lines << QString::fromStdString(line);
        QVERIFY2(!lines.filter(QStringLiteral("进程 %1 已于 ").arg(firstPid)).isEmpty(), qPrintable(lines.join('|')));
        QVERIFY2(!lines.filter(QStringLiteral("新进程 %1 自 ").arg(second.pid())).isEmpty(), qPrintable(lines.join('|')));
        QCOMPARE(panel->checkText(0), QStringLiteral("校验未通过"));
        QCOMPARE(m_driver->boxes().size(), 1); // the exit, once
    }

    // A process of the same name started first, with no connections, hides nothing.
    void decoyDoesNotHide()
    {
        CLoopbackListeners listeners;
        const quint16 port = listeners.add(false);
        QVERIFY(port);
        store().setQueryResult(DT_NETWORK, {});
        CDemoClientProcess decoy, real;
        QVERIFY(startTradingClient(decoy, {}));
        // Started directly, because startTradingClient() would wait for this process to be the
        // first one found, which cannot happen while the decoy runs.
        QVERIFY2(real.start(CDemoClientProcess::demoPath(), {QStringLiteral("127.0.0.1:%1").arg(port)}),
                 qPrintable(real.error()));
        // Confirms the setup: the lookup by name gives the decoy, so the connection is reported
        // only if the check looks beyond that one pid.
        QCOMPARE(utils::getProcessID("VomuClient.exe"), long(decoy.pid()));
        std::unique_ptr<TestPanel> panel = loadedPanel();
        QVERIFY(panel->clickCheckButton(2));
        QTRY_COMPARE_WITH_TIMEOUT(panel->results(2), std::set<std::string>{"127.0.0.1:" + std::to_string(port)}, 60000);
        QVERIFY(panel->clickCheckButton(2));
        QCOMPARE(panel->checkText(2), QStringLiteral("校验未通过"));
    }

    // A connection of 3 ms, as a beacon makes, is reported (from the kernel's events).
    void reportsAShortConnection()
    {
        std::string why;
        // Creating the source is not enough to know whether events work here, since opening it can
        // still be refused; the test is skipped in both cases.
        std::unique_ptr<os::ITcpEventSource> probe = os::ITcpEventSource::create();
        if (!probe || !probe->open(why))
            QSKIP(qPrintable(QStringLiteral("no connect events here: %1").arg(QString::fromStdString(why))));
        // Closes the trial source before the panel's check sets up its own monitoring.
        probe.reset();
        CLoopbackListeners listeners;
        const quint16 port = listeners.add(false);
        QVERIFY(port);
        store().setQueryResult(DT_NETWORK, {});
        std::unique_ptr<TestPanel> panel = loadedPanel();
        CDemoClientProcess client;
        // Held for 3 out of every 500, the connection is open 0.6 % of the time, so periodic
        // polling would mostly miss it. That is why the test depends on events.
        QVERIFY(startTradingClient(client, {QStringLiteral("--beacon"), QStringLiteral("127.0.0.1:%1").arg(port),
                                            QStringLiteral("--every"), QStringLiteral("500"), QStringLiteral("--hold"),
                                            QStringLiteral("3")}));
        QVERIFY(panel->clickCheckButton(0));
        QTRY_COMPARE_WITH_TIMEOUT(panel->results(0), std::set<std::string>{"127.0.0.1:" + std::to_string(port)}, 60000);
        QVERIFY(panel->clickCheckButton(0));
    }

    // The monitor's threads report while the GUI thread starts, reads and drops checks: every
    // report lands on the module under check at that moment, and nothing waits on the other's
    // lock the wrong way round (a deadlock, or under the thread sanitizer a lock-order report).
    void locksUnderLoad()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel();
        KDS::CSafetyCheck* safety = panel->safety();
        const TestPanel::Key alpha = panel->key(0), beta = panel->key(1);
        std::atomic<bool> stop{false};
        std::vector<std::thread> reporters;
        // Each thread cycles through 200 addresses of its own, 10.0.t.0 to 10.0.t.199. Three
        // threads give at most 600 different strings per module, so the sets stay bounded however
        // long the threads run.
        for (int t = 0; t < 3; ++t) {
            reporters.emplace_back([safety, &stop, t] {
                for (int i = 0; !stop; ++i)
                    safety->onIlleagleIPFind("10.0." + std::to_string(t) + "." + std::to_string(i % 200) + ":1");
            });
        }
        for (int round = 0; round < 200; ++round) {
            // Even rounds check beta, odd rounds alpha. Passing back the current addresses makes
            // every round read and replace the whole map while the reporters write to it.
            safety->restore(round % 2 ? alpha : beta, safety->addresses());
            QVERIFY(safety->state(round % 2 ? alpha : beta) == KDS::CSafetyCheck::RUNNING);
            safety->state(round % 2 ? beta : alpha);
            // The predicate returns false only for beta, and only when the round is divisible by
            // 3. In rounds 0, 6, 12 and so on beta is also the module under check, so its removal
            // hits the running check as well.
            safety->keepOnly(alpha.first, [&](const std::string& name) { return name != beta.second || round % 3; });
            safety->stop();
        }
        // The reporters loop until they see this flag, so it must be set before the joins.
        stop = true;
        for (std::thread& t : reporters)
            t.join();
        // Reports that arrive between a stop() and the next restore() belong to no module; an
        // entry under any other key, such as the empty one, would mean that one of them was
        // stored.
        for (const auto& entry : safety->addresses())
            QVERIFY(entry.first == alpha || entry.first == beta);
    }

    // What the checker reports: duplicates once, empty ignored, nothing while no check runs.
    void reportsByRow()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel();
        // Row 0 has an old result and row 2 is under check, so reports must add to row 2 and leave
        // row 0 as it is.
        panel->setCheckState(2, {{0, {"1.1.1.1:1"}}});
        panel->report("10.0.0.1:80");
        panel->report("10.0.0.1:80");
        panel->report("");
        panel->report("10.0.0.2:443");
        // Ends the check but hands the results back unchanged, so the report that follows has no
        // module to go to and must be dropped.
        panel->setCheckState(-1, panel->results());
        panel->report("10.0.0.3:22");
        const std::map<int, std::set<std::string>> expected{{0, {"1.1.1.1:1"}}, {2, {"10.0.0.1:80", "10.0.0.2:443"}}};
        QCOMPARE(panel->results(), expected);
    }

    void whitelistQuery_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("logOn");
        // The text expected after the line's prefix. Empty means that no line may be logged, which
        // holds for a successful query and also for a failed one with the log off.
        QTest::addColumn<QString>("logged");
        QTest::newRow("centre") << "" << false << true << "";
        QTest::newRow("named client") << "branch" << false << true << "";
        QTest::newRow("query fails") << "" << true << true << "requestIPWhiteList failed! errMsg: store down";
        QTest::newRow("query fails, log off") << "" << true << false << "";
        QTest::newRow("unknown client") << "nobody" << false << true
                                        << "requestIPWhiteList failed! errMsg: unknown service client: nobody";
    }

    // The set handed to the checker, and the log line when the query fails.
    void whitelistQuery()
    {
        QFETCH(QString, client);
        QFETCH(bool, fails);
        QFETCH(bool, logOn);
        QFETCH(QString, logged);
        const std::vector<rkservice::IDataPtr> records{
            testrec::network("a", "10.0.0.1", "80"), testrec::network("b", " 10.0.0.1", "80 "),
            testrec::network("c", "10.0.0.1", "80"), testrec::module("m", kMd5)};
        CFakeStore& named = m_env->addClient("branch");
        named.setQueryResult(DT_NETWORK, records);
        store().setQueryResult(DT_NETWORK, records);
        // Only the centre's store is made to fail; the branch client still answers.
        if (fails)
            store().setQueryError(DT_NETWORK, "store down");

        log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("RKStdFile");
        std::shared_ptr<CaptureAppender> appender = std::make_shared<CaptureAppender>();
        logger->addAppender(appender);
        logger->setLevel(log4cxx::Level::getInfo());
        utils::CSingletonT<utils::CLogCenter>::instance()->setLogEnabled(logOn);

        std::unique_ptr<TestPanel> panel = loadedPanel();
        // What the checker had before is kept when the query fails.
        const std::set<std::string> previous{"192.168.0.1:1"};
        panel->makeChecker();
        // A known set put in beforehand lets the test tell a whitelist that was kept after a
        // failure from one that was emptied.
        panel->checker()->setIPWhitelist(previous);
        panel->fetchWhitelist(client.toStdString());
        // The logger is shared by the whole process, so the appender is taken off again before any
        // assertion can leave the test.
        logger->removeAppender(appender);

        const std::vector<CaptureAppender::Line> lines = appender->lines();
        if (logged.isEmpty()) {
            QCOMPARE(panel->checker()->ipWhitelist(),
                     fails ? previous : std::set<std::string>({"10.0.0.1:80", " 10.0.0.1:80 "}));
            QVERIFY(lines.empty());
            return;
        }
        QCOMPARE(panel->checker()->ipWhitelist(), previous);
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0].level, 20000);
        // The line starts with the panel's address as a decimal number and with the panel's class
        // name, although the request goes through the CSafetyCheck object.
        const std::string prefix = "[" + std::to_string(reinterpret_cast<intptr_t>(panel.get())) +
                                   "] [KDS::CStrengthenTradeListPanel::requestIPWhiteList] ";
        QCOMPARE(QString::fromStdString(lines[0].text), QString::fromStdString(prefix) + logged);
        QVERIFY(!lines[0].function.empty());
    }

    // The dialog lists a copy of the set in ascending order and ends with either button.
    // The nearest whitelist entries of an illegal address: same address with another port first,
    // then the same port on another address.
    void nearestWhitelistEntries_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("nearest");
        QTest::newRow("another port") << "10.0.0.1:444" << QStringList{"同地址 10.0.0.1:443"};
        QTest::newRow("another address") << "10.0.0.9:7709" << QStringList{"同端口 10.0.0.2:7709"};
        QTest::newRow("both") << "10.0.0.1:7709" << QStringList{"同地址 10.0.0.1:443", "同端口 10.0.0.2:7709"};
        // The reported address has brackets and the whitelist entry "::1:9000" has none. They
        // match only if the port is split off at the last colon and the brackets are ignored.
        QTest::newRow("ipv6 in brackets") << "[::1]:80" << QStringList{"同地址 ::1:9000"};
        QTest::newRow("nothing near") << "192.168.9.9:1" << QStringList{};
    }

    void nearestWhitelistEntries()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, nearest);
        const std::set<std::string> whitelist{"10.0.0.1:443", "10.0.0.2:7709", "::1:9000"};
        QCOMPARE(KDS::CCheckSightings::nearestEntries(address.toStdString(), whitelist), nearest);
    }

    // Beside the one address column: each address's tooltip says when it was seen and what is near
    // it on the whitelist; the lines under the table say how the check watched and what.
    void resultDialogDetails()
    {
        KDS::CCheckResultDlg dialog;
        KDS::CCheckReport report;
        const QDateTime t0(QDate(2026, 12, 23), QTime(9, 30, 0));
        report.sightings.record({"10.0.0.1:444", "10.0.0.9:1"}, t0);
        report.sightings.record({"10.0.0.1:444"}, t0.addSecs(2));
        report.whitelist = {"10.0.0.1:443"};
        report.method = QStringLiteral("内核事件 + 快速轮询");
        report.processes << QStringLiteral("进程 7: /opt/trade/VomuClient.exe\nMD5 00ff")
                         << QStringLiteral("进程 9: /tmp/VomuClient.exe\nMD5 11ee");
        dialog.setData({"10.0.0.9:1", "10.0.0.1:444"});
        dialog.setDetails(report);
        UW::CStandardSimpleTable* t = dialog.findChild<UW::CStandardSimpleTable*>();
        QCOMPARE(tableColumn(t), QStringList({"10.0.0.1:444", "10.0.0.9:1"}));
        QCOMPARE(t->columnCount(), 1);
        QCOMPARE(t->columnHeader(0), QStringLiteral("地址"));
        QCOMPARE(t->columnWidth(0), 260);
        const auto tip = [t](int r) { return t->model()->index(t->viewRow(r), 0).data(Qt::ToolTipRole).toString(); };
        QCOMPARE(tip(0), QStringLiteral("首次发现 2026-12-23 09:30:00\n最后发现 2026-12-23 09:30:02\n次数 2\n"
                                        "相近的白名单条目: 同地址 10.0.0.1:443"));
        QCOMPARE(tip(1), QStringLiteral("首次发现 2026-12-23 09:30:00\n最后发现 2026-12-23 09:30:00\n次数 1"));
        QStringList lines;
        // Text and tooltip are joined with a bar, so that one lookup checks both for the same
        // widget.
        for (UW::CSimpleTextWidget* line : dialog.findChildren<UW::CSimpleTextWidget*>())
            lines << line->text() + QLatin1Char('|') + line->toolTip();
        const QString tipText = report.processes.join(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("监视方式: 内核事件 + 快速轮询|") + tipText));
        // With two processes the line gives their number and the first one's path, and the MD5
        // line is the first one's too. The second appears only in the tooltip, which lists them
        // all.
        QVERIFY(lines.contains(QStringLiteral("2 个进程受监视, 进程 7: /opt/trade/VomuClient.exe|") + tipText));
        QVERIFY(lines.contains(QStringLiteral("MD5 00ff|") + tipText));
    }

    void resultDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("ok") << "确定";
        QTest::newRow("cancel") << "取消";
    }

    void resultDialog()
    {
        QFETCH(QString, button);
        QWidget parent;
        KDS::CCheckResultDlg dialog(&parent);
        QCOMPARE(dialog.title(), QStringLiteral("检验结果"));
        QCOMPARE(dialog.size(), QSize(360, 400));
        std::set<std::string> addresses{"192.168.1.9:80", "10.0.0.2:443", "[::1]:9000"};
        dialog.setData(addresses);
        // Emptying the caller's set after setData() shows that the dialog does not refer back to
        // it.
        addresses.clear();
        // The order goes by characters: "10." comes before "192", and the bracket of an IPv6
        // address sorts after the digits.
        QCOMPARE(tableColumn(dialog.findChild<UW::CStandardSimpleTable*>()),
                 QStringList({"10.0.0.2:443", "192.168.1.9:80", "[::1]:9000"}));
        // A second call replaces the list and does not add to it.
        dialog.setData({"10.1.1.1:1"});
        QCOMPARE(tableColumn(dialog.findChild<UW::CStandardSimpleTable*>()), QStringList({"10.1.1.1:1"}));

        m_driver->onModal([&](QWidget* w) { QVERIFY(CModalDriver::clickButton(w, button)); });
        dialog.exec();
        QCOMPARE(m_driver->pendingActions(), 0);
        QVERIFY(!dialog.isVisible());
    }

    // The result dialog opens at 360 x 400 but can be made larger (its corner has a grip), names
    // the module checked above the list, and still adds no meta-object of its own.
    void resultDialogResizesAndNamesTheModule()
    {
        QWidget parent;
        KDS::CCheckResultDlg dialog(&parent);
        // metaObject() names the nearest class that declares Q_OBJECT, so getting the base class
        // here shows that the dialog does not declare it.
        QCOMPARE(QByteArray(dialog.metaObject()->className()), QByteArray("UW::CCommonDialog"));
        dialog.setModuleName(QStringLiteral("grid_trading"));
        dialog.setData({"10.0.0.2:443"});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(360, 400));
        QCOMPARE(dialog.title(), QStringLiteral("检验结果"));
        QStringList lines;
        for (UW::CSimpleTextWidget* line : dialog.findChildren<UW::CSimpleTextWidget*>())
            lines << line->text();
        QVERIFY2(lines.contains(QStringLiteral("功能扩展模块: grid_trading")), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(lines.contains(QStringLiteral("检测到非法IP连接")));
        QVERIFY(dialog.findChild<QSizeGrip*>());
        dialog.resize(640, 480);
        QCOMPARE(dialog.size(), QSize(640, 480));
        // The one column takes the room won.
        QTRY_VERIFY(dialog.findChild<UW::CStandardSimpleTable*>()->columnWidth(0) > 500);
        dialog.close();
    }

    // itsm-admin --log: the failed query's line lands in the file (last: the logger keeps the file).
    void adminLogFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("admin.log"));
        QString error;
        // The directory does not exist, so enabling must fail, name the path in the error and
        // leave logging off.
        QVERIFY(!CAdminLog::enable(dir.filePath(QStringLiteral("missing/admin.log")), &error));
        QVERIFY(error.contains(QStringLiteral("missing/admin.log")));
        QVERIFY(!utils::CSingletonT<utils::CLogCenter>::instance()->logEnabled());
        QVERIFY2(CAdminLog::enable(file, &error), qPrintable(error));
        QVERIFY(utils::CSingletonT<utils::CLogCenter>::instance()->logEnabled());

        store().setQueryError(DT_NETWORK, "store down");
        std::unique_ptr<TestPanel> panel = loadedPanel();
        panel->makeChecker();
        panel->fetchWhitelist(std::string());
        // The file is read while the logger still has it open, so the line must already have been
        // written out and not be waiting in a buffer.
        QFile log(file);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral("INFO  RKStdFile - [")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("requestIPWhiteList failed! errMsg: store down")), qPrintable(text));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots in their
// declared order; this keeps adminLogFile() last.
QTEST_MAIN(TestSafetyCheck)
#include "tst_safety_check.moc"
