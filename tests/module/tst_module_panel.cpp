/*
 * Runs the module whitelist panel against a fake store and checks its table, its requests and its
 * message boxes. A test sets rights and store answers, makes a TestPanel, and calls switchSystem,
 * which loads the modules and then the accounts; the constructor asks for the users by itself.
 * Answers come back through the event loop, so tests call settle() before they look, or hold the
 * store to look in between. Answers to boxes and dialogs are queued on the CModalDriver before the
 * click that opens them. init and cleanup build and drop the environment around each test.
 */
#include "CMetaMethods.h"
#include "CModalDriver.h"
#include "CTableDriver.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CLineEdit.h"
#include "kit/CLoadingMaskWidget.h"
#include "kit/CRadioButton.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"
#include "kit/CUserTableCombobox.h"
#include "module/COperatorStrengthenTradeDialog.h"
#include "module/CStrengthenTradeListPanel.h"
#include "safety/CSafetyCheck.h"
#include "records/CFrameWorkWhite.h"
#include "service/CItsmClientCenter.h"
#include "service/CUserManager.h"
#include "utils/CSingletonT.h"
#include "utils/LuaModuleCtrl.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMetaMethod>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <boost/thread/locks.hpp>
#include <memory>
#include <thread>

namespace {
// Types by which the fake store files answers and counts requests. The module type serves queries
// as well as operations.
const int DT_MODULE = 12398;
const int DT_ACCOUNT = 12203;
const int DT_USER = 12208;
const std::string kMd5 = "0123456789abcdef0123456789abcdef";
const std::set<int> kAllRights{12531, 12532, 12533, 12534, 12536, 12538};

// These numbers stay valid when the button or the check column is removed, so tests use them
// whatever the rights are.
enum { COL_NAME = 0, COL_RUN = 1, COL_OPERATE = 2, COL_CHECK = 3, COL_SCOPE = 4, COL_REMARK = 5 };

luawrapper::LuaModuleCtrl* moduleCtrl() { return utils::CSingletonT<luawrapper::LuaModuleCtrl>::instance(); }

// A record with any run information is shown as running; without it the column shows a dash.
std::map<std::string, std::string> running() { return {{"u1:10.0.0.1:1", "2024-01-02 09:30:00"}}; }

// Gives the tests the panel's state and a prepared safety check state.
class TestPanel : public KDS::CStrengthenTradeListPanel
{
public:
    UW::CStandardTable* table() const { return m_pTable; }
    UW::CLineEdit* filterEdit() const { return m_pFilterEdit; }
    UW::CSmallNormalButton* addButton() const { return m_pAddButton; }
    UW::CLoadingMaskWidget* mask() const { return m_pLoadingMask; }
    // One entry a name, while the table may show several rows of the same name.
    const std::map<std::string, boost::shared_ptr<rkservice::CFrameWorkWhite>>& whiteList() const
    {
        return m_mapWhiteList;
    }
    const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users() const { return m_vecUsers; }
    const std::map<std::string, rkservice::IDataPtr>& accounts() const { return m_mapAccounts; }

    // The module under check (an empty name: none) and the results, by module of this client.
    void setCheckState(const std::string& current, const std::map<std::string, std::set<std::string>>& results)
    {
        // A module with an empty set has passed, one with addresses has failed on those, and one
        // without an entry was never checked. The first half of the key is the client's name.
        std::map<KDS::CSafetyCheck::Key, std::set<std::string>> byModule;
        for (const auto& entry : results)
            byModule[std::make_pair(std::string(), entry.first)] = entry.second;
        m_pSafetyCheck->restore(std::make_pair(std::string(), current), byModule);
    }

    // Null when the column has no delegate of this type, which buttonIds() reports as no buttons.
    UW::CBaseTableColumnMultiButtonsDelegate* buttons() const
    {
        return qobject_cast<UW::CBaseTableColumnMultiButtonsDelegate*>(m_pTable->columnDelegate(COL_OPERATE));
    }
    UW::CBaseTableColumnSimpleTextDelegate* checks() const
    {
        return qobject_cast<UW::CBaseTableColumnSimpleTextDelegate*>(m_pTable->columnDelegate(COL_CHECK));
    }

    // The delegates know rows by their number written as text, "0", "1" and so on, and not by
    // module. Whatever rebuilds the rows must therefore renew what is stored under these keys.
    QVector<int> buttonIds(int row) const
    {
        QVector<int> ids;
        if (buttons()) {
            for (const UW::ButtonData& b : buttons()->itemButtons(QString::number(row)))
                ids.append(b.m_nId);
        }
        return ids;
    }

    QStringList column(int col) const
    {
        QStringList out;
        for (int r = 0; r < m_pTable->rowCount(); ++r)
            out << m_pTable->itemText(r, col);
        return out;
    }

    // Clicks a painted row button where a person would.
    bool clickRowButton(int row, int buttonId)
    {
        return CTableDriver::clickRowButton(m_pTable, row, COL_OPERATE, buttonId);
    }

    // Typing alone is not enough; the Return key is what makes the panel apply the text.
    void pressFilter(const QString& text)
    {
        m_pFilterEdit->clear();
        QTest::keyClicks(m_pFilterEdit, text);
        QTest::keyClick(m_pFilterEdit, Qt::Key_Return);
    }
};

// Null for another kind of modal, such as a message box, which the calling test then closes.
KDS::COperatorStrengthenTradeDialog* asEntryDialog(QWidget* w)
{
    return qobject_cast<KDS::COperatorStrengthenTradeDialog*>(w);
}

// The root matters, because ids repeat: 0 is the refresh button when searched from the panel and
// the save button when searched from the entry dialog.
template <class T>
T* byId(QWidget* root, int id)
{
    for (T* w : root->findChildren<T*>()) {
        if (w->id() == id)
            return w;
    }
    return nullptr;
}

std::set<std::string> asSet(const std::vector<std::string>& v) { return std::set<std::string>(v.begin(), v.end()); }

} // namespace

class TestModulePanel : public QObject
{
    Q_OBJECT
private:
    // The driver is made after the environment and dropped before it.
    std::unique_ptr<CTestEnvironment> m_env;
    std::unique_ptr<CModalDriver> m_driver;

    // The store belongs to the environment of the running test, so the reference is good only
    // until cleanup.
    CFakeStore& store() { return m_env->centre(); }

    // A shown panel with the given rights, loaded from the centre.
    std::unique_ptr<TestPanel> loadedPanel(const std::vector<rkservice::IDataPtr>& modules,
                                           const std::set<int>& rights = kAllRights)
    {
        // Rights and answers are in place before the panel is made, because its columns and its
        // add button follow the rights.
        m_env->setRights(rights);
        store().setQueryResult(DT_MODULE, modules);
        std::unique_ptr<TestPanel> panel(new TestPanel());
        panel->resize(1400, 700);
        panel->show();
        panel->switchSystem(0, QString());
        // Returns with the load finished: one module query and, if that worked, one account query
        // are already counted. Tests that count queries start from there.
        CTestEnvironment::settle();
        return panel;
    }

private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    void init()
    {
        m_env.reset(new CTestEnvironment());
        m_driver.reset(new CModalDriver());
        // The module configuration is a singleton that outlives the environment. Without this, a
        // test that switched everything off would take the check column from the tests after it.
        moduleCtrl()->setEnabledModules(luawrapper::LuaModuleCtrl::defaultModules());
        // User 1 is the one signed in. Users 4 and 5 are of kinds that the panel does not offer,
        // so 2 and 3 remain.
        store().setQueryResult(DT_USER, {testrec::user(1, "admin"), testrec::user(2, "u2"), testrec::user(3, "u3", 92),
                                         testrec::user(4, "u4", 91), testrec::user(5, "u5", 90, 0)});
    }

    void cleanup()
    {
        // Asked before the driver goes, since it holds the count of modals that no test had queued
        // an answer for.
        QCOMPARE(m_driver->unexpectedCount(), 0);
        m_driver.reset();
        m_env.reset();
        // Deferred deletes are flushed after the environment is gone and before the widgets are
        // counted, or a dialog waiting for its deletion would look like a leak.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // The meta-object order the host relies on, read from the meta-objects; the entry dialog
    // declares no methods.
    void metaObjectOrder()
    {
        using KDS::CStrengthenTradeListPanel;
        // The comparison covers order as well as names, so a signal or slot added, removed or
        // moved in the panel's class fails here.
        QCOMPARE(CMetaMethods::own(&CStrengthenTradeListPanel::staticMetaObject),
                 QStringList({
                     CMetaMethods::normalized("signal ", "sigOperator(bool, QString, int)"),
                     CMetaMethods::normalized("signal ", "sigMsgCallBack(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("signal ", "sigQueryData(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("signal ", "sigOnAccountInfo(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("protected slot ", "slotOperator(bool, QString, int)"),
                     CMetaMethods::normalized("protected slot ", "slotMsgCallBack(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("protected slot ", "slotQueryData(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("protected slot ", "slotOnAccountInfo(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("protected slot ", "slotPushFrameWorkStation()"),
                 }));
        QCOMPARE(QString::fromLatin1(KDS::COperatorStrengthenTradeDialog::staticMetaObject.className()),
                 QStringLiteral("KDS::COperatorStrengthenTradeDialog"));
        QCOMPARE(CMetaMethods::own(&KDS::COperatorStrengthenTradeDialog::staticMetaObject), QStringList());
    }

    // The export is named for the list.
    void exportNamesTheList()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({});
        // A fixed time with single-digit parts: 9:05:07 must come out as 090507, with the zeros
        // kept.
        QCOMPARE(UW::CTableActions::of(panel->table()->view())->defaultFileName(QDateTime(QDate(2026, 3, 2), QTime(9, 5, 7))),
                 QStringLiteral("功能扩展模块白名单-20260302-090507.csv"));
    }

    void columnsFollowRightsAndModuleConfiguration_data()
    {
        QTest::addColumn<QSet<int>>("rights");
        QTest::addColumn<bool>("moduleEnabled");
        QTest::addColumn<QVector<int>>("buttons");
        QTest::addColumn<bool>("checkColumn");

        // The rows take rights away from the full set or give just one. Button 84 and the check
        // column need 12538 and the module configuration together; either one missing removes
        // both.
        const QSet<int> all(kAllRights.begin(), kAllRights.end());
        QSet<int> noCheck = all;
        noCheck.remove(12538);
        QTest::newRow("every right") << all << true << QVector<int>{80, 81, 82, 83, 84} << true;
        QTest::newRow("module configuration off") << all << false << QVector<int>{80, 81, 82, 83} << false;
        QTest::newRow("without 12538") << noCheck << true << QVector<int>{80, 81, 82, 83} << false;
        QTest::newRow("safety check only") << QSet<int>{12538} << true << QVector<int>{84} << true;
        QTest::newRow("run monitoring only") << QSet<int>{12534} << true << QVector<int>{82} << false;
        // Holds 12531, which brings the add button but no row button, and 12538, which counts for
        // nothing while the configuration is off. Both optional columns go.
        QTest::newRow("no button right") << QSet<int>{12531, 12538} << false << QVector<int>{} << false;
        QTest::newRow("no right at all") << QSet<int>{} << true << QVector<int>{} << false;
    }

    void columnsFollowRightsAndModuleConfiguration()
    {
        QFETCH(QSet<int>, rights);
        QFETCH(bool, moduleEnabled);
        QFETCH(QVector<int>, buttons);
        QFETCH(bool, checkColumn);
        // Switched off before the panel is made, so that its columns are laid out for this
        // configuration.
        if (!moduleEnabled)
            moduleCtrl()->setEnabledModules({});

        std::unique_ptr<TestPanel> panel =
            loadedPanel({testrec::module("alpha", kMd5, {}, "first", running()), testrec::module("beta", kMd5, {"2"}, "")},
                        std::set<int>(rights.begin(), rights.end()));
        UW::CStandardTable* t = panel->table();

        // Without 12531 the button is not made at all, so the pointer is null and not just hidden.
        QCOMPARE(panel->addButton() != nullptr, rights.contains(12531));
        QCOMPARE(t->isColumnRemoved(COL_OPERATE), buttons.isEmpty());
        QCOMPARE(t->isColumnRemoved(COL_CHECK), !checkColumn);
        // Four columns are always there. With every right it makes 4 + 1 + 1 = 6, with run
        // monitoring only 5, and with no right 4.
        QCOMPARE(t->visibleColumnCount(), 4 + (buttons.isEmpty() ? 0 : 1) + (checkColumn ? 1 : 0));
        QCOMPARE(panel->buttonIds(0), buttons);
        QCOMPARE(panel->buttonIds(1), buttons);
        if (buttons.contains(84))
            QCOMPARE(panel->buttons()->getText("0", 84), QStringLiteral("开始安全性校验"));

        // Every text lands under its own header, whatever was removed.
        QCOMPARE(t->columnHeader(COL_RUN), QStringLiteral("运行状态"));
        QCOMPARE(t->columnHeader(COL_SCOPE), QStringLiteral("范围"));
        QCOMPARE(panel->column(COL_NAME), (QStringList{"alpha", "beta"}));
        QCOMPARE(panel->column(COL_RUN), (QStringList{"运行中", "-"}));
        QCOMPARE(panel->column(COL_SCOPE), (QStringList{"全局", "自定义"}));
        QCOMPARE(panel->column(COL_REMARK), (QStringList{"first", ""}));
        QCOMPARE(panel->column(COL_CHECK), (QStringList{"", ""}));

        // Both names contain an "a", so the filter keeps both rows but builds them anew, this time
        // by way of the name map. The texts must land in the same columns again.
        panel->pressFilter("a");
        QCOMPARE(panel->column(COL_RUN), (QStringList{"运行中", "-"}));
        QCOMPARE(panel->column(COL_SCOPE), (QStringList{"全局", "自定义"}));
        QCOMPARE(panel->column(COL_REMARK), (QStringList{"first", ""}));
    }

    void checkResultsDrawnByModule()
    {
        m_env->setRights(kAllRights);
        std::unique_ptr<TestPanel> panel(new TestPanel());
        panel->show();
        // m1 is being checked; m0 passed, m2 failed, m3 was never checked. A running check
        // wins over an older result of its module.
        panel->setCheckState("m1", {{"m0", {}}, {"m1", {"9.9.9.9:1"}}, {"m2", {"1.2.3.4:80", "5.6.7.8:443"}}});
        store().setQueryResult(DT_MODULE, {testrec::module("m0", kMd5), testrec::module("m1", kMd5),
                                           testrec::module("m2", kMd5), testrec::module("m3", kMd5)});
        // The check state was put in before this load, so the rows have to pick it up while they
        // are built.
        panel->switchSystem(0, QString());
        CTestEnvironment::settle();

        struct Expect
        {
            QString text;
            QString colour;
            bool clickable;
            QString button;
        };
        // The order follows the rows m0 to m3. Only the failed check is coloured and clickable,
        // and only the running one turns its button into a stop button.
        const QVector<Expect> expected{{"校验通过", "clr_text_default", false, "开始安全性校验"},
                                       {"校验中", "clr_text_default", false, "停止"},
                                       {"校验未通过", "clr_global_rise", true, "开始安全性校验"},
                                       {"", "", false, "开始安全性校验"}};
        UW::CBaseTableColumnSimpleTextDelegate* checks = panel->checks();
        QVERIFY(checks);
        for (int row = 0; row < expected.size(); ++row) {
            const QString key = QString::number(row);
            QCOMPARE(checks->getItemText(key), expected[row].text);
            QCOMPARE(checks->itemColorKey(key), expected[row].colour);
            QCOMPARE(checks->isItemClickable(key), expected[row].clickable);
            QCOMPARE(panel->buttons()->getText(key, 84), expected[row].button);
        }

        // After a filter another module sits at row 0: it shows its own result, not m0's.
        panel->pressFilter("m3");
        QCOMPARE(panel->column(COL_NAME), QStringList{"m3"});
        QCOMPARE(checks->getItemText("0"), QString());
        // Row 0 changes from m3 to m2 under the same key "0", so the red colour and the click must
        // come back with it.
        panel->pressFilter("m2");
        QCOMPARE(checks->getItemText("0"), QStringLiteral("校验未通过"));
        QCOMPARE(checks->itemColorKey("0"), QStringLiteral("clr_global_rise"));
        QVERIFY(checks->isItemClickable("0"));
    }

    void loadKeepsMaskUntilAccountsArrive()
    {
        m_env->setRights(kAllRights);
        store().setQueryResult(DT_MODULE, {testrec::module("m", kMd5), testrec::network("n", "1.1.1.1", "1")});
        store().setQueryResult(DT_ACCOUNT, {testrec::account(1, "b", "acc", "100")});
        TestPanel panel;
        panel.show();
        // Lets the user query of the constructor finish, so that the next request to be held is
        // the whitelist query.
        CTestEnvironment::settle();
        QVERIFY(!panel.mask()->isVisible());

        store().hold();
        panel.switchSystem(0, QString());
        QVERIFY(panel.mask()->isVisible());
        // Waits until the query has really reached the store, because a release before that would
        // have nothing to let go.
        QVERIFY(store().waitHeld());
        store().release();
        // Let the whitelist answer arrive, and hold the account query that its slot sends.
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->waitIdle();
        // The whitelist slot needs this thread's event loop, which does not turn between
        // waitIdle() and QTRY_COMPARE. The store is therefore held again before the account query
        // can be sent.
        store().hold();
        QTRY_COMPARE(store().queryCount(DT_ACCOUNT), 1);
        QCOMPARE(panel.column(COL_NAME), QStringList{"m"}); // the network record is skipped
        QVERIFY(panel.mask()->isVisible());
        store().release();
        CTestEnvironment::settle();
        QVERIFY(!panel.mask()->isVisible());
        QCOMPARE(panel.accounts().size(), size_t(1));
        // The key is made of the first and the last value given to the account record, 1 and
        // "100", joined by an underscore.
        QVERIFY(panel.accounts().count("1_100"));
    }

    void failedLoadsShowNotice_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("accountQueries");
        // A failed whitelist keeps the old single row and asks for no accounts, so the count stays
        // at the 1 of the first load. A failed account query comes after the new rows are in: 2
        // rows and 2 queries.
        QTest::newRow("whitelist") << DT_MODULE << 1 << 1;
        QTest::newRow("accounts") << DT_ACCOUNT << 2 << 2;
    }

    void failedLoadsShowNotice()
    {
        QFETCH(int, failing);
        QFETCH(int, rows);
        QFETCH(int, accountQueries);
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("m", kMd5)});
        store().setQueryResult(DT_MODULE, {testrec::module("m", kMd5), testrec::module("n", kMd5)});
        store().setQueryError(failing, "service down");
        // Queued before the click, because the box runs its own event loop and would wait for an
        // answer.
        m_driver->answerBox(QMessageBox::Ok);
        QTest::mouseClick(byId<UW::CSmallNormalButton>(panel.get(), 0), Qt::LeftButton);
        CTestEnvironment::settle();

        QCOMPARE(m_driver->boxes().size(), 1);
        QCOMPARE(m_driver->boxes()[0].title, QStringLiteral("提示"));
        QCOMPARE(m_driver->boxes()[0].text, QStringLiteral("service down"));
        QVERIFY(!panel->mask()->isVisible());
        QCOMPARE(panel->table()->rowCount(), rows);
        QCOMPARE(store().queryCount(DT_ACCOUNT), accountQueries);
    }

    void routesByClientName()
    {
        m_env->setRights(kAllRights);
        CFakeStore& branch = m_env->addClient("branch");
        branch.setQueryResult(DT_MODULE, {testrec::module("b", kMd5)});
        TestPanel panel;
        panel.show();
        panel.switchSystem(0, "branch");
        CTestEnvironment::settle();
        QCOMPARE(panel.column(COL_NAME), QStringList{"b"});
        // The accounts are asked of the same client as the modules, while the main store sees no
        // module query at all.
        QCOMPARE(branch.queryCount(DT_ACCOUNT), 1);
        QCOMPARE(store().queryCount(DT_MODULE), 0);
        QCOMPARE(store().queryCount(DT_USER), 1); // users always come from the centre

        // A name nobody knows sends nothing and leaves no mask behind.
        panel.switchSystem(0, "nobody");
        // Checked before settle(): the mask must not even come up for a request that is never
        // sent.
        QVERIFY(!panel.mask()->isVisible());
        CTestEnvironment::settle();
        QCOMPARE(branch.queryCount(DT_MODULE), 1);
        QCOMPARE(store().queryCount(DT_MODULE), 0);
    }

    void completionAfterDestructionIsDropped()
    {
        m_env->setRights(kAllRights);
        std::unique_ptr<TestPanel> panel(new TestPanel());
        // Finishes the constructor's user query first, so the held request is the whitelist query
        // of switchSystem.
        CTestEnvironment::settle();
        store().hold();
        panel->switchSystem(0, QString());
        QVERIFY(store().waitHeld());
        panel.reset();
        store().release();
        CTestEnvironment::settle();
        // The whitelist slot is what sends the account query. A count of 0 shows that the late
        // answer did not run it on the destroyed panel.
        QCOMPARE(store().queryCount(DT_ACCOUNT), 0);
    }

    void filterIsCaseSensitiveInNameOrder()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("zzz", kMd5), testrec::module("xabcx", kMd5),
                                                        testrec::module("abc1", kMd5), testrec::module("ABC2", kMd5),
                                                        testrec::module("abc1", kMd5, {}, "again")});
        // A plain load keeps the order of the store and shows both records named abc1; the map
        // keeps the later one.
        QCOMPARE(panel->column(COL_NAME), (QStringList{"zzz", "xabcx", "abc1", "ABC2", "abc1"}));
        QCOMPARE(panel->whiteList().at("abc1")->m_strRemark, std::string("again"));

        panel->pressFilter("abc");
        QCOMPARE(panel->column(COL_NAME), (QStringList{"abc1", "xabcx"}));
        panel->pressFilter("");
        // A filter goes through the name map, even with an empty text: one row a name, and upper
        // case before lower case by character code, so ABC2 comes before abc1.
        QCOMPARE(panel->column(COL_NAME), (QStringList{"ABC2", "abc1", "xabcx", "zzz"}));

        // A reload, by refresh or by push, shows what the box says; an empty box shows all.
        panel->filterEdit()->setText("abc");
        QTest::mouseClick(byId<UW::CSmallNormalButton>(panel.get(), 0), Qt::LeftButton);
        CTestEnvironment::settle();
        QCOMPARE(panel->column(COL_NAME), (QStringList{"abc1", "xabcx"}));
        QCOMPARE(panel->buttonIds(1), (QVector<int>{80, 81, 82, 83, 84}));
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->notifyFrameWorkStationChanged();
        // The first load, the refresh and the push make three queries.
        QTRY_COMPARE(store().queryCount(DT_MODULE), 3);
        CTestEnvironment::settle();
        QCOMPARE(panel->column(COL_NAME), (QStringList{"abc1", "xabcx"}));
        panel->filterEdit()->clear();
        QTest::mouseClick(byId<UW::CSmallNormalButton>(panel.get(), 0), Qt::LeftButton);
        CTestEnvironment::settle();
        // With the box empty the reload shows the rows in the store's order again, the doubled
        // name included, unlike the empty filter above.
        QCOMPARE(panel->column(COL_NAME), (QStringList{"zzz", "xabcx", "abc1", "ABC2", "abc1"}));
    }

    // A large result builds the name map beside the rows and converts the rows' texts ahead on
    // another thread: every row shows its own record's texts, the later record of a name still
    // wins in the map, a reload reuses the map, and a filter afterwards finds the entries.
    void largeResultKeepsTheLaterRecord()
    {
        std::vector<rkservice::IDataPtr> result{testrec::module("dup", kMd5, {}, "first")};
        QStringList names{"dup"}, remarks{"first"};
        for (int i = 0; i < 5000; ++i) {
            // 7919 shares no factor with 5000, so the 5000 names are all different but out of
            // order: m100000, m102919, m100838 and so on. An order lost between rows, map and
            // converted texts would show.
            const std::string name = "m" + std::to_string(100000 + (i * 7919) % 5000);
            const std::string remark = "备注" + std::to_string(i);
            result.push_back(testrec::module(name, kMd5, {}, remark));
            names << QString::fromStdString(name);
            remarks << QString::fromStdString(remark);
        }
        result.push_back(testrec::module("dup", kMd5, {}, "second"));
        names << "dup";
        remarks << "second";
        std::unique_ptr<TestPanel> panel = loadedPanel(result);
        // The second round judges the reload made at the end of the first. The map has 5000 names
        // and "dup", hence 5001, while the table has 5002 rows.
        for (int load = 0; load < 2; ++load) {
            QCOMPARE(panel->column(COL_NAME), names);
            QCOMPARE(panel->column(COL_REMARK), remarks);
            QCOMPARE(panel->whiteList().size(), size_t(5001));
            QCOMPARE(panel->whiteList().at("dup")->m_strRemark, std::string("second"));
            QTest::mouseClick(byId<UW::CSmallNormalButton>(panel.get(), 0), Qt::LeftButton);
            CTestEnvironment::settle();
        }
        panel->pressFilter("dup");
        // The table had two rows of this name; the filter takes its rows from the map and so shows
        // just the later record.
        QCOMPARE(panel->column(COL_REMARK), QStringList{"second"});
    }

    void usersExcludeOtherKindsAndSelf()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({});
        std::vector<int> ids;
        for (const auto& u : panel->users())
            ids.push_back(u->m_nUserId);
        QCOMPARE(ids, (std::vector<int>{2, 3}));

        // With nobody signed in, no user is taken for "himself".
        utils::CSingletonT<KDS::CUserManager>::instance()->setUserInfo({});
        TestPanel anonymous;
        CTestEnvironment::settle();
        QCOMPARE(anonymous.users().size(), size_t(3));
    }

    // Destroyed while its result box runs a nested event loop: nothing of the panel is used
    // once the box returns.
    void panelDestroyedDuringItsResultBox()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("m", kMd5)});
        const int loads = store().queryCount(DT_MODULE);
        // Answers the question whether to delete; the action queued next meets the result box and
        // destroys the panel from within that box.
        m_driver->answerBox(QMessageBox::Yes);
        m_driver->onModal([&](QWidget*) { panel.reset(); });
        QVERIFY(panel->clickRowButton(0, 80));
        CTestEnvironment::settle();
        QVERIFY(!panel);
        // The question and the result. The unchanged query count below shows that the reload which
        // normally follows a result was not started.
        QCOMPARE(m_driver->boxes().size(), 2);
        QCOMPARE(store().queryCount(DT_MODULE), loads);
    }

    // A switch to a client whose load fails leaves no entry of the previous one on screen;
    // a dialog made before the users arrived lists them at its next opening.
    void clientSwitchEmptiesTheTableAndDialogTakesUsersLate()
    {
        CFakeStore& branch = m_env->addClient("branch");
        branch.setQueryError(DT_MODULE, "数据库不可用");
        m_env->setRights(kAllRights);
        store().setQueryResult(DT_MODULE, {testrec::module("m", kMd5)});
        // Held before the panel is made, so that the constructor's user query is stuck and the
        // dialog first opens without users.
        store().hold();
        std::unique_ptr<TestPanel> panel(new TestPanel());
        panel->show();
        QVERIFY(store().waitHeld());
        QVector<QVector<int>> listed;
        // Notes the users the picker offers and closes the dialog again by its button 1, so
        // nothing is saved.
        auto look = [&](QWidget* w) {
            listed << byId<KDS::CUserTableCombobox>(w, 8)->itemIds();
            QTest::mouseClick(byId<UW::CSmallNormalButton>(w, 1), Qt::LeftButton);
        };
        m_driver->onModal(look);
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        store().release();
        panel->switchSystem(0, QString());
        CTestEnvironment::settle();
        QTest::qWait(30); // the driver takes the same dialog again only once it saw it hidden
        m_driver->onModal(look);
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        // Nothing at the first opening, users 2 and 3 at the second, although the panel keeps one
        // dialog for both.
        QCOMPARE(listed, QVector<QVector<int>>({{}, {2, 3}}));

        QCOMPARE(panel->table()->rowCount(), 1);
        m_driver->answerBox(QMessageBox::Ok);
        panel->switchSystem(0, QStringLiteral("branch"));
        // Checked right after the switch, before any answer: the rows go at once and not when the
        // load ends. The check after settle() shows that the failure does not bring them back.
        QCOMPARE(panel->table()->rowCount(), 0);
        CTestEnvironment::settle();
        QCOMPARE(panel->table()->rowCount(), 0);
        QVERIFY(panel->whiteList().empty());
        QCOMPARE(m_driver->boxes().size(), 1);
    }

    void pushReloads()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("m", kMd5)});
        QCOMPARE(panel->column(COL_RUN), QStringList{"-"});
        store().setQueryResult(DT_MODULE, {testrec::module("m", kMd5, {}, "", running())});
        // The push comes from another thread, while the panel's reload starts on this one. That is
        // why the test waits for the count after the join instead of reading it at once.
        std::thread pusher([] { utils::CSingletonT<KDS::CItsmClientCenter>::instance()->notifyFrameWorkStationChanged(); });
        pusher.join();
        QTRY_COMPARE(store().queryCount(DT_MODULE), 2);
        CTestEnvironment::settle();
        QCOMPARE(panel->column(COL_RUN), QStringList{"运行中"});
    }

    // Pushes while a reload runs wait for it and then go once: a burst gives at most two reloads
    // a panel, the last one showing the last change; a push after that reloads again.
    void pushesCoalesce_data()
    {
        QTest::addColumn<int>("panels");
        QTest::addColumn<int>("pushes");
        QTest::newRow("one panel, one push") << 1 << 1;
        QTest::newRow("one panel, a burst") << 1 << 50;
        QTest::newRow("two panels, a burst") << 2 << 50;
    }

    void pushesCoalesce()
    {
        QFETCH(int, panels);
        QFETCH(int, pushes);
        std::vector<std::unique_ptr<TestPanel>> shown;
        for (int i = 0; i < panels; ++i)
            shown.push_back(loadedPanel({testrec::module("m", kMd5)}));
        KDS::CItsmClientCenter* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
        const int before = store().queryCount(DT_MODULE);
        // Keeps the first reload from ending, so the pushes that follow all meet a reload under
        // way.
        store().hold();
        for (int i = 0; i < pushes; ++i) {
            // The store changes just before the last push. In a burst, only a reload sent after
            // the first one was released is sure to show it.
            if (i == pushes - 1)
                store().setQueryResult(DT_MODULE, {testrec::module("m", kMd5, {}, "", running())});
            // From the GUI thread and from another, as a listener may.
            if (i % 2)
                centre->notifyFrameWorkStationChanged();
            else
                std::thread([centre] { centre->notifyFrameWorkStationChanged(); }).join();
            // Delivers each push to the panels by itself, so the test covers pushes that arrive
            // one after another and not just a pile in the event queue.
            QCoreApplication::processEvents();
        }
        QVERIFY(store().waitHeld());
        store().release();
        CTestEnvironment::settle();
        // For a single push 1 query, for 50 pushes 2, and for two panels with 50 pushes 2 * 2 = 4.
        QCOMPARE(store().queryCount(DT_MODULE) - before, panels * std::min(pushes, 2));
        for (const auto& panel : shown)
            QCOMPARE(panel->column(COL_RUN), QStringList{"运行中"});

        centre->notifyFrameWorkStationChanged();
        CTestEnvironment::settle();
        // One more for each panel, so a burst leaves nothing behind that would swallow a later
        // push. For two panels the total goes from 4 to 6.
        QCOMPARE(store().queryCount(DT_MODULE) - before, panels * (std::min(pushes, 2) + 1));
    }

    void runningModuleRefusesEditAndDelete_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("delete") << 80;
        QTest::newRow("edit") << 81;
    }

    void runningModuleRefusesEditAndDelete()
    {
        QFETCH(int, button);
        std::unique_ptr<TestPanel> panel =
            loadedPanel({testrec::module("idle", kMd5), testrec::module("busy mod", kMd5, {}, "", running())});
        // One answer is enough: the refusal comes as a single box, with no question and no dialog
        // before it.
        m_driver->answerBox(QMessageBox::Ok);
        QVERIFY(panel->clickRowButton(1, button));
        CTestEnvironment::settle();

        QCOMPARE(m_driver->boxes().size(), 1);
        QCOMPARE(m_driver->boxes()[0].title, QStringLiteral("错误提示"));
        QCOMPARE(m_driver->boxes()[0].text, QStringLiteral("功能扩展模块 busy mod 正在运行, 请勿操作"));
        QCOMPARE(m_driver->boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(store().operations().empty());
        QCOMPARE(panel->whiteList().size(), size_t(2));
    }

    void laterRowActionsDoNothingYet()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("busy", kMd5, {}, "", running())});
        // Forgets the requests of the load, so that the check at the end sees only what the clicks
        // caused.
        store().clearRequests();
        for (int id : {82, 83})
            QVERIFY(panel->clickRowButton(0, id));
        CTestEnvironment::settle();
        QVERIFY(m_driver->boxes().isEmpty());
        QVERIFY(store().requests().empty());
    }

    void deleteAsksRemovesAtOnceAndReloads()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("keep", kMd5), testrec::module("gone", kMd5)});

        QString asked;
        // Answers No and also keeps the box's additional text, which carries the module's name;
        // the main text does not.
        m_driver->answerBoxReading(QMessageBox::No, &asked);
        QVERIFY(panel->clickRowButton(1, 80));
        CTestEnvironment::settle();
        QCOMPARE(asked, QStringLiteral("功能扩展模块: gone")); // the question names what it deletes
        QCOMPARE(m_driver->boxes().size(), 1);
        QCOMPARE(m_driver->boxes()[0].title, QStringLiteral("删除功能扩展模块"));
        QCOMPARE(m_driver->boxes()[0].text, QStringLiteral("确定删除该功能扩展模块"));
        QCOMPARE(m_driver->boxes()[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(store().operations().empty());

        // Keeps the record alive for the comparison below, since the panel drops it from its map
        // once the delete is confirmed.
        const boost::shared_ptr<rkservice::CFrameWorkWhite> gone = panel->whiteList().at("gone");
        // Stops the delete inside the store, so the state between confirming and the answer can be
        // looked at.
        store().hold();
        m_driver->answerBox(QMessageBox::Yes);
        QVERIFY(panel->clickRowButton(1, 80));
        QVERIFY(store().waitHeld());
        // Gone from the map at once; the row waits for the reload.
        QCOMPARE(panel->whiteList().count("gone"), size_t(0));
        QCOMPARE(panel->table()->rowCount(), 2);
        QVERIFY(panel->mask()->isVisible());

        // Set while the delete is still held, so the reload that follows it already finds the
        // shorter list.
        store().setQueryResult(DT_MODULE, {testrec::module("keep", kMd5)});
        m_driver->answerBox(QMessageBox::Ok);
        store().release();
        CTestEnvironment::settle();

        const std::vector<CFakeStore::Request> ops = store().operations(DT_MODULE);
        QCOMPARE(ops.size(), size_t(1));
        // The requests of this panel carry 3 for a delete, 2 for an add and 0 for an edit.
        QCOMPARE(ops[0].operate.m_nOperateType, 3);
        QCOMPARE(ops[0].operate.m_vecDatas.size(), size_t(1));
        // A copy of the row's own record, taken when the request was posted.
        const auto sent = boost::dynamic_pointer_cast<rkservice::CFrameWorkWhite>(ops[0].operate.m_vecDatas[0]);
        QVERIFY(sent);
        QCOMPARE(sent->m_strName, gone->m_strName);
        QCOMPARE(sent->m_strMd5, gone->m_strMd5);
        // The question answered No, the question answered Yes, and the result.
        QCOMPARE(m_driver->boxes().size(), 3);
        QCOMPARE(m_driver->boxes()[2].title, QStringLiteral("删除功能扩展模块"));
        QCOMPARE(m_driver->boxes()[2].text, QStringLiteral("操作成功"));
        QCOMPARE(store().queryCount(DT_MODULE), 2);
        QCOMPARE(panel->column(COL_NAME), QStringList{"keep"});
        QVERIFY(!panel->mask()->isVisible());
    }

    void refusedDeleteComesBack()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("m", kMd5)});
        store().setOperateResult(DT_MODULE, utils::RKError::fail("in use"));
        m_driver->answerBox(QMessageBox::Yes);
        m_driver->answerBox(QMessageBox::Ok);
        QVERIFY(panel->clickRowButton(0, 80));
        CTestEnvironment::settle();
        QCOMPARE(m_driver->boxes().size(), 2);
        QCOMPARE(m_driver->boxes()[1].title, QStringLiteral("数据保存失败"));
        QCOMPARE(m_driver->boxes()[1].text, QStringLiteral("in use"));
        // The entry left the map when the delete was confirmed. The reload after the failure, the
        // second query, is what brings it back.
        QCOMPARE(panel->whiteList().count("m"), size_t(1));
        QCOMPARE(store().queryCount(DT_MODULE), 2);
    }

    void editSendsDialogFieldsAndKeepsBlacklist()
    {
        boost::shared_ptr<rkservice::CFrameWorkWhite> loaded = testrec::module("mod", kMd5, {"2", "3"}, "old", {}, {"bob", "eve"});
        // A value other than the default, so that a revision lost on the way through the dialog is
        // noticed.
        loaded->m_nRevision = 7;
        std::unique_ptr<TestPanel> panel = loadedPanel({loaded});
        bool nameEnabled = true;
        bool customChosen = false;
        QString title;
        m_driver->onModal([&](QWidget* w) {
            KDS::COperatorStrengthenTradeDialog* d = asEntryDialog(w);
            // A modal of another kind is closed, or its event loop would keep the test waiting.
            // The checks after it then fail instead.
            if (!d) {
                w->close();
                return;
            }
            title = d->title();
            UW::CLineEdit* name = byId<UW::CLineEdit>(d, 2);
            UW::CLineEdit* md5 = byId<UW::CLineEdit>(d, 3);
            UW::CLineEdit* remark = byId<UW::CLineEdit>(d, 7);
            nameEnabled = name->isEnabled();
            customChosen = byId<UW::CRadioButton>(d, 5)->isChecked();
            // The field already holds 32 digits and takes no more. With the old ones selected, the
            // first key replaces them.
            md5->selectAll();
            QTest::keyClicks(md5, QString::fromStdString(std::string(32, 'F')));
            remark->selectAll();
            QTest::keyClicks(remark, "new");
            QTest::mouseClick(byId<UW::CSmallNormalButton>(d, 0), Qt::LeftButton);
        });
        m_driver->answerBox(QMessageBox::Ok);
        QVERIFY(panel->clickRowButton(0, 81));
        CTestEnvironment::settle();

        QCOMPARE(title, QStringLiteral("编辑功能扩展模块白名单"));
        QVERIFY(!nameEnabled);
        QVERIFY(customChosen);
        const std::vector<CFakeStore::Request> ops = store().operations(DT_MODULE);
        QCOMPARE(ops.size(), size_t(1));
        QCOMPARE(ops[0].operate.m_nOperateType, 0);
        QCOMPARE(ops[0].operate.m_vecDatas.size(), size_t(1));
        boost::shared_ptr<rkservice::CFrameWorkWhite> sent =
            boost::dynamic_pointer_cast<rkservice::CFrameWorkWhite>(ops[0].operate.m_vecDatas[0]);
        QVERIFY(sent);
        // The edit works on a record of its own, so a refused save leaves the entry in the map as
        // it was loaded.
        QVERIFY(sent != panel->whiteList().at("mod"));
        QCOMPARE(sent->m_strName, std::string("mod"));
        QCOMPARE(sent->m_strMd5, std::string(32, 'F'));
        QCOMPARE(sent->m_strRemark, std::string("new"));
        QCOMPARE(asSet(sent->m_vecUserIds), (std::set<std::string>{"2", "3"}));
        // The dialog has no field for the blacklist, so it must be carried over from the loaded
        // entry; without that, an edit would wipe it.
        QCOMPARE(sent->m_vecBlackList, (std::vector<std::string>{"bob", "eve"}));
        QCOMPARE(sent->m_nRevision, 7); // the service refuses it if the module changed since
        QVERIFY(sent->m_mapRunInfo.empty());

        QCOMPARE(m_driver->boxes().size(), 1);
        QCOMPARE(m_driver->boxes()[0].title, QStringLiteral("数据保存"));
        QCOMPARE(m_driver->boxes()[0].text, QStringLiteral("数据保存成功"));
        QCOMPARE(store().queryCount(DT_MODULE), 2);
    }

    void addSendsNewEntry()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("old", kMd5, {"2"})});
        // The dialog kept from an edit is prepared afresh for an add.
        m_driver->onModal([](QWidget* w) { w->close(); });
        QVERIFY(panel->clickRowButton(0, 81));
        CTestEnvironment::settle();
        // The driver takes a modal it has acted on for one still closing until it has seen no
        // modal at all; the same dialog comes up again next.
        QTest::qWait(50);

        bool nameEnabled = false;
        bool usersShown = true;
        QString title;
        m_driver->onModal([&](QWidget* w) {
            KDS::COperatorStrengthenTradeDialog* d = asEntryDialog(w);
            if (!d) {
                w->close();
                return;
            }
            title = d->title();
            UW::CLineEdit* name = byId<UW::CLineEdit>(d, 2);
            KDS::CUserTableCombobox* picker = byId<KDS::CUserTableCombobox>(d, 8);
            // Both must hold: the lock of the earlier edit is off and its name is gone.
            nameEnabled = name->isEnabled() && name->text().isEmpty();
            usersShown = picker->isVisible();
            QTest::keyClicks(name, "new_mod");
            QTest::keyClicks(byId<UW::CLineEdit>(d, 3), QString::fromStdString(kMd5));
            QTest::mouseClick(byId<UW::CRadioButton>(d, 5), Qt::LeftButton);
            picker->setItemChecked(3, true);
            QTest::mouseClick(byId<UW::CSmallNormalButton>(d, 0), Qt::LeftButton);
        });
        m_driver->answerBox(QMessageBox::Ok);
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        CTestEnvironment::settle();

        QCOMPARE(title, QStringLiteral("添加功能扩展模块白名单"));
        QVERIFY(nameEnabled);
        QVERIFY(!usersShown);
        const std::vector<CFakeStore::Request> ops = store().operations(DT_MODULE);
        QCOMPARE(ops.size(), size_t(1));
        QCOMPARE(ops[0].operate.m_nOperateType, 2);
        boost::shared_ptr<rkservice::CFrameWorkWhite> sent =
            boost::dynamic_pointer_cast<rkservice::CFrameWorkWhite>(ops[0].operate.m_vecDatas.at(0));
        QVERIFY(sent);
        QCOMPARE(sent->m_strName, std::string("new_mod"));
        QCOMPARE(sent->m_strMd5, kMd5);
        // Only the user ticked now. User 2 of the earlier edit must not have stayed ticked in the
        // dialog.
        QCOMPARE(sent->m_vecUserIds, std::vector<std::string>{"3"});
        QVERIFY(sent->m_vecBlackList.empty());
        QCOMPARE(m_driver->boxes().size(), 1);
        QCOMPARE(m_driver->boxes()[0].text, QStringLiteral("数据保存成功"));
        QCOMPARE(store().queryCount(DT_MODULE), 2);
    }

    // A save the service could not do gives the entry dialog back with what was typed, after
    // one box (the reload's failure adds none); a refusal of the entry closes it as before.
    void failedSaveGivesTheDialogBack_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("givenBack");
        // The error texts decide the outcome: after a lost connection or an unknown outcome the
        // dialog returns, while a taken name or a changed record lets it stay closed.
        QTest::newRow("add, connection lost") << false << "与数据库的连接已断开, 操作未执行, 请稍后重试: EOF" << true;
        QTest::newRow("edit, outcome unknown") << true << "保存结果未知, 请刷新后查看" << true;
        QTest::newRow("add, name taken") << false << "功能扩展模块 \"new_mod\" 已存在" << false;
        QTest::newRow("edit, changed meanwhile") << true << "该记录已被他人修改, 请刷新后重试" << false;
    }

    void failedSaveGivesTheDialogBack()
    {
        QFETCH(bool, edit);
        QFETCH(QString, error);
        QFETCH(bool, givenBack);
        boost::shared_ptr<rkservice::CFrameWorkWhite> loaded = testrec::module("mod", kMd5, {}, "old", {}, {"bob"});
        loaded->m_nRevision = 7;
        std::unique_ptr<TestPanel> panel = loadedPanel({loaded});
        store().setOperateResult(DT_MODULE, utils::RKError::fail(error.toStdString()));
        // Makes the reload after the failed save fail as well, with the same text, to show that it
        // adds no second box.
        if (givenBack)
            store().setQueryError(DT_MODULE, error.toStdString());

        m_driver->onModal([&](QWidget* w) {
            if (!edit) {
                QTest::keyClicks(byId<UW::CLineEdit>(w, 2), "new_mod");
                QTest::keyClicks(byId<UW::CLineEdit>(w, 3), QString::fromStdString(kMd5));
            }
            // Emptied first because an edit brings its old remark along, while an add starts with
            // none; both end up with "typed".
            byId<UW::CLineEdit>(w, 7)->clear();
            QTest::keyClicks(byId<UW::CLineEdit>(w, 7), "typed");
            QTest::mouseClick(byId<UW::CSmallNormalButton>(w, 0), Qt::LeftButton);
        });
        QString informative;
        m_driver->answerBoxReading(QMessageBox::Ok, &informative);
        QStringList shownAgain;
        if (givenBack) {
            m_driver->onModal([&](QWidget* w) {
                // Runs only after this action has returned, inside the loop of the dialog that was
                // given back. The timer is bound to the dialog and is dropped if the dialog goes
                // first.
                QTimer::singleShot(0, w, [&, w]() {
                    CTestEnvironment::settle(); // the reload has failed meanwhile
                    for (int id : {2, 3, 7})
                        shownAgain << byId<UW::CLineEdit>(w, id)->text();
                    // From here on the store works again, so the second save of the same dialog
                    // succeeds and its reload returns an empty list.
                    store().setOperateResult(DT_MODULE, utils::RKError::ok());
                    store().setQueryResult(DT_MODULE, {});
                    m_driver->answerBox(QMessageBox::Ok);
                    QTest::mouseClick(byId<UW::CSmallNormalButton>(w, 0), Qt::LeftButton);
                });
            });
        }
        if (edit)
            QVERIFY(panel->clickRowButton(0, 81));
        else
            QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        CTestEnvironment::settle();
        // The second opening and its save may come after the first settle(), so the test waits
        // until every queued action is used up before it counts.
        QTRY_COMPARE(m_driver->pendingActions(), 0);
        CTestEnvironment::settle();

        const QVector<CModalDriver::Box> boxes = m_driver->boxes();
        QCOMPARE(boxes.size(), givenBack ? 2 : 1);
        QCOMPARE(boxes[0].title, QStringLiteral("数据保存失败"));
        QCOMPARE(boxes[0].text, error);
        // The box has additional text only when the dialog comes back.
        QCOMPARE(informative.isEmpty(), !givenBack);
        const std::vector<CFakeStore::Request> ops = store().operations(DT_MODULE);
        QCOMPARE(ops.size(), size_t(givenBack ? 2 : 1));
        // One query for the first load and one reload after each save, whether the save worked or
        // not: 3 when the dialog was given back, 2 otherwise.
        QCOMPARE(store().queryCount(DT_MODULE), 1 + int(ops.size()));
        if (!givenBack)
            return;
        QCOMPARE(boxes[1].text, QStringLiteral("数据保存成功"));
        QCOMPARE(shownAgain, QStringList({edit ? "mod" : "new_mod", QString::fromStdString(kMd5), "typed"}));
        for (const CFakeStore::Request& op : ops) {
            auto sent = boost::dynamic_pointer_cast<rkservice::CFrameWorkWhite>(op.operate.m_vecDatas.at(0));
            QVERIFY(sent);
            QCOMPARE(sent->m_strRemark, std::string("typed"));
            // An edit sent again is still the edit of the module as loaded.
            QCOMPARE(sent->m_nRevision, edit ? 7 : 0);
            QCOMPARE(sent->m_vecBlackList, edit ? std::vector<std::string>{"bob"} : std::vector<std::string>());
        }
    }

    // A delete the store could not do: one box, not a second one for the reload failing too.
    void outageDuringDeleteShowsOneBox()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("m", kMd5)});
        const std::string lost = "与数据库的连接已断开, 操作未执行, 请稍后重试: EOF";
        store().setOperateResult(DT_MODULE, utils::RKError::fail(lost));
        store().setQueryError(DT_MODULE, lost);
        m_driver->answerBox(QMessageBox::Yes);
        m_driver->answerBox(QMessageBox::Ok);
        QVERIFY(panel->clickRowButton(0, 80));
        CTestEnvironment::settle();
        // The question and the failed delete. The reload went out as well, as the query count of 2
        // shows, but its error was kept back.
        QCOMPARE(m_driver->boxes().size(), 2);
        QCOMPARE(m_driver->boxes()[1].title, QStringLiteral("数据保存失败"));
        QCOMPARE(store().queryCount(DT_MODULE), 2);
        QVERIFY(!panel->mask()->isVisible());
        // A later reload that fails is reported again.
        m_driver->answerBox(QMessageBox::Ok);
        // Silence covers just the reload that belongs to the failed delete. This refresh fails on
        // its own and gives the third box.
        QTest::mouseClick(byId<UW::CSmallNormalButton>(panel.get(), 0), Qt::LeftButton);
        CTestEnvironment::settle();
        QCOMPARE(m_driver->boxes().size(), 3);
        QCOMPARE(m_driver->boxes()[2].title, QStringLiteral("提示"));
    }

    void closedDialogSendsNothing()
    {
        std::unique_ptr<TestPanel> panel = loadedPanel({testrec::module("m", kMd5)});
        m_driver->onModal([](QWidget* w) {
            QTest::keyClicks(byId<UW::CLineEdit>(w, 2), "x");
            // Button 1 closes the dialog although something was typed. No operation follows, and
            // no reload either, so the count stays at the one query of the first load.
            QTest::mouseClick(byId<UW::CSmallNormalButton>(w, 1), Qt::LeftButton);
        });
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        CTestEnvironment::settle();
        QVERIFY(store().operations().empty());
        QCOMPARE(store().queryCount(DT_MODULE), 1);
    }
};

QTEST_MAIN(TestModulePanel)
#include "tst_module_panel.moc"
