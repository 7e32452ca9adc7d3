#include "CDemoClientProcess.h"
#include "CLoopbackListeners.h"
#include "CAdminLog.h"
#include "CDatabaseStore.h"
#include "CModalDriver.h"
#include "CTestDatabase.h"
#include "CTableDriver.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CStandardTable.h"
#include "module/CStrengthenTradeListPanel.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "safety/CCheckResultDlg.h"
#include "safety/CCheckSightings.h"
#include "utils/CLogCenter.h"
#include "utils/CSingletonT.h"
#include "utils/IPAndFileChecker.h"
#include "utils/LuaModuleCtrl.h"
#include "utils/ProcessID.h"

#include <QApplication>
#include <QDateTime>
#include <QtTest>
#include <boost/thread/locks.hpp>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {
const int DT_MODULE = 12398;
const int DT_NETWORK = 12407;
const int DT_USER = 12208;
const std::set<int> kAllRights{12531, 12532, 12533, 12534, 12536, 12538};
const std::string kMd5 = "0123456789abcdef0123456789abcdef";
enum { COL_OPERATE = 2, COL_CHECK = 3 };
enum { BTN_SAFETY_CHECK = 84 };

const QString kStart = QStringLiteral("开始安全性校验");
const QString kStop = QStringLiteral("停止");

// The panel's safety check state, for the tests.
class TestPanel : public KDS::CStrengthenTradeListPanel
{
public:
    UW::CStandardTable* table() const { return m_pTable; }
    utils::IPAndFileChecker* checker() const { return m_pIPChecker; }

    std::map<int, std::set<std::string>> results()
    {
        boost::shared_lock<boost::shared_mutex> lock(m_mutexCheckResults);
        return m_mapCheckResults;
    }
    std::set<std::string> results(int row) { return results()[row]; }
    int currentRow()
    {
        boost::shared_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
        return m_nCurCheckRow;
    }
    void setCheckState(int currentRow, const std::map<int, std::set<std::string>>& results)
    {
        {
            boost::unique_lock<boost::shared_mutex> lock(m_mutexCheckResults);
            m_mapCheckResults = results;
        }
        boost::unique_lock<boost::shared_mutex> lock(m_mutexCurCheckRow);
        m_nCurCheckRow = currentRow;
    }
    void report(const std::string& address) { onIlleagleIPFind(address); }
    void makeChecker() { m_pIPChecker = new utils::IPAndFileChecker(0); }
    void fetchWhitelist(const std::string& clientName)
    {
        m_strCheckClientName = clientName;
        requestIPWhiteList();
    }
    void joinCheckThread() { m_checkThread.join(); }

    QString buttonText(int row) const
    {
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
    struct Line
    {
        int level;
        std::string text;
        std::string function;
    };
    std::vector<Line> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void close() override {}
    bool requiresLayout() const override { return false; }

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string text;
        log4cxx::helpers::Transcoder::encode(event->getMessage(), text);
        m_lines.push_back({event->getLevel()->toInt(), text, event->getLocationInformation().getMethodName()});
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

std::set<std::string> asSet(const QStringList& l)
{
    std::set<std::string> s;
    for (const QString& e : l)
        s.insert(e.toStdString());
    return s;
}

QStringList tableColumn(UW::CStandardTable* t)
{
    t->flush();
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << t->itemText(r, 0);
    return out;
}

} // namespace

class TestSafetyCheck : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<CTestEnvironment> m_env;
    std::unique_ptr<CModalDriver> m_driver;
    CFakeStore& store() { return m_env->centre(); }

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
        if (!client.start(CDemoClientProcess::demoPath(), targets)) {
            qWarning("%s", qPrintable(client.error()));
            return false;
        }
        // Another VomuClient.exe started earlier on this machine would be found first.
        QElapsedTimer clock;
        clock.start();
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
        utils::CSingletonT<luawrapper::LuaModuleCtrl>::instance()->setEnabledModules(
            luawrapper::LuaModuleCtrl::defaultModules());
        store().setQueryResult(DT_USER, {testrec::user(1, "admin")});
    }

    void cleanup()
    {
        for (const CModalDriver::Box& b : m_driver->boxes())
            if (!b.expected)
                qWarning("unexpected box %s: %s", qPrintable(b.title), qPrintable(b.text));
        QCOMPARE(m_driver->unexpectedCount(), 0);
        m_driver.reset();
        m_env.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

        QTRY_COMPARE_WITH_TIMEOUT(panel->results(row), asSet(expected), 60000);
        // A full round more adds nothing.
        const unsigned long polls = panel->checker()->pollCount();
        QTRY_VERIFY_WITH_TIMEOUT(panel->checker()->pollCount() >= polls + 2, 60000);
        QCOMPARE(panel->results(row), asSet(expected));

        QVERIFY(panel->clickCheckButton(row));
        QCOMPARE(panel->buttonText(row), kStart);
        QCOMPARE(panel->currentRow(), -1);
        QVERIFY(!panel->checker()->isChecking());
        QCOMPARE(panel->checkText(row), QStringLiteral("校验未通过"));
        QCOMPARE(panel->checkColor(row), QStringLiteral("clr_global_rise"));
        QVERIFY(panel->checkClickable(row));

        QStringList shown;
        QString title;
        QList<QStringList> details; // first seen, last seen, times, nearest entries
        m_driver->onModal([&](QWidget* w) {
            title = static_cast<UW::CCustomDialog*>(w)->title();
            UW::CStandardSimpleTable* t = w->findChild<UW::CStandardSimpleTable*>();
            shown = tableColumn(t);
            for (int r = 0; r < t->rowCount(); ++r)
                details << QStringList{t->itemText(r, 1), t->itemText(r, 2), t->itemText(r, 3), t->itemText(r, 4)};
            QVERIFY(CModalDriver::clickButton(w, QStringLiteral("确定")));
        });
        CTableDriver::clickCell(panel->table(), row, COL_CHECK);
        QCOMPARE(m_driver->pendingActions(), 0);
        QCOMPARE(title, QStringLiteral("检验结果"));
        QCOMPARE(shown, expected);
        // Seen in every poll from the first to the last; each has a whitelisted neighbour on its address.
        QCOMPARE(details.size(), expected.size());
        for (const QStringList& d : details) {
            const QDateTime first = QDateTime::fromString(d[0], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            const QDateTime last = QDateTime::fromString(d[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY2(first.isValid() && last.isValid() && first <= last, qPrintable(d.join(QLatin1Char('|'))));
            QVERIFY2(d[2].toInt() >= 2, qPrintable(d[2]));
            QVERIFY2(d[3].startsWith(QStringLiteral("同地址 ")), qPrintable(d[3]));
        }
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
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), database);

        CDemoClientProcess client;
        QVERIFY(startTradingClient(client, {QStringLiteral("127.0.0.1:%1").arg(allowed),
                                            QStringLiteral("127.0.0.1:%1").arg(other)}));
        TestPanel panel;
        panel.resize(1400, 600);
        panel.show();
        panel.switchSystem(0, QString());
        CTestEnvironment::settle();
        QCOMPARE(panel.table()->rowCount(), 1);
        QVERIFY(panel.clickCheckButton(0));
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

        panel->setCheckState(2, {});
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
        panel->setCheckState(-1, {{1, {"10.9.9.9:1"}}});
        CDemoClientProcess client;
        QVERIFY(startTradingClient(client, {}));

        store().hold();
        QVERIFY(panel->clickCheckButton(1));
        QVERIFY(store().waitHeld(60000));
        QVERIFY(panel->results(1).empty());
        QVERIFY(panel->clickCheckButton(1));
        store().release();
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
            QTRY_VERIFY_WITH_TIMEOUT(!panel->results(0).empty(), 60000);
        }
        panel.reset();
        if (releaser.joinable())
            releaser.join();
    }

    // What the checker reports: duplicates once, empty ignored, nothing while no check runs.
    void reportsByRow()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel();
        panel->setCheckState(2, {{0, {"1.1.1.1:1"}}});
        panel->report("10.0.0.1:80");
        panel->report("10.0.0.1:80");
        panel->report("");
        panel->report("10.0.0.2:443");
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
        panel->checker()->setIPWhitelist(previous);
        panel->fetchWhitelist(client.toStdString());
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

    // The dialog shows beside each address when it was first and last seen and how often.
    void resultDialogDetails()
    {
        KDS::CCheckResultDlg dialog;
        KDS::CCheckSightings sightings;
        const QDateTime t0(QDate(2026, 12, 23), QTime(9, 30, 0));
        sightings.record({"10.0.0.1:444", "10.0.0.9:1"}, t0);
        sightings.record({"10.0.0.1:444"}, t0.addSecs(2));
        dialog.setData({"10.0.0.9:1", "10.0.0.1:444"});
        dialog.setDetails(sightings, {"10.0.0.1:443"});
        UW::CStandardSimpleTable* t = dialog.findChild<UW::CStandardSimpleTable*>();
        t->flush();
        QCOMPARE(tableColumn(t), QStringList({"10.0.0.1:444", "10.0.0.9:1"})); // the address column and order stay
        QCOMPARE(t->columnHeader(0), QStringLiteral("地址"));
        QCOMPARE(t->itemText(0, 1), QStringLiteral("2026-12-23 09:30:00"));
        QCOMPARE(t->itemText(0, 2), QStringLiteral("2026-12-23 09:30:02"));
        QCOMPARE(t->itemText(0, 3), QStringLiteral("2"));
        QCOMPARE(t->itemText(0, 4), QStringLiteral("同地址 10.0.0.1:443"));
        QCOMPARE(t->itemText(1, 3), QStringLiteral("1"));
        QCOMPARE(t->itemText(1, 4), QString());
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
        addresses.clear();
        QCOMPARE(tableColumn(dialog.findChild<UW::CStandardSimpleTable*>()),
                 QStringList({"10.0.0.2:443", "192.168.1.9:80", "[::1]:9000"}));
        dialog.setData({"10.1.1.1:1"});
        QCOMPARE(tableColumn(dialog.findChild<UW::CStandardSimpleTable*>()), QStringList({"10.1.1.1:1"}));

        m_driver->onModal([&](QWidget* w) { QVERIFY(CModalDriver::clickButton(w, button)); });
        dialog.exec();
        QCOMPARE(m_driver->pendingActions(), 0);
        QVERIFY(!dialog.isVisible());
    }

    // itsm-admin --log: the failed query's line lands in the file (last: the logger keeps the file).
    void adminLogFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("admin.log"));
        QString error;
        QVERIFY(!CAdminLog::enable(dir.filePath(QStringLiteral("missing/admin.log")), &error));
        QVERIFY(error.contains(QStringLiteral("missing/admin.log")));
        QVERIFY(!utils::CSingletonT<utils::CLogCenter>::instance()->logEnabled());
        QVERIFY2(CAdminLog::enable(file, &error), qPrintable(error));
        QVERIFY(utils::CSingletonT<utils::CLogCenter>::instance()->logEnabled());

        store().setQueryError(DT_NETWORK, "store down");
        std::unique_ptr<TestPanel> panel = loadedPanel();
        panel->makeChecker();
        panel->fetchWhitelist(std::string());
        QFile log(file);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral("INFO  RKStdFile - [")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("requestIPWhiteList failed! errMsg: store down")), qPrintable(text));
    }
};

QTEST_MAIN(TestSafetyCheck)
#include "tst_safety_check.moc"
