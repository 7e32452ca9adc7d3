// Run monitoring: the run detail dialog opened from a module row, force stop, the blacklist
// widget, refreshes while the dialog is open, and refused changes.
#include "CMetaMethods.h"
#include "CModalDriver.h"
#include "CTableDriver.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CSmallNormalButton.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CStandardTable.h"
#include "kit/CUserTableCombobox.h"
#include "module/CStrengthenTradeListPanel.h"
#include "monitor/CBlackNameListWidget.h"
#include "monitor/CRunDetailDialog.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"

#include <QApplication>
#include <QMetaMethod>
#include <QtTest>
#include <functional>
#include <memory>

namespace {
const int DT_MODULE = 12398;
const int DT_USER = 12208;
const std::string kMd5 = "0123456789abcdef0123456789abcdef";
const std::set<int> kAllRights{12531, 12532, 12533, 12534, 12536};
enum { COL_NAME = 0, COL_OPERATE = 2 };
enum { RUN_USER = 0, RUN_ADDRESS = 1, RUN_STARTED = 2, RUN_OPERATE = 3 };

typedef boost::shared_ptr<rkservice::CFrameWorkWhite> ModulePtr;

class TestPanel : public KDS::CStrengthenTradeListPanel
{
public:
    UW::CStandardTable* table() const { return m_pTable; }
    KDS::CRunDetailDialog* runDetail() const { return m_pRunDetailDialog; }
    ModulePtr record(const std::string& name) const
    {
        auto it = m_mapWhiteList.find(name);
        return it == m_mapWhiteList.end() ? ModulePtr() : it->second;
    }
    int rowOf(const QString& name) const
    {
        for (int r = 0; r < m_pTable->rowCount(); ++r)
            if (m_pTable->itemText(r, COL_NAME) == name)
                return r;
        return -1;
    }
};

// The parts of an open run detail dialog, found as a person sees them.
struct Dialog
{
    explicit Dialog(KDS::CRunDetailDialog* dialog) : d(dialog)
    {
        for (UW::CStandardSimpleTable* t : d->findChildren<UW::CStandardSimpleTable*>())
            (t->id() == 0 ? runs : black) = t;
        blackList = d->findChild<KDS::CBlackNameListWidget*>();
        picker = d->findChild<KDS::CUserTableCombobox*>();
        for (UW::CSmallNormalButton* b : blackList->findChildren<UW::CSmallNormalButton*>())
            if (b->id() == 0)
                add = b;
    }

    static QStringList column(UW::CStandardTable* t, int col)
    {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r)
            out << t->itemText(r, col);
        return out;
    }
    QStringList runUsers() const { return column(runs, RUN_USER); }
    QStringList runAddresses() const { return column(runs, RUN_ADDRESS); }
    QStringList blackUsers() const
    {
        QStringList users = column(black, 0);
        users.sort();
        return users;
    }
    bool stop(int row) { return CTableDriver::clickRowButton(runs, row, RUN_OPERATE, 1); }
    bool remove(int row) { return CTableDriver::clickRowButton(black, row, 1, 1); }
    void tick(const QSet<int>& ids) { picker->changeUserIdToName(ids); }
    void pressAdd() { QTest::mouseClick(add, Qt::LeftButton); }

    KDS::CRunDetailDialog* d;
    UW::CStandardSimpleTable* runs = nullptr;
    UW::CStandardSimpleTable* black = nullptr;
    KDS::CBlackNameListWidget* blackList = nullptr;
    KDS::CUserTableCombobox* picker = nullptr;
    UW::CSmallNormalButton* add = nullptr;
};

// Closes the dialog however the steps end, so that a failed check never leaves it open.
struct Closer
{
    QDialog* d;
    ~Closer() { d->reject(); }
};

std::map<std::string, std::string> runs(std::initializer_list<std::pair<const std::string, std::string>> r) { return r; }

std::vector<std::string> sentBlackList(const CFakeStore::Request& r)
{
    auto rec = boost::dynamic_pointer_cast<rkservice::CFrameWorkWhite>(r.operate.m_vecDatas.at(0));
    return rec ? rec->m_vecBlackList : std::vector<std::string>{"<not a module record>"};
}

std::set<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

} // namespace

class TestRunDetail : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<CTestEnvironment> m_env;
    std::unique_ptr<CModalDriver> m_driver;

    CFakeStore& store() { return m_env->centre(); }
    std::vector<CFakeStore::Request> ops() { return store().operations(DT_MODULE); }

    std::unique_ptr<TestPanel> loadedPanel(const std::vector<rkservice::IDataPtr>& modules)
    {
        m_env->setRights(kAllRights);
        store().setQueryResult(DT_MODULE, modules);
        std::unique_ptr<TestPanel> panel(new TestPanel());
        panel->resize(1200, 600);
        panel->show();
        panel->switchSystem(0, QString());
        CTestEnvironment::settle();
        return panel;
    }

    // Opens the dialog with the module row's "运行监控" and runs the steps while it is open.
    void inDialog(TestPanel& panel, const QString& module, const std::function<void(Dialog&)>& steps)
    {
        bool ran = false;
        m_driver->onModal([&](QWidget* w) {
            // Run outside the driver's own timer, which cannot fire again until it returns:
            // the steps' message boxes need it.
            QTimer::singleShot(0, w, [&, w]() {
                KDS::CRunDetailDialog* d = qobject_cast<KDS::CRunDetailDialog*>(w);
                QVERIFY(d);
                Closer closer{d};
                Dialog dialog(d);
                ran = true;
                steps(dialog);
            });
        });
        const int row = panel.rowOf(module);
        QVERIFY(row >= 0);
        QVERIFY(CTableDriver::clickRowButton(panel.table(), row, COL_OPERATE, 82));
        QVERIFY(ran);
    }

private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    void init()
    {
        m_env.reset(new CTestEnvironment());
        m_driver.reset(new CModalDriver());
        store().setQueryResult(DT_USER, {testrec::user(1, "admin"), testrec::user(2, "zhangsan"),
                                         testrec::user(3, "lisi"), testrec::user(4, "wangwu"),
                                         testrec::user(5, "zhaoliu")});
    }

    void cleanup()
    {
        const int unexpected = m_driver->unexpectedCount();
        m_driver.reset();
        m_env.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(unexpected, 0);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // The meta-object orders the host relies on.
    void metaObjectOrder()
    {
        QCOMPARE(CMetaMethods::own(&KDS::CRunDetailDialog::staticMetaObject),
                 QStringList({CMetaMethods::normalized("signal ", "sigForceStopUser(const QString&)"),
                              CMetaMethods::normalized("slot ", "slotUpdateBlackList(const QSet<QString>&, int)"),
                              CMetaMethods::normalized("slot ", "slotForceStopUser(const QString&)")}));
        QCOMPARE(CMetaMethods::own(&KDS::CBlackNameListWidget::staticMetaObject),
                 QStringList({CMetaMethods::normalized("signal ", "sigUpdateBlackList(const QSet<QString>&, int)")}));
    }

    // The table lists the runs of users not on the blacklist; the blacklisted one still running
    // is stopped at once, with one force stop, and reported.
    void opensWithRunsAndStopsBlacklistedRunners()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel(
            {testrec::module("篮子交易", kMd5, {}, "",
                             runs({{"zhangsan:10.0.0.2:1", "09:31"}, {"zhangsan:10.0.0.1:1", "09:30"},
                                   {"lisi:10.0.0.3:7:x", "10:00"}, {"wangwu:10.0.0.4:1", "08:00"},
                                   {"zhaoliu:10.0.0.5:1", "08:05"}, {"bad:10.0.0.9", "07:00"},
                                   {"::", "06:00"}}),
                             {"wangwu", "zhaoliu"}),
             testrec::module("idle", kMd5)});
        // Held, so that the stop's message comes while the dialog is open.
        store().hold();
        inDialog(*panel, "篮子交易", [&](Dialog& dlg) {
            QCOMPARE(dlg.d->title(), QStringLiteral("运行监控"));
            QCOMPARE(dlg.d->size(), QSize(620, 660));
            QCOMPARE(dlg.d->getModuleName(), std::string("篮子交易"));
            // Key order; an entry of fewer than three parts is left out, empty parts count.
            QCOMPARE(dlg.runUsers(), (QStringList{"", "lisi", "zhangsan", "zhangsan"}));
            QCOMPARE(dlg.runAddresses(), (QStringList{"", "10.0.0.3", "10.0.0.1", "10.0.0.2"}));
            QCOMPARE(Dialog::column(dlg.runs, RUN_STARTED), (QStringList{"06:00", "10:00", "09:30", "09:31"}));
            QCOMPARE(dlg.blackUsers(), (QStringList{"wangwu", "zhaoliu"}));
            QCOMPARE(dlg.picker->checkItems(), (QSet<QString>{"wangwu", "zhaoliu"}));
            m_driver->answerBox(QMessageBox::Ok);
            store().release();
            CTestEnvironment::settle();
        });
        QCOMPARE(ops().size(), size_t(1));
        QCOMPARE(ops()[0].operate.m_nOperateType, 7);
        QCOMPARE(asSet(sentBlackList(ops()[0])), (std::set<std::string>{"wangwu", "zhaoliu"}));
        QCOMPARE(m_driver->boxes().size(), 1);
        QCOMPARE(m_driver->boxes()[0].title, QStringLiteral("提示"));
        QCOMPARE(m_driver->boxes()[0].text,
                 QStringLiteral("用户 wangwu zhaoliu 运行的增强模块 篮子交易 强制停止成功，已自动加入黑名单!"));

        // The same dialog, now on a module that nobody runs; nothing is sent.
        KDS::CRunDetailDialog* first = panel->runDetail();
        inDialog(*panel, "idle", [&](Dialog& dlg) {
            QCOMPARE(dlg.d, first);
            QVERIFY(dlg.runUsers().isEmpty());
            QVERIFY(dlg.blackUsers().isEmpty());
        });
        QCOMPARE(ops().size(), size_t(1));
    }

    void stopAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void stopAsksFirst()
    {
        QFETCH(bool, confirm);
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module(
            "m", kMd5, {}, "", runs({{"lisi:10.0.0.3:1", "t0"}, {"zhangsan:10.0.0.1:1", "t1"}}), {"wangwu"})});
        QString asked;
        inDialog(*panel, "m", [&](Dialog& dlg) {
            m_driver->answerBoxReading(confirm ? QMessageBox::Yes : QMessageBox::No, &asked);
            if (confirm)
                m_driver->answerBox(QMessageBox::Ok);
            QVERIFY(dlg.stop(1));
            CTestEnvironment::settle();
            QCOMPARE(dlg.runUsers(), confirm ? QStringList{"lisi"} : (QStringList{"lisi", "zhangsan"}));
            QCOMPARE(dlg.blackUsers(), confirm ? (QStringList{"wangwu", "zhangsan"}) : QStringList{"wangwu"});
        });
        QCOMPARE(m_driver->boxes()[0].text, QStringLiteral("用户正在使用，您确定要强制停止?"));
        QCOMPARE(m_driver->boxes()[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // The question names whom it stops, and where.
        QCOMPARE(asked, QStringLiteral("用户: zhangsan, 地址: 10.0.0.1"));
        QCOMPARE(panel->record("m")->m_vecBlackList,
                 confirm ? (std::vector<std::string>{"wangwu", "zhangsan"}) : std::vector<std::string>{"wangwu"});
        QCOMPARE(ops().size(), size_t(confirm ? 1 : 0));
        if (!confirm)
            return;
        QCOMPARE(ops()[0].operate.m_nOperateType, 7);
        QCOMPARE(sentBlackList(ops()[0]), (std::vector<std::string>{"wangwu", "zhangsan"}));
        QCOMPARE(m_driver->boxes().size(), 2);
        QCOMPARE(m_driver->boxes()[1].text, QStringLiteral("用户 zhangsan运行的增强模块 m 强制停止成功，已自动加入黑名单!"));
    }

    // Rows removed one after another (stops, a blacklisted runner's rows, blacklist deletes):
    // each later click acts on the row clicked.
    void rowsFollowSeveralRemovals()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module(
            "m", kMd5, {}, "",
            runs({{"a1:10.0.0.1:1", "t"}, {"lisi:10.0.0.2:1", "t"}, {"lisi:10.0.0.3:1", "t"},
                  {"wangwu:10.0.0.4:1", "t"}, {"zhangsan:10.0.0.5:1", "t"}, {"zhangsan:10.0.0.6:1", "t"},
                  {"zz:10.0.0.7:1", "t"}}))});
        inDialog(*panel, "m", [&](Dialog& dlg) {
            for (int i = 0; i < 2; ++i) {
                m_driver->answerBox(QMessageBox::Yes); // stop confirmation
                m_driver->answerBox(QMessageBox::Ok);  // stopped
            }
            m_driver->answerBox(QMessageBox::Yes); // blacklisting lisi stops him
            m_driver->answerBox(QMessageBox::Ok);  // lisi stopped through the blacklist
            for (int i = 0; i < 2; ++i) {
                m_driver->answerBox(QMessageBox::Yes);
                m_driver->answerBox(QMessageBox::Ok);
            }
            QVERIFY(dlg.stop(3)); // wangwu
            CTestEnvironment::settle();
            QCOMPARE(dlg.runAddresses(), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.5", "10.0.0.6", "10.0.0.7"}));
            QVERIFY(dlg.stop(3)); // zhangsan at 10.0.0.5
            CTestEnvironment::settle();
            QCOMPARE(dlg.runAddresses(), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.6", "10.0.0.7"}));
            // Both of lisi's rows go when he is blacklisted.
            dlg.tick({3});
            dlg.pressAdd();
            CTestEnvironment::settle();
            QCOMPARE(dlg.runAddresses(), (QStringList{"10.0.0.1", "10.0.0.6", "10.0.0.7"}));
            QVERIFY(dlg.stop(2)); // zz
            CTestEnvironment::settle();
            QVERIFY(dlg.stop(0)); // a1
            CTestEnvironment::settle();
            QCOMPARE(dlg.runUsers(), QStringList{"zhangsan"});
            QCOMPARE(dlg.blackUsers(), (QStringList{"a1", "lisi", "wangwu", "zhangsan", "zz"}));

            // Blacklist rows, deleted from the middle, the top and the end.
            for (int i = 0; i < 3; ++i) {
                const QStringList before = Dialog::column(dlg.black, 0);
                const int row = i == 0 ? 2 : i == 1 ? 0 : before.size() - 1;
                QVERIFY(dlg.remove(row));
                CTestEnvironment::settle();
                QStringList after = before;
                after.removeAt(row);
                QCOMPARE(Dialog::column(dlg.black, 0), after);
                const std::vector<std::string> sent = sentBlackList(ops().back());
                QCOMPARE(ops().back().operate.m_nOperateType, 0);
                QCOMPARE(std::count(sent.begin(), sent.end(), before[row].toStdString()), 0L);
                QCOMPARE(int(sent.size()), after.size());
                QVERIFY(!dlg.picker->checkItems().contains(before[row]));
            }
        });
        const std::vector<CFakeStore::Request> sent = ops();
        QCOMPARE(sent.size(), size_t(8));
        const std::vector<std::vector<std::string>> stops{
            {"wangwu"}, {"wangwu", "zhangsan"}, {"wangwu", "zhangsan", "lisi"},
            {"wangwu", "zhangsan", "lisi", "zz"}, {"wangwu", "zhangsan", "lisi", "zz", "a1"}};
        for (size_t i = 0; i < stops.size(); ++i) {
            QCOMPARE(sent[i].operate.m_nOperateType, 7);
            QCOMPARE(sentBlackList(sent[i]), stops[i]);
        }
        QCOMPARE(m_driver->boxes()[5].text, QStringLiteral("用户 lisi 运行的增强模块 m 强制停止成功，已自动加入黑名单!"));
    }

    // Stopping the second run of a user already stopped: no second copy, one blacklist row,
    // still a force stop.
    void stopAgainKeepsOneCopy()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel(
            {testrec::module("m", kMd5, {}, "", runs({{"zhangsan:10.0.0.1:1", "t"}, {"zhangsan:10.0.0.2:1", "t"}}))});
        inDialog(*panel, "m", [&](Dialog& dlg) {
            for (int i = 0; i < 2; ++i) {
                m_driver->answerBox(QMessageBox::Yes);
                m_driver->answerBox(QMessageBox::Ok);
            }
            QVERIFY(dlg.stop(0));
            CTestEnvironment::settle();
            QCOMPARE(dlg.runAddresses(), QStringList{"10.0.0.2"});
            QVERIFY(dlg.stop(0));
            CTestEnvironment::settle();
            QVERIFY(dlg.runUsers().isEmpty());
            QCOMPARE(dlg.blackUsers(), QStringList{"zhangsan"});
        });
        QCOMPARE(ops().size(), size_t(2));
        QCOMPARE(ops()[1].operate.m_nOperateType, 7);
        QCOMPARE(sentBlackList(ops()[1]), std::vector<std::string>{"zhangsan"});
    }

    void blacklistAddAndDelete()
    {
        std::unique_ptr<TestPanel> panel =
            loadedPanel({testrec::module("m", kMd5, {}, "", runs({{"lisi:10.0.0.3:1", "t"}}))});
        inDialog(*panel, "m", [&](Dialog& dlg) {
            // Nothing ticked: nothing changes, nothing is sent.
            dlg.pressAdd();
            CTestEnvironment::settle();
            QVERIFY(dlg.blackUsers().isEmpty());
            QCOMPARE(ops().size(), size_t(0));

            // Users not running: a plain save, no message; the same again is sent again.
            dlg.tick({2, 4});
            for (int i = 0; i < 2; ++i) {
                dlg.pressAdd();
                CTestEnvironment::settle();
                QCOMPARE(dlg.blackUsers(), (QStringList{"wangwu", "zhangsan"}));
                QCOMPARE(ops().size(), size_t(i + 1));
                QCOMPARE(ops().back().operate.m_nOperateType, 0);
                QCOMPARE(asSet(sentBlackList(ops().back())), (std::set<std::string>{"wangwu", "zhangsan"}));
            }
            QCOMPARE(m_driver->boxes().size(), 0);

            // Unticking a listed user keeps him; only his row's "删除" removes him.
            dlg.tick({2});
            dlg.pressAdd();
            CTestEnvironment::settle();
            QCOMPARE(dlg.blackUsers(), (QStringList{"wangwu", "zhangsan"}));
            QCOMPARE(asSet(sentBlackList(ops().back())), (std::set<std::string>{"wangwu", "zhangsan"}));

            // A running user, once confirmed: force stop, his row goes, and the message names him.
            m_driver->answerBox(QMessageBox::Yes);
            m_driver->answerBox(QMessageBox::Ok);
            dlg.tick({3});
            dlg.pressAdd();
            CTestEnvironment::settle();
            QCOMPARE(ops().back().operate.m_nOperateType, 7);
            QVERIFY(dlg.runUsers().isEmpty());
            QCOMPARE(m_driver->boxes().size(), 2);
            QCOMPARE(m_driver->boxes()[1].text, QStringLiteral("用户 lisi 运行的增强模块 m 强制停止成功，已自动加入黑名单!"));

            // Delete: a plain save without the user, unticked in the picker; no run row comes back.
            const int row = Dialog::column(dlg.black, 0).indexOf("zhangsan");
            QVERIFY(dlg.remove(row));
            CTestEnvironment::settle();
            QCOMPARE(dlg.blackUsers(), (QStringList{"lisi", "wangwu"}));
            QCOMPARE(ops().back().operate.m_nOperateType, 0);
            QCOMPARE(asSet(sentBlackList(ops().back())), (std::set<std::string>{"lisi", "wangwu"}));
            QCOMPARE(dlg.picker->checkItems(), (QSet<QString>{"lisi", "wangwu"}));
            QVERIFY(dlg.runUsers().isEmpty());
        });
        QCOMPARE(asSet(panel->record("m")->m_vecBlackList), (std::set<std::string>{"lisi", "wangwu"}));
    }

    // Blacklisting a user who runs the module stops his run: he is named (with his addresses)
    // and asked about first. Declined, he keeps running and stays off the list, while a user
    // added with him who does not run is added all the same.
    void blacklistingARunnerAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void blacklistingARunnerAsksFirst()
    {
        QFETCH(bool, confirm);
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module(
            "m", kMd5, {}, "", runs({{"lisi:10.0.0.3:1", "t"}, {"lisi:10.0.0.8:2", "t"}, {"zhangsan:10.0.0.1:1", "t"}}))});
        QString asked;
        inDialog(*panel, "m", [&](Dialog& dlg) {
            m_driver->answerBoxReading(confirm ? QMessageBox::Yes : QMessageBox::No, &asked);
            if (confirm)
                m_driver->answerBox(QMessageBox::Ok);
            dlg.tick({3, 4}); // lisi runs, wangwu does not
            dlg.pressAdd();
            CTestEnvironment::settle();
            QCOMPARE(dlg.runUsers(), confirm ? QStringList{"zhangsan"} : (QStringList{"lisi", "lisi", "zhangsan"}));
            QCOMPARE(dlg.blackUsers(), confirm ? (QStringList{"lisi", "wangwu"}) : QStringList{"wangwu"});
            QCOMPARE(dlg.picker->checkItems(), confirm ? (QSet<QString>{"lisi", "wangwu"}) : QSet<QString>{"wangwu"});
        });
        QCOMPARE(m_driver->boxes()[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(m_driver->boxes()[0].text.contains(QStringLiteral("强制停止")), qPrintable(m_driver->boxes()[0].text));
        QCOMPARE(asked, QStringLiteral("正在运行: lisi (10.0.0.3, 10.0.0.8)"));
        QCOMPARE(ops().size(), size_t(1));
        QCOMPARE(ops()[0].operate.m_nOperateType, confirm ? 7 : 0);
        QCOMPARE(asSet(sentBlackList(ops()[0])),
                 confirm ? (std::set<std::string>{"lisi", "wangwu"}) : std::set<std::string>{"wangwu"});
        QCOMPARE(m_driver->boxes().size(), confirm ? 2 : 1);
    }

    // While the dialog is open, every reload shows the new record of its module; a reload
    // without the module leaves it as it was.
    void refreshedWhileOpen()
    {
        std::unique_ptr<TestPanel> panel =
            loadedPanel({testrec::module("m", kMd5, {}, "", runs({{"lisi:10.0.0.3:1", "t"}}))});
        KDS::CItsmClientCenter* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
        inDialog(*panel, "m", [&](Dialog& dlg) {
            // A terminal's run arrives through the push.
            store().setQueryResult(DT_MODULE, {testrec::module(
                "m", kMd5, {}, "", runs({{"lisi:10.0.0.3:1", "t"}, {"zhangsan:10.0.0.1:1", "t2"}}), {"wangwu"})});
            centre->notifyFrameWorkStationChanged();
            CTestEnvironment::settle();
            QCOMPARE(dlg.runUsers(), (QStringList{"lisi", "zhangsan"}));
            QCOMPARE(dlg.blackUsers(), QStringList{"wangwu"});
            QCOMPARE(dlg.picker->checkItems(), QSet<QString>{"wangwu"});

            // The refreshed rows act as they show.
            m_driver->answerBox(QMessageBox::Yes);
            m_driver->answerBox(QMessageBox::Ok);
            QVERIFY(dlg.stop(1));
            CTestEnvironment::settle();
            QCOMPARE(sentBlackList(ops().back()), (std::vector<std::string>{"wangwu", "zhangsan"}));

            // Taken off the blacklist elsewhere: no longer ticked, so "添加" does not put him back.
            store().setQueryResult(DT_MODULE, {testrec::module("m", kMd5, {}, "", runs({{"lisi:10.0.0.3:1", "t"}}), {"zhangsan"})});
            centre->notifyFrameWorkStationChanged();
            CTestEnvironment::settle();
            QCOMPARE(dlg.picker->checkItems(), QSet<QString>{"zhangsan"});
            dlg.pressAdd();
            CTestEnvironment::settle();
            QCOMPARE(sentBlackList(ops().back()), std::vector<std::string>{"zhangsan"});

            // Deleted elsewhere.
            store().setQueryResult(DT_MODULE, {testrec::module("other", kMd5)});
            centre->notifyFrameWorkStationChanged();
            CTestEnvironment::settle();
            QCOMPARE(panel->rowOf("m"), -1);
            QCOMPARE(dlg.runUsers(), QStringList{"lisi"});
            QCOMPARE(dlg.d->getModuleName(), std::string("m"));
        });
    }

    // A reload while the stop confirmation is open puts another user on the clicked row:
    // the user confirmed is the one stopped.
    void reloadDuringConfirmationStopsUserClicked()
    {
        std::unique_ptr<TestPanel> panel =
            loadedPanel({testrec::module("m", kMd5, {}, "", runs({{"zhangsan:10.0.0.1:1", "t"}}))});
        inDialog(*panel, "m", [&](Dialog& dlg) {
            m_driver->onModal([&](QWidget* box) {
                store().setQueryResult(DT_MODULE, {testrec::module(
                    "m", kMd5, {}, "", runs({{"lisi:10.0.0.3:1", "t"}, {"zhangsan:10.0.0.1:1", "t"}}))});
                utils::CSingletonT<KDS::CItsmClientCenter>::instance()->notifyFrameWorkStationChanged();
                CTestEnvironment::settle();
                QCOMPARE(dlg.runUsers(), (QStringList{"lisi", "zhangsan"}));
                CModalDriver::clickButton(box, QStringLiteral("&Yes"));
            });
            m_driver->answerBox(QMessageBox::Ok);
            QVERIFY(dlg.stop(0));
            CTestEnvironment::settle();
            QCOMPARE(dlg.runUsers(), QStringList{"lisi"});
        });
        QCOMPARE(ops().size(), size_t(1));
        QCOMPARE(sentBlackList(ops()[0]), std::vector<std::string>{"zhangsan"});
    }

    // A refused change is reported under "数据保存失败" and the module is reloaded, so that
    // the dialog shows again what the store holds.
    void refusedChangeIsReportedAndUndone_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("stop") << "stop";
        QTest::newRow("add") << "add";
        QTest::newRow("delete") << "delete";
        QTest::newRow("automatic stop") << "automatic";
    }

    void refusedChangeIsReportedAndUndone()
    {
        QFETCH(QString, action);
        const auto stored = [&]() {
            return testrec::module("m", kMd5, {}, "",
                                   runs({{"lisi:10.0.0.3:1", "t"}, {"zhangsan:10.0.0.1:1", "t"}}),
                                   action == "automatic" ? std::vector<std::string>{"zhangsan"}
                                                         : std::vector<std::string>{"wangwu"});
        };
        std::unique_ptr<TestPanel> panel = loadedPanel({stored()});
        const QString refusal = QStringLiteral("用户 admin 没有编辑功能扩展模块白名单的权限");
        store().setOperateResult(DT_MODULE, utils::RKError::fail(refusal.toStdString()));
        const int loads = store().queryCount(DT_MODULE);
        // Each reload brings the store's own record, not the one the dialog changed.
        store().setQueryResult(DT_MODULE, {stored()});
        store().hold(); // an automatic stop's refusal comes while the dialog is open

        inDialog(*panel, "m", [&](Dialog& dlg) {
            store().release();
            const QStringList runsBefore = action == "automatic" ? QStringList{"lisi"} : QStringList{"lisi", "zhangsan"};
            const QStringList blackBefore = action == "automatic" ? QStringList{"zhangsan"} : QStringList{"wangwu"};
            if (action == "stop") {
                m_driver->answerBox(QMessageBox::Yes);
                QVERIFY(dlg.stop(1));
            } else if (action == "add") {
                dlg.tick({4, 5});
                dlg.pressAdd();
            } else if (action == "delete") {
                QVERIFY(dlg.remove(0));
            }
            m_driver->answerBox(QMessageBox::Ok);
            QTRY_COMPARE(m_driver->boxes().size(), action == "stop" ? 2 : 1);
            CTestEnvironment::settle();
            QCOMPARE(m_driver->boxes().last().title, QStringLiteral("数据保存失败"));
            QCOMPARE(m_driver->boxes().last().text, refusal);
            QCOMPARE(store().queryCount(DT_MODULE), loads + 1);
            QCOMPARE(dlg.runUsers(), runsBefore);
            QCOMPARE(dlg.blackUsers(), blackBefore);
            QCOMPARE(panel->record("m")->m_vecBlackList, stored()->m_vecBlackList);
        });
        // The reload a refused automatic stop causes does not send it again.
        QCOMPARE(ops().size(), size_t(1));
        QCOMPARE(ops()[0].operate.m_nOperateType, action == "add" || action == "delete" ? 0 : 7);
    }

    // The dialog sends to the client the panel works against; to none when that is gone.
    void routesByClientName()
    {
        CFakeStore& branch = m_env->addClient("branch");
        branch.setQueryResult(DT_MODULE, {testrec::module("m", kMd5)});
        m_env->setRights(kAllRights);
        TestPanel panel;
        panel.show();
        panel.switchSystem(0, QStringLiteral("branch"));
        CTestEnvironment::settle();
        inDialog(panel, "m", [&](Dialog& dlg) {
            dlg.tick({2});
            dlg.pressAdd();
            CTestEnvironment::settle();
            QCOMPARE(branch.operations(DT_MODULE).size(), size_t(1));
            utils::CSingletonT<KDS::CItsmClientCenter>::instance()->removeStore("branch");
            dlg.tick({3});
            dlg.pressAdd();
            CTestEnvironment::settle();
            QCOMPARE(dlg.blackUsers(), (QStringList{"lisi", "zhangsan"}));
        });
        QCOMPARE(ops().size(), size_t(0));
        QCOMPARE(m_driver->boxes().size(), 0);
    }

    // Completions that come after the dialog and its panel are gone are dropped.
    void destroyedDialogDropsCompletions_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }

    void destroyedDialogDropsCompletions()
    {
        QFETCH(bool, fails);
        std::unique_ptr<TestPanel> panel =
            loadedPanel({testrec::module("m", kMd5, {}, "", runs({{"lisi:10.0.0.3:1", "t"}}))});
        if (fails)
            store().setOperateResult(DT_MODULE, utils::RKError::fail("refused"));
        store().hold();
        inDialog(*panel, "m", [&](Dialog& dlg) {
            m_driver->answerBox(QMessageBox::Yes);
            dlg.tick({3}); // running: a force stop
            dlg.pressAdd();
            QVERIFY(store().waitHeld());
        });
        const int loads = store().queryCount(DT_MODULE);
        panel.reset();
        store().release();
        CTestEnvironment::settle();
        QCOMPARE(m_driver->boxes().size(), 1); // the question only
        QCOMPARE(store().queryCount(DT_MODULE), loads);
    }
};

QTEST_MAIN(TestRunDetail)
#include "tst_run_detail.moc"
