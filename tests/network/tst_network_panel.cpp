/*
 * Tests the whitelist panel from its buttons down to the requests it sends, with a fake store
 * answering as the service. A Fixture holds the environment, a modal driver and the panel: a test
 * first sets the store's results, then opens and loads the panel, clicks, and calls settle so that
 * the replies reach it. Boxes and dialogs run nested event loops, so their answers are queued on
 * the driver before the click that raises them. Results are read in three places: the table, the
 * driver's list of boxes and the store's list of requests. Tests about timing hold the store to
 * keep a request unanswered while they look at the panel or destroy it.
 */
#include "CMetaMethods.h"
#include "CFakeStore.h"
#include "CModalDriver.h"
#include "CTableDriver.h"
#include "CTestEnvironment.h"
#include "NetworkWidgets.h"
#include "TestRecords.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CCustomDialog.h"
#include "kit/CLoadingMaskWidget.h"
#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"
#include "kit/CUserTableCombobox.h"
#include "common/CSaveFailure.h"
#include "network/CNetworkConnectWhiteListPanel.h"
#include "network/COperatorNetworkConnectDialog.h"
#include "service/CItsmClientCenter.h"
#include "service/CUserManager.h"
#include "utils/CSingletonT.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMetaMethod>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace KDS;

namespace {

// Data types under which the fake store keeps its prepared results and counts its queries and
// operations. A test that uses the wrong one sets up or counts something else without an error.
const int DT_NETWORK = 12407;
const int DT_USER = 12208;
const int DT_ACCOUNT = 12203;
// As rightsDecideButtonsAndColumn shows, 10672 brings the add button, 10674 the edit button in the
// rows and 10676 the delete button there.
const std::set<int> ALL_RIGHTS = {10672, 10674, 10676};

typedef boost::shared_ptr<rkservice::CNetworkConnectWhite> NetworkPtr;

// Only the pointers are converted, so the store is handed the same record objects that the test
// holds.
std::vector<rkservice::IDataPtr> records(const std::vector<NetworkPtr>& entries)
{
    return std::vector<rkservice::IDataPtr>(entries.begin(), entries.end());
}

// Gives null unless the request carries exactly one record and that record is a whitelist entry.
// Callers check the pointer before they read from it.
NetworkPtr sentRecord(const CFakeStore::Request& request)
{
    if (request.operate.m_vecDatas.size() != 1)
        return NetworkPtr();
    return boost::dynamic_pointer_cast<rkservice::CNetworkConnectWhite>(request.operate.m_vecDatas.front());
}

// Sorted as text, so that a test does not depend on the order in which the dialog collects the
// ticked users.
QStringList sortedIds(const std::vector<std::string>& ids)
{
    QStringList out;
    for (const std::string& id : ids)
        out << QString::fromStdString(id);
    out.sort();
    return out;
}

// One panel against a fresh fake service; the panel dies first, the service last.
struct Fixture
{
    // The rights are set here, before open() builds the panel, because the add button and the
    // operations column depend on them.
    explicit Fixture(const std::set<int>& rights = ALL_RIGHTS) { env.setRights(rights); }

    // Building the panel already sends the user query, so users, rights and a held store must be
    // prepared before this call. The panel is shown at a fixed size because row buttons are
    // clicked where they are painted.
    CNetworkConnectWhiteListPanel* open()
    {
        panel.reset(new CNetworkConnectWhiteListPanel());
        panel->resize(1000, 500);
        panel->show();
        return panel.get();
    }

    // Loads the whitelist from the centre's store through switchSystem.
    void load(const std::vector<NetworkPtr>& entries, const QString& client = QString())
    {
        // The result must be in place before switchSystem sends the query. It stays set
        // afterwards, so later reloads get the same entries until a test replaces them.
        env.centre().setQueryResult(DT_NETWORK, records(entries));
        panel->switchSystem(0, client);
        CTestEnvironment::settle();
    }

    UW::CStandardTable* table() const { return panel->findChild<UW::CStandardTable*>(); }
    UW::CLoadingMaskWidget* mask() const { return panel->findChild<UW::CLoadingMaskWidget*>(); }
    // Column 2 is the operations column. Its delegate knows the buttons by row number written as
    // text, which is why tests ask for itemButtons("0") and so on.
    UW::CBaseTableColumnMultiButtonsDelegate* rowButtons() const
    {
        return qobject_cast<UW::CBaseTableColumnMultiButtonsDelegate*>(table()->columnDelegate(2));
    }

    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < table()->rowCount(); ++r)
            out << table()->itemText(r, c);
        return out;
    }

    // Return applies the filter. With an empty text nothing is typed and Return alone rebuilds the
    // table from all the entries the panel keeps, which tests use to look at that kept state.
    void filter(const QString& text)
    {
        UW::CLineEdit* edit = netui::edit(panel.get(), 2);
        edit->clear();
        netui::type(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Button 0 refreshes the list and button 1 opens the dialog for a new entry.
    void clickButton(int id) { QTest::mouseClick(netui::button(panel.get(), id), Qt::LeftButton); }

    // Clicks a painted row button where the delegate draws it.
    bool clickRowButton(int row, int buttonId) { return CTableDriver::clickRowButton(table(), row, 2, buttonId); }

    // The order of these members matters: C++ destroys them from last to first, so the panel goes
    // while the driver and the environment still exist. A panel declared above env would outlive
    // the service it talks to.
    CTestEnvironment env;
    CModalDriver driver;
    std::unique_ptr<CNetworkConnectWhiteListPanel> panel;
};

} // namespace

// Lets a std::set<int> travel through a QVariant, as addColumn and QFETCH need for the rights
// column. It has to stand at global scope and before its first use.
Q_DECLARE_METATYPE(std::set<int>)

class TestNetworkPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    // The row's Fixture is gone by now. Once the pending deferred deletes are carried out, a
    // top-level widget that still exists, such as a dialog or box of the panel, was leaked.
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // The meta-object order the host relies on, read from the meta-objects; the entry dialog
    // declares no methods.
    void metaObjectOrder()
    {
        // The lists are compared element by element, so adding, removing or moving a signal or
        // slot fails here, not only a changed signature.
        QCOMPARE(CMetaMethods::own(&CNetworkConnectWhiteListPanel::staticMetaObject),
                 QStringList({
                     CMetaMethods::normalized("signal ", "sigOperator(bool, QString, CNetworkConnectWhiteListPanel::OperatorType)"),
                     CMetaMethods::normalized("signal ", "sigMsgCallBack(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("signal ", "sigQueryData(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("signal ", "sigOnAccountInfo(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("protected slot ", "slotOperator(bool, QString, CNetworkConnectWhiteListPanel::OperatorType)"),
                     CMetaMethods::normalized("protected slot ", "slotMsgCallBack(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("protected slot ", "slotQueryData(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                     CMetaMethods::normalized("protected slot ", "slotOnAccountInfo(bool, const std::vector<rkservice::IDataPtr>&, QString)"),
                 }));
        QCOMPARE(QString::fromLatin1(COperatorNetworkConnectDialog::staticMetaObject.className()),
                 QStringLiteral("KDS::COperatorNetworkConnectDialog"));
        QCOMPARE(CMetaMethods::own(&COperatorNetworkConnectDialog::staticMetaObject), QStringList());
    }

    // What the store says when it cannot do the work, and when it refuses the entry itself.
    void saveFailureKinds_data()
    {
        // True means that the service looked at the entry and refused it, so sending it again
        // unchanged is pointless. False means that the work could not be done or its outcome is
        // not known.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("entryRefusal");
        QTest::newRow("duplicate") << "网络连接 \"gw\" 已存在" << true;
        QTest::newRow("gone meanwhile") << "网络连接 \"gw\" 不存在" << true;
        QTest::newRow("revision") << "该记录已被他人修改, 请刷新后重试" << true;
        QTest::newRow("right") << "用户 admin 没有添加网络连接白名单的权限" << true;
        // The user's name consists of words from an outage message. The sentence around it is
        // still a refusal, so looking for such words anywhere in the text would sort it wrongly.
        QTest::newRow("right of a user named like an outage") << "用户 数据库连接已断开 没有添加网络连接白名单的权限" << true;
        QTest::newRow("disabled user") << "用户 admin 已被停用, 不能添加网络连接白名单" << true;
        QTest::newRow("nobody signed in") << "没有登录用户, 不能添加网络连接白名单" << true;
        QTest::newRow("character not stored") << "网络连接的名称含有无法保存的字符 U+FFFE 或 U+FFFF, 请去掉后重试" << true;
        QTest::newRow("empty name") << "网络连接名称不能为空" << true;
        QTest::newRow("connection lost") << "与数据库的连接已断开, 操作未执行, 请稍后重试: EOF" << false;
        QTest::newRow("busy") << "数据库正被其他连接占用, 等待 5 秒后仍未释放, 请稍后重试" << false;
        QTest::newRow("database error") << "数据库错误: 数据库只读, 修改无法保存" << false;
        QTest::newRow("trail not written") << "操作记录无法写入, 操作未执行: disk I/O error" << false;
        // Nobody can tell whether the commit went through. It counts as a failure of the store, so
        // that the typed entry is not thrown away.
        QTest::newRow("commit outcome open") << "提交时出错, 无法确定操作是否已保存, 请刷新后查看: EOF" << false;
        QTest::newRow("outcome unknown") << "结果未知: 与服务器的连接在提交时中断" << false;
        QTest::newRow("revision counter missing") << "数据库中缺少修订号计数 (store_revisions), 操作未执行" << false;
        QTest::newRow("driver's words") << "could not connect to server: Connection refused" << false;
    }

    // The same distinction decides in failedSaveGivesTheDialogBack whether the dialog returns with
    // its contents. A new service message needs a row here to settle its kind.
    void saveFailureKinds()
    {
        QFETCH(QString, message);
        QFETCH(bool, entryRefusal);
        QCOMPARE(CSaveFailure::isEntryRefusal(message), entryRefusal);
    }

    // The export is named for the list.
    void exportNamesTheList()
    {
        Fixture f;
        f.open();
        // A fixed time makes the name predictable: 2 March 2026, 09:05:07 becomes 20260302-090507,
        // with every part padded to its full width.
        QCOMPARE(UW::CTableActions::of(f.table()->view())->defaultFileName(QDateTime(QDate(2026, 3, 2), QTime(9, 5, 7))),
                 QStringLiteral("网络连接白名单-20260302-090507.csv"));
    }

    void constructionLoadsOnlyTheUsers()
    {
        Fixture f;
        // An entry is ready in the store, so a whitelist query sent too early would show up both
        // in the count and as a table row.
        f.env.centre().setQueryResult(DT_NETWORK, records({testrec::network("gw", "10.0.0.1", "443")}));
        f.open();
        CTestEnvironment::settle();
        QCOMPARE(f.env.centre().queryCount(DT_USER), 1);
        QCOMPARE(f.env.centre().queryCount(DT_NETWORK), 0);
        QCOMPARE(f.table()->rowCount(), 0);
        QVERIFY(!f.mask()->isVisible());
        QCOMPARE(f.panel->dockName(), QStringLiteral("netconnect"));
    }

    void loadFillsRowsInServiceOrder()
    {
        Fixture f;
        f.open();
        // gw-b is sent before gw-a on purpose: the service's order and the order by name differ,
        // so the test can tell which one the table follows.
        std::vector<rkservice::IDataPtr> result = records({testrec::network("gw-b", "10.0.0.1", "443", {}, "备注"),
                                                           testrec::network("gw-a", "10.0.0.2", "80", {"3"})});
        // A record of another type is no entry.
        result.insert(result.begin() + 1, testrec::user(3, "bob"));
        f.env.centre().setQueryResult(DT_NETWORK, result);
        f.panel->switchSystem(0, QString());
        CTestEnvironment::settle();

        QCOMPARE(f.column(0), QStringList({"gw-b", "gw-a"}));
        QCOMPARE(f.column(1), QStringList({"10.0.0.1:443", "10.0.0.2:80"}));
        // The scope is derived from the user ids: none reads as global, and the single id "3" of
        // gw-a as custom.
        QCOMPARE(f.column(3), QStringList({"全局", "自定义"}));
        QCOMPARE(f.column(4), QStringList({"备注", ""}));
        // The account query follows a successful whitelist query, so one load costs one of each.
        QCOMPARE(f.env.centre().queryCount(DT_ACCOUNT), 1);
        QVERIFY(!f.mask()->isVisible());

        // Filtering rebuilds the rows from the panel's entries by name, so even an empty filter
        // changes the order from the service's to gw-a, gw-b.
        f.filter(QString());
        QCOMPARE(f.column(0), QStringList({"gw-a", "gw-b"}));
        QCOMPARE(f.driver.boxes().size(), 0);
    }

    // Both rows show after the load; the later record is the one the panel keeps. Large results
    // build the name map on a second thread, so both sizes are checked, reloads included.
    void duplicateNamesInOneResult_data()
    {
        // Filler entries are added between the two records named "gw" to make the result large.
        QTest::addColumn<int>("filler");
        QTest::newRow("small result") << 0;
        QTest::newRow("large result") << 6000;
    }

    void duplicateNamesInOneResult()
    {
        QFETCH(int, filler);
        Fixture f;
        f.open();
        std::vector<rkservice::IDataPtr> result = records(
            {testrec::network("gw", "1.1.1.1", "80"), testrec::network("other", "3.3.3.3", "22")});
        // Counting from 100000 keeps the names unique, and none of them contains "gw", so the
        // filter below can find only the duplicated entry.
        for (int i = 0; i < filler; ++i)
            result.push_back(testrec::network("n" + std::to_string(100000 + i), "10.0.0.1", "80"));
        result.push_back(testrec::user(3, "bob"));
        result.push_back(testrec::network("gw", "2.2.2.2", "81"));
        f.env.centre().setQueryResult(DT_NETWORK, result);

        // The second round reloads over a filled panel, where entries left from the first load
        // could spoil the rows or the kept names.
        for (int load = 0; load < 2; ++load) {
            f.clickButton(0);
            CTestEnvironment::settle();
            // The three extra rows are both "gw" records and "other". The user record placed among
            // them is no entry and gets no row.
            QCOMPARE(f.table()->rowCount(), filler + 3);
            QCOMPARE(f.table()->itemText(0, 0), QStringLiteral("gw"));
            // Rows count from 0, so filler + 2 is the last row, which holds the later "gw" record
            // with its own address.
            QCOMPARE(f.table()->itemText(filler + 2, 1), QStringLiteral("2.2.2.2:81"));

            f.filter(QStringLiteral("gw"));
            QCOMPARE(f.column(0), QStringList({"gw"}));
            QCOMPARE(f.column(1), QStringList({"2.2.2.2:81"}));
            f.filter(QString());
            // One row fewer than after the load: the filter works on entries kept by name, where
            // the two "gw" records have become one.
            QCOMPARE(f.table()->rowCount(), filler + 2);
        }
    }

    void filterByName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        // "abc" matches inside "xabcx" but not "ABC", and "ab" is too short to contain it.
        QTest::newRow("substring, case-sensitive") << "abc" << QStringList({"abc", "xabcx"});
        QTest::newRow("upper case") << "ABC" << QStringList({"ABC"});
        // Byte order puts capitals before small letters and the UTF-8 bytes of Chinese characters
        // after both, so "ABC" comes first and the Chinese name last.
        QTest::newRow("empty shows all in byte order")
            << "" << QStringList({"ABC", "ab", "abc", "xabcx", "zeta", "中文网关"});
        QTest::newRow("chinese") << "文网" << QStringList({"中文网关"});
        QTest::newRow("no match") << "nomatch" << QStringList();
    }

    void filterByName()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        Fixture f;
        f.open();
        // The names are sent unsorted, so a table in the service's order cannot be mistaken for
        // one sorted by the filter.
        const QStringList serviceOrder = {"zeta", "abc", "中文网关", "ABC", "xabcx", "ab"};
        std::vector<NetworkPtr> entries;
        for (const QString& name : serviceOrder)
            entries.push_back(testrec::network(name.toUtf8().toStdString(), "10.0.0.1", "80"));
        f.load(entries);

        f.filter(text);
        QCOMPARE(f.column(0), shown);
        // Rows keep their buttons after filtering.
        for (int r = 0; r < shown.size(); ++r)
            QCOMPARE(f.rowButtons()->itemButtons(QString::number(r)).size(), 2);

        // A reload applies the text standing in the box; an empty box shows all, as sent.
        f.clickButton(0);
        CTestEnvironment::settle();
        // After a reload with an empty box the rows are back in the service's order, although the
        // same empty text applied with Return has just sorted them.
        QCOMPARE(f.column(0), text.isEmpty() ? serviceOrder : shown);
        QCOMPARE(netui::edit(f.panel.get(), 2)->text(), text);
        // The reload builds the rows anew, so their buttons are checked a second time.
        for (int r = 0; r < shown.size(); ++r)
            QCOMPARE(f.rowButtons()->itemButtons(QString::number(r)).size(), 2);
    }

    void rightsDecideButtonsAndColumn_data()
    {
        // A right that is missing removes its button altogether. Without both row rights there is
        // nothing to put in the operations column, and the column goes too.
        QTest::addColumn<std::set<int>>("rights");
        QTest::addColumn<bool>("addButton");
        QTest::addColumn<QStringList>("rowButtons");
        QTest::newRow("none") << std::set<int>() << false << QStringList();
        QTest::newRow("add only") << std::set<int>({10672}) << true << QStringList();
        QTest::newRow("delete only") << std::set<int>({10676}) << false << QStringList({"删除"});
        QTest::newRow("edit only") << std::set<int>({10674}) << false << QStringList({"编辑"});
        QTest::newRow("all") << ALL_RIGHTS << true << QStringList({"删除", "编辑"});
    }

    void rightsDecideButtonsAndColumn()
    {
        QFETCH(std::set<int>, rights);
        QFETCH(bool, addButton);
        QFETCH(QStringList, rowButtons);
        Fixture f(rights);
        f.open();
        // The lookup by id gives null when the panel did not create the button, so this tells a
        // missing button from one that is only disabled.
        QCOMPARE(netui::button(f.panel.get(), 1) != nullptr, addButton);
        QVERIFY(netui::button(f.panel.get(), 0)); // refresh needs no right
        f.load({testrec::network("a", "10.0.0.1", "80", {}, "r1"), testrec::network("b", "10.0.0.2", "81", {}, "r2")});

        QCOMPARE(f.table()->isColumnRemoved(2), rowButtons.isEmpty());
        // The order of the buttons counts as well: delete stands before edit when both rights are
        // present.
        for (int r = 0; r < 2; ++r) {
            QStringList texts;
            for (const UW::ButtonData& b : f.rowButtons()->itemButtons(QString::number(r)))
                texts << b.m_strText;
            QCOMPARE(texts, rowButtons);
        }
        // The columns keep their texts when the operations column goes.
        QCOMPARE(f.column(1), QStringList({"10.0.0.1:80", "10.0.0.2:81"}));
        QCOMPARE(f.column(4), QStringList({"r1", "r2"}));
    }

    void usersOfferedForCustomScope_data()
    {
        // The signed-in user is not offered. With nobody signed in, user 1 appears too, in last
        // place because the service sends that record last.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QVector<int>>("offered");
        QTest::newRow("signed in as admin") << true << QVector<int>({2, 3});
        QTest::newRow("nobody signed in") << false << QVector<int>({2, 3, 1});
    }

    void usersOfferedForCustomScope()
    {
        QFETCH(bool, signedIn);
        QFETCH(QVector<int>, offered);
        Fixture f;
        // The user manager is one object for the whole process. It is emptied after the Fixture
        // has set up its environment and before the panel asks for the users.
        if (!signedIn)
            utils::CSingletonT<CUserManager>::instance()->setUserInfo({});
        // Four of the six records may be missing from the picker: carl with 91, dora with a last
        // argument of 0, the network entry, which is no user, and admin while signed in. alice
        // with 90 and bob with 92 are offered in both rows.
        f.env.centre().setQueryResult(
            DT_USER, {testrec::user(2, "alice", 90), testrec::user(3, "bob", 92), testrec::user(4, "carl", 91),
                      testrec::user(5, "dora", 90, 0), testrec::network("gw", "10.0.0.1", "80"),
                      testrec::user(1, "admin", 90)});
        f.open();
        f.load({});

        QVector<int> listed;
        f.driver.onModal([&](QWidget* w) {
            listed = static_cast<COperatorNetworkConnectDialog*>(w)->userTableCombobox()->itemIds();
            CModalDriver::clickButton(w, QStringLiteral("关闭"));
        });
        // The list is read right after the click, which works because the click returns only when
        // the dialog has been closed again.
        f.clickButton(1);
        QCOMPARE(listed, offered);
        QCOMPARE(f.env.centre().operations().size(), size_t(0));
    }

    void addThroughTheDialog_data()
    {
        // Refusal is the dialog's own message, given before anything is sent. ServiceError is the
        // answer to a request that was sent, and it appears in a box instead.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("serviceError");
        QTest::addColumn<QString>("boxTitle");
        QTest::addColumn<QString>("boxText");
        QTest::newRow("global") << "office" << false << "" << "" << "数据保存" << "数据保存成功";
        QTest::newRow("custom") << "office" << true << "" << "" << "数据保存" << "数据保存成功";
        QTest::newRow("service refuses") << "office" << false << "" << "名称冲突" << "数据保存失败" << "名称冲突";
        QTest::newRow("name taken") << "gw" << false << "该网络连接名称在白名单中已经存在" << "" << "" << "";
    }

    void addThroughTheDialog()
    {
        QFETCH(QString, name);
        QFETCH(bool, custom);
        QFETCH(QString, refusal);
        QFETCH(QString, serviceError);
        QFETCH(QString, boxTitle);
        QFETCH(QString, boxText);
        Fixture f;
        f.env.centre().setQueryResult(DT_USER, {testrec::user(3, "bob"), testrec::user(5, "eve")});
        if (!serviceError.isEmpty())
            f.env.centre().setOperateResult(DT_NETWORK, utils::RKError::fail(serviceError.toStdString()));
        f.open();
        f.load({testrec::network("gw", "10.0.0.1", "443")});
        // Counted after the first load, so that the check at the end sees only the reload that
        // follows the save.
        const int loads = f.env.centre().queryCount(DT_NETWORK);

        QString title;
        QString message;
        f.driver.onModal([&](QWidget* w) {
            title = static_cast<UW::CCustomDialog*>(w)->title();
            netui::type(netui::edit(w, 2), name);
            netui::type(netui::edit(w, 3), QStringLiteral("10.0.0.9"));
            netui::type(netui::edit(w, 4), QStringLiteral("8080"));
            netui::type(netui::edit(w, 9), QStringLiteral("分支机构"));
            if (custom) {
                QTest::mouseClick(netui::radio(w, 8), Qt::LeftButton);
                static_cast<COperatorNetworkConnectDialog*>(w)->userTableCombobox()->setItemChecked(5, true);
            }
            CModalDriver::clickButton(w, QStringLiteral("保存"));
            // Read before the dialog is closed. After a save that passes the checks the line is
            // empty, which equals the empty refusal column.
            message = netui::messageLine(w)->text();
            if (w->isVisible())
                CModalDriver::clickButton(w, QStringLiteral("关闭"));
        });
        // A name refused by the dialog sends no request and raises no box, so an answer is queued
        // only for the other rows.
        if (refusal.isEmpty())
            f.driver.answerBox(QMessageBox::Ok);
        f.clickButton(1);
        CTestEnvironment::settle();

        QCOMPARE(title, QStringLiteral("添加网络连接白名单"));
        QCOMPARE(message, refusal);
        const std::vector<CFakeStore::Request> ops = f.env.centre().operations(DT_NETWORK);
        if (!refusal.isEmpty()) {
            QCOMPARE(ops.size(), size_t(0));
            QCOMPARE(f.driver.boxes().size(), 0);
            return;
        }
        QCOMPARE(ops.size(), size_t(1));
        // Type 2 is the add operation; an edit is sent as 0 and a delete as 3.
        QCOMPARE(ops[0].operate.m_nOperateType, 2);
        NetworkPtr sent = sentRecord(ops[0]);
        QVERIFY(sent);
        QCOMPARE(sent->m_strName, name.toStdString());
        QCOMPARE(sent->m_strAddress, std::string("10.0.0.9"));
        QCOMPARE(sent->m_strPort, std::string("8080"));
        QCOMPARE(sent->m_strRemark, std::string("分支机构"));
        // A global entry must carry an empty id list, since that is how "every user" is stored.
        // Custom sends just the ticked user 5.
        QCOMPARE(sent->m_vecUserIds, custom ? std::vector<std::string>({"5"}) : std::vector<std::string>());

        QCOMPARE(f.driver.boxes().size(), 1);
        QCOMPARE(f.driver.boxes()[0].title, boxTitle);
        QCOMPARE(f.driver.boxes()[0].text, boxText);
        QCOMPARE(f.driver.boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(f.env.centre().queryCount(DT_NETWORK), loads + 1); // reloaded in every case
        QVERIFY(!f.mask()->isVisible());
    }

    void deleteAsksFirst_data()
    {
        // RowsAfter is what the table shows at the end, after the reload if a request was sent.
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("serviceError");
        QTest::addColumn<QStringList>("rowsAfter");
        QTest::newRow("declined") << false << "" << QStringList({"gw", "other"});
        QTest::newRow("confirmed") << true << "" << QStringList({"other"});
        QTest::newRow("confirmed, service fails") << true << "删除失败" << QStringList({"gw", "other"});
    }

    void deleteAsksFirst()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, serviceError);
        QFETCH(QStringList, rowsAfter);
        Fixture f;
        f.open();
        // Both records are kept in variables so that the one sent can be compared with the one
        // loaded, and so that "other" can serve alone as the result after the delete.
        const NetworkPtr gw = testrec::network("gw", "10.0.0.1", "443");
        const NetworkPtr other = testrec::network("other", "10.0.0.2", "80");
        f.load({gw, other});
        // What the service holds once the delete went through (or not).
        if (confirm && serviceError.isEmpty())
            f.env.centre().setQueryResult(DT_NETWORK, records({other}));
        if (!serviceError.isEmpty())
            f.env.centre().setOperateResult(DT_NETWORK, utils::RKError::fail(serviceError.toStdString()));

        QString asked;
        // Answers are used in the order they are queued: the confirmation first, then the result
        // box, which comes only if the delete was confirmed.
        f.driver.answerBoxReading(confirm ? QMessageBox::Yes : QMessageBox::No, &asked);
        if (confirm)
            f.driver.answerBox(QMessageBox::Ok);
        // Row button 8 deletes and row button 9 edits; row 0 is "gw".
        QVERIFY(f.clickRowButton(0, 8));
        CTestEnvironment::settle();

        // The question names the entry it deletes.
        QCOMPARE(asked, QStringLiteral("网络连接: gw (10.0.0.1:443)"));
        QVector<CModalDriver::Box> boxes = f.driver.boxes();
        QCOMPARE(boxes.size(), confirm ? 2 : 1);
        QCOMPARE(boxes[0].title, QStringLiteral("删除网络连接"));
        QCOMPARE(boxes[0].text, QStringLiteral("确定删除该网络连接？"));
        QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        const std::vector<CFakeStore::Request> ops = f.env.centre().operations();
        if (!confirm) {
            QCOMPARE(ops.size(), size_t(0));
            // The filter rebuilds the table from the kept entries, so "gw" would vanish here if
            // the panel had dropped it before the question was answered.
            f.filter(QString()); // the entry is still known to the panel
        } else {
            QCOMPARE(ops.size(), size_t(1));
            QCOMPARE(ops[0].operate.m_nDataType, DT_NETWORK);
            QCOMPARE(ops[0].operate.m_nOperateType, 3);
            // The service sends a copy of the row's record, taken when the request was posted.
            QVERIFY(sentRecord(ops[0]));
            QCOMPARE(sentRecord(ops[0])->m_strName, gw->m_strName);
            QCOMPARE(sentRecord(ops[0])->m_strAddress, gw->m_strAddress);
            // Success and failure use different titles, and a failure passes on the service's text
            // unchanged.
            QCOMPARE(boxes[1].title, serviceError.isEmpty() ? QStringLiteral("删除网络连接白名单")
                                                            : QStringLiteral("数据保存失败"));
            QCOMPARE(boxes[1].text, serviceError.isEmpty() ? QStringLiteral("操作成功") : serviceError);
        }
        QCOMPARE(f.column(0), rowsAfter);
        // Counts boxes that came up without a queued answer, such as a second error box.
        QCOMPARE(f.driver.unexpectedCount(), 0);
    }

    void editSavesScopeUsersAndRemark()
    {
        Fixture f;
        f.env.centre().setQueryResult(DT_USER, {testrec::user(3, "bob"), testrec::user(5, "eve")});
        f.open();
        NetworkPtr vpn = testrec::network("vpn", "10.1.1.1", "1194", {"3"}, "old");
        // A revision other than 0 is needed to see that the save carries the loaded number along
        // and does not send a fresh record's 0.
        vpn->m_nRevision = 4;
        f.load({testrec::network("gw", "10.0.0.1", "443"), vpn});

        QString title;
        bool nameLocked = false;
        bool customChecked = false;
        QSet<int> ticked;
        f.driver.onModal([&](QWidget* w) {
            auto* dialog = static_cast<COperatorNetworkConnectDialog*>(w);
            title = dialog->title();
            // Name, address and port must all be locked, because an edit may change only scope,
            // users and remark. The text is checked as well, so empty locked fields do not pass.
            nameLocked = !netui::edit(w, 2)->isEnabled() && !netui::edit(w, 3)->isEnabled() &&
                         !netui::edit(w, 4)->isEnabled() && netui::edit(w, 2)->text() == QLatin1String("vpn");
            customChecked = netui::radio(w, 8)->isChecked();
            ticked = dialog->userTableCombobox()->checkIdItems();
            dialog->userTableCombobox()->setItemChecked(5, true);
            // The edit still holds "old"; without clearing it the typed text would be joined to
            // it.
            netui::edit(w, 9)->clear();
            netui::type(netui::edit(w, 9), QStringLiteral("new"));
            CModalDriver::clickButton(w, QStringLiteral("保存"));
        });
        f.driver.answerBox(QMessageBox::Ok);
        QVERIFY(f.clickRowButton(1, 9));
        CTestEnvironment::settle();

        QCOMPARE(title, QStringLiteral("编辑网络连接白名单"));
        QVERIFY(nameLocked);
        QVERIFY(customChecked);
        QCOMPARE(ticked, QSet<int>({3}));
        const std::vector<CFakeStore::Request> ops = f.env.centre().operations(DT_NETWORK);
        QCOMPARE(ops.size(), size_t(1));
        // Type 0 is an edit. If it were sent as 2, the service would treat the entry as a new one.
        QCOMPARE(ops[0].operate.m_nOperateType, 0);
        NetworkPtr sent = sentRecord(ops[0]);
        QVERIFY(sent);
        QCOMPARE(sent->m_strName, std::string("vpn"));
        QCOMPARE(sent->m_strAddress, std::string("10.1.1.1"));
        QCOMPARE(sent->m_strPort, std::string("1194"));
        QCOMPARE(sent->m_strRemark, std::string("new"));
        QCOMPARE(sent->m_nRevision, 4); // the service refuses it if the entry changed since
        // User 3 came with the entry and user 5 was ticked in the dialog, so the save must join
        // both and not replace the old list.
        QCOMPARE(sortedIds(sent->m_vecUserIds), QStringList({"3", "5"}));
        QCOMPARE(f.driver.boxes().size(), 1);
        QCOMPARE(f.driver.boxes()[0].title, QStringLiteral("数据保存"));
        QCOMPARE(f.driver.boxes()[0].text, QStringLiteral("数据保存成功"));
    }

    // A save the service could not do (connection, database, server, an outcome it cannot tell)
    // gives the dialog back with what was typed, after one box: the reload that follows fails
    // the same way without a second one. A refusal of the entry itself closes it, as before.
    void failedSaveGivesTheDialogBack_data()
    {
        // GivenBack is true for failures after which the same entry may be sent again, and false
        // where the service has refused the entry as such.
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("givenBack");
        QTest::newRow("add, connection lost")
            << false << "与数据库的连接已断开, 操作未执行, 请稍后重试: server closed the connection unexpectedly" << true;
        QTest::newRow("add, outcome unknown") << false << "保存结果未知, 请刷新后查看" << true;
        QTest::newRow("add, commit failed") << false << "提交时出错, 无法确定操作是否已保存, 请刷新后查看: 数据库错误" << true;
        QTest::newRow("add, database error") << false << "数据库错误: 磁盘已满, 修改无法保存" << true;
        QTest::newRow("edit, server unreachable") << true << "could not connect to server: Connection refused" << true;
        QTest::newRow("add, name taken") << false << "网络连接 \"office\" 已存在" << false;
        // The quoted name reads like a lost connection, yet the sentence says that the name
        // exists. The dialog must stay closed, so the decision cannot rest on the quoted part.
        QTest::newRow("add, taken name that reads like an outage")
            << false << "网络连接 \"数据库连接已断开\" 已存在" << false;
        QTest::newRow("edit, changed meanwhile") << true << "该记录已被他人修改, 请刷新后重试" << false;
        QTest::newRow("edit, no right") << true << "用户 admin 没有保存网络连接的权限" << false;
    }

    void failedSaveGivesTheDialogBack()
    {
        QFETCH(bool, edit);
        QFETCH(QString, error);
        QFETCH(bool, givenBack);
        Fixture f;
        f.open();
        NetworkPtr vpn = testrec::network("vpn", "10.1.1.1", "1194", {}, "old");
        vpn->m_nRevision = 4;
        f.load({testrec::network("gw", "10.0.0.1", "443"), vpn});
        // The base for counting reloads, taken once the first load is complete.
        const int loads = f.env.centre().queryCount(DT_NETWORK);
        // This failure stays in force for further saves until the second dialog action replaces
        // it.
        f.env.centre().setOperateResult(DT_NETWORK, utils::RKError::fail(error.toStdString()));
        if (givenBack) // the outage lasts through the reload
            f.env.centre().setQueryError(DT_NETWORK, error.toStdString());

        f.driver.onModal([&](QWidget* w) {
            if (!edit) {
                netui::type(netui::edit(w, 2), QStringLiteral("office"));
                netui::type(netui::edit(w, 3), QStringLiteral("10.0.0.9"));
                netui::type(netui::edit(w, 4), QStringLiteral("8080"));
            }
            netui::edit(w, 9)->clear();
            netui::type(netui::edit(w, 9), QStringLiteral("分支机构"));
            CModalDriver::clickButton(w, QStringLiteral("保存"));
        });
        // Takes the box's additional text. It is filled only when the dialog comes back and stays
        // empty when the entry itself was refused.
        QString informative;
        f.driver.answerBoxReading(QMessageBox::Ok, &informative);
        QStringList shownAgain;
        if (givenBack) {
            // Queued in advance for the dialog's second showing. It reads the fields without
            // typing anything, so the values must be those left from the first attempt.
            f.driver.onModal([&](QWidget* w) {
                // Off the driver's timer: a box coming up here must find the driver free.
                QTimer::singleShot(0, w, [&, w]() {
                    CTestEnvironment::settle(); // the reload has failed meanwhile
                    for (int id : {2, 3, 4, 9})
                        shownAgain << netui::edit(w, id)->text();
                    // The outage is over: the same entry goes through.
                    f.env.centre().setOperateResult(DT_NETWORK, utils::RKError::ok());
                    f.env.centre().setQueryResult(DT_NETWORK, records({}));
                    f.driver.answerBox(QMessageBox::Ok);
                    CModalDriver::clickButton(w, QStringLiteral("保存"));
                });
            });
        }
        if (edit)
            QVERIFY(f.clickRowButton(1, 9));
        else
            f.clickButton(1);
        CTestEnvironment::settle();
        // The dialog returns from the event loop after the first box, and its action runs later
        // still on a timer, so the test waits until the driver has nothing left to do.
        QTRY_COMPARE(f.driver.pendingActions(), 0);
        CTestEnvironment::settle();

        const QVector<CModalDriver::Box> boxes = f.driver.boxes();
        QCOMPARE(f.driver.unexpectedCount(), 0);
        // Two boxes when the dialog came back: the failed save and the later success. The failed
        // reload in between must not add a third.
        QCOMPARE(boxes.size(), givenBack ? 2 : 1);
        QCOMPARE(boxes[0].title, QStringLiteral("数据保存失败"));
        QCOMPARE(boxes[0].text, error);
        const std::vector<CFakeStore::Request> ops = f.env.centre().operations(DT_NETWORK);
        QCOMPARE(ops.size(), size_t(givenBack ? 2 : 1));
        // One reload for each save, the failed one included, since a save with an unknown outcome
        // may have changed the list.
        QCOMPARE(f.env.centre().queryCount(DT_NETWORK), loads + int(ops.size())); // reloaded after each
        if (!givenBack) {
            QVERIFY(informative.isEmpty());
            return;
        }
        QVERIFY(!informative.isEmpty());
        QCOMPARE(boxes[1].text, QStringLiteral("数据保存成功"));
        QCOMPARE(shownAgain, edit ? QStringList({"vpn", "10.1.1.1", "1194", "分支机构"})
                                  : QStringList({"office", "10.0.0.9", "8080", "分支机构"}));
        // Both attempts must send the same kind of operation and the same contents. An edit keeps
        // revision 4 in the repeat, so the service can still notice a change made by someone else;
        // a new entry has 0.
        for (const CFakeStore::Request& op : ops) {
            NetworkPtr sent = sentRecord(op);
            QVERIFY(sent);
            QCOMPARE(op.operate.m_nOperateType, edit ? 0 : 2);
            QCOMPARE(sent->m_strRemark, std::string("分支机构"));
            QCOMPARE(sent->m_nRevision, edit ? 4 : 0);
        }
    }

    // The dialog is reused: an add after an edit starts from empty, unlocked fields.
    void addAfterEditStartsClean()
    {
        Fixture f;
        f.env.centre().setQueryResult(DT_USER, {testrec::user(3, "bob")});
        f.open();
        f.load({testrec::network("vpn", "10.1.1.1", "1194", {"3"}, "old")});

        // Opening the entry for editing fills and locks the fields and ticks user 3. Closing
        // without saving leaves the dialog in that state for the next use.
        f.driver.onModal([](QWidget* w) { CModalDriver::clickButton(w, QStringLiteral("关闭")); });
        QVERIFY(f.clickRowButton(0, 9));
        QCOMPARE(f.driver.pendingActions(), 0);
        // The driver takes the same dialog for a new showing only once it has seen no modal.
        QTest::qWait(30);

        QStringList texts;
        bool clean = false;
        f.driver.onModal([&](QWidget* w) {
            auto* dialog = static_cast<COperatorNetworkConnectDialog*>(w);
            for (int id : {2, 3, 4, 9})
                texts << netui::edit(w, id)->text();
            // Covers what an edit leaves behind: locked fields, the custom scope with its visible
            // user row, the ticked user and an old message.
            clean = netui::edit(w, 2)->isEnabled() && netui::radio(w, 7)->isChecked() &&
                    !dialog->userTableCombobox()->parentWidget()->isVisible() &&
                    dialog->userTableCombobox()->checkIdItems().isEmpty() &&
                    netui::messageLine(w)->text().isEmpty();
            CModalDriver::clickButton(w, QStringLiteral("关闭"));
        });
        f.clickButton(1);
        QCOMPARE(texts, QStringList({"", "", "", ""}));
        QVERIFY(clean);
        QCOMPARE(f.env.centre().operations().size(), size_t(0));
    }

    void routesByClientName_data()
    {
        // An empty name stands for the centre. "branch" is registered by the test, and "nobody" is
        // not registered at all.
        QTest::addColumn<QString>("client");
        QTest::newRow("centre") << "";
        QTest::newRow("known client") << "branch";
        QTest::newRow("unknown client") << "nobody";
    }

    void routesByClientName()
    {
        QFETCH(QString, client);
        Fixture f;
        CFakeStore& branch = f.env.addClient("branch");
        // Both stores hold the same entries, so the table cannot tell them apart; only the request
        // counts show which one was asked.
        const std::vector<rkservice::IDataPtr> result = records({testrec::network("gw", "10.0.0.1", "443")});
        f.env.centre().setQueryResult(DT_NETWORK, result);
        branch.setQueryResult(DT_NETWORK, result);
        f.open();
        f.panel->switchSystem(3, client);
        // An unknown name must end before the mask is shown. The mask goes away when a reply
        // arrives, and without a request there is none.
        if (client == QLatin1String("nobody")) {
            QVERIFY(!f.mask()->isVisible()); // nothing was sent, so nothing would hide it later
            CTestEnvironment::settle();
            QCOMPARE(f.env.centre().requests().size(), size_t(1)); // the user query alone
            QCOMPARE(branch.requests().size(), size_t(0));
            QCOMPARE(f.table()->rowCount(), 0);
            QCOMPARE(f.driver.boxes().size(), 0);
            return;
        }
        CTestEnvironment::settle();
        // From here on the two client rows share their checks: one store must have received
        // everything and the other nothing beyond the user query.
        CFakeStore& used = client.isEmpty() ? f.env.centre() : branch;
        CFakeStore& unused = client.isEmpty() ? branch : f.env.centre();
        QCOMPARE(used.queryCount(DT_NETWORK), 1);
        QCOMPARE(used.queryCount(DT_ACCOUNT), 1);
        QCOMPARE(unused.queryCount(DT_NETWORK), 0);
        QCOMPARE(unused.queryCount(DT_ACCOUNT), 0);
        // The user list comes from the centre even when the whitelist belongs to a branch.
        QCOMPARE(f.env.centre().queryCount(DT_USER), 1);
        QCOMPARE(branch.queryCount(DT_USER), 0);

        // Yes confirms the delete and Ok closes the result box.
        f.driver.answerBox(QMessageBox::Yes);
        f.driver.answerBox(QMessageBox::Ok);
        QVERIFY(f.clickRowButton(0, 8));
        CTestEnvironment::settle();
        QCOMPARE(used.operations(DT_NETWORK).size(), size_t(1));
        QCOMPARE(unused.operations().size(), size_t(0));
        // The first load and the reload after the delete both go to the chosen store.
        QCOMPARE(used.queryCount(DT_NETWORK), 2);
    }

    // The mask covers the panel from sending until the completion chain ends.
    void maskCoversWhileRequestsRun()
    {
        Fixture f;
        f.open();
        // The user query from opening the panel must be finished first. Otherwise hold could catch
        // that one, and waitHeld would return before the whitelist query was under way.
        CTestEnvironment::settle();
        f.env.centre().setQueryResult(DT_NETWORK, records({testrec::network("gw", "10.0.0.1", "443")}));
        f.env.centre().hold();
        f.panel->switchSystem(0, QString());
        // Waits until the request has reached the held store, so the mask is checked while an
        // answer is certain to be outstanding.
        QVERIFY(f.env.centre().waitHeld());
        QCoreApplication::processEvents();
        QVERIFY(f.mask()->isVisible());
        QVERIFY(f.mask()->attachedWidget() == f.panel.get());
        f.env.centre().release();
        CTestEnvironment::settle();
        QVERIFY(!f.mask()->isVisible());
        QCOMPARE(f.table()->rowCount(), 1);

        // The same check for an operation: after the confirmation the mask has to be there while
        // the delete is still waiting in the store.
        f.env.centre().hold();
        f.driver.answerBox(QMessageBox::Yes);
        QVERIFY(f.clickRowButton(0, 8));
        QVERIFY(f.env.centre().waitHeld());
        QVERIFY(f.mask()->isVisible());
        // Queued before release, because the result box appears as soon as the reply is handled
        // inside settle.
        f.driver.answerBox(QMessageBox::Ok);
        f.env.centre().release();
        CTestEnvironment::settle();
        QVERIFY(!f.mask()->isVisible());
    }

    void failedQueriesKeepTheTable_data()
    {
        // The two queries run one after the other, so the one that fails decides how far the load
        // gets.
        QTest::addColumn<int>("failing");
        QTest::newRow("whitelist") << DT_NETWORK;
        QTest::newRow("accounts") << DT_ACCOUNT;
    }

    void failedQueriesKeepTheTable()
    {
        QFETCH(int, failing);
        Fixture f;
        f.open();
        f.load({testrec::network("gw", "10.0.0.1", "443"), testrec::network("other", "10.0.0.2", "80")});
        // The store now holds a different entry from the one on display, so the table reveals
        // whether the new whitelist result was used.
        f.env.centre().setQueryResult(DT_NETWORK, records({testrec::network("new", "10.0.0.3", "80")}));
        f.env.centre().setQueryError(failing, "服务不可用");

        f.driver.answerBox(QMessageBox::Ok);
        f.clickButton(0);
        CTestEnvironment::settle();

        QCOMPARE(f.driver.boxes().size(), 1);
        QCOMPARE(f.driver.boxes()[0].title, QStringLiteral("提示"));
        QCOMPARE(f.driver.boxes()[0].text, QStringLiteral("服务不可用"));
        QCOMPARE(f.driver.boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!f.mask()->isVisible());
        // A failed whitelist query leaves the old rows in place. If only the account query fails,
        // the whitelist has already been taken over and "new" is shown.
        QCOMPARE(f.column(0), failing == DT_NETWORK ? QStringList({"gw", "other"}) : QStringList({"new"}));
        // The count includes the first load. A failed whitelist query ends the chain before the
        // account query, so it stays at 1; otherwise the refresh makes it 2.
        QCOMPARE(f.env.centre().queryCount(DT_ACCOUNT), failing == DT_NETWORK ? 1 : 2);
    }

    // The host may destroy the panel while one of its boxes runs a nested event loop; the
    // panel must not go on once the box returns (under ASan a use after free otherwise).
    void panelDestroyedDuringItsResultBox()
    {
        Fixture f;
        f.open();
        f.load({testrec::network("gw", "10.0.0.1", "443")});
        const int loads = f.env.centre().queryCount(DT_NETWORK);
        f.driver.answerBox(QMessageBox::Yes);
        // This action meets the result box, not a dialog, and destroys the panel while the
        // function that opened the box is still waiting for it to return.
        f.driver.onModal([&](QWidget*) { f.panel.reset(); });
        QVERIFY(f.clickRowButton(0, 8));
        CTestEnvironment::settle();
        QVERIFY(!f.panel);
        QCOMPARE(f.driver.boxes().size(), 2);
        QCOMPARE(f.driver.boxes()[1].text, QStringLiteral("操作成功"));
        // The reload that normally follows a delete must not happen, as there is no panel left to
        // receive it.
        QCOMPARE(f.env.centre().queryCount(DT_NETWORK), loads);
    }

    // A dialog made before the user list arrived takes the list at its next opening.
    void dialogTakesTheUsersAtEveryOpening()
    {
        Fixture f;
        f.env.centre().setQueryResult(DT_USER, {testrec::user(3, "bob"), testrec::user(5, "eve")});
        // Held before the panel is built, because the constructor sends the user query at once.
        f.env.centre().hold();
        f.open();
        QVERIFY(f.env.centre().waitHeld());
        QVector<QVector<int>> listed;
        // Used for both openings. It notes which users the picker offers and closes the dialog
        // without saving.
        auto look = [&](QWidget* w) {
            listed << static_cast<COperatorNetworkConnectDialog*>(w)->userTableCombobox()->itemIds();
            CModalDriver::clickButton(w, QStringLiteral("关闭"));
        };
        f.driver.onModal(look);
        f.clickButton(1);
        QTRY_COMPARE(listed.size(), 1);
        f.env.centre().release();
        CTestEnvironment::settle();
        QTest::qWait(30); // the driver takes the same dialog again only once it saw it hidden
        f.driver.onModal(look);
        f.clickButton(1);
        QTRY_COMPARE(listed.size(), 2);
        // The first opening shows an empty picker, since the query is still held. The second shows
        // users 3 and 5 in the same dialog, so the list cannot be handed over only when the dialog
        // is created.
        QCOMPARE(listed, QVector<QVector<int>>({{}, {3, 5}}));
    }

    // The selector and the table never name different clients, even when the new one fails.
    void clientSwitchEmptiesTheTable()
    {
        Fixture f;
        CFakeStore& branch = f.env.addClient("branch");
        branch.setQueryError(DT_NETWORK, "数据库不可用");
        f.open();
        f.load({testrec::network("gw", "10.0.0.1", "443")});
        QCOMPARE(f.table()->rowCount(), 1);
        // Queued for the error box that the branch's failing query brings up during settle.
        f.driver.answerBox(QMessageBox::Ok);
        f.panel->switchSystem(0, QStringLiteral("branch"));
        // Checked before any reply can have been handled: the old client's rows go at the moment
        // of the switch, not when the new data arrives.
        QCOMPARE(f.table()->rowCount(), 0);
        CTestEnvironment::settle();
        QCOMPARE(f.table()->rowCount(), 0);
        // Emptying the visible rows is not enough. A filter rebuilds the table from the kept
        // entries, so "gw" of the centre would come back here if those were not cleared too.
        f.filter(QString());
        QCOMPARE(f.table()->rowCount(), 0);
        QCOMPARE(f.driver.boxes().size(), 1);
        QCOMPARE(f.driver.boxes()[0].text, QStringLiteral("数据库不可用"));
    }

    // A completion that comes back after its panel died is dropped without touching it.
    void destroyedPanelDropsCompletions_data()
    {
        // Each row destroys the panel at a different moment: while the store still holds a query,
        // after a query's answer has been posted, and while the store holds an operation.
        QTest::addColumn<QString>("when");
        QTest::newRow("query still on the worker") << "query held";
        QTest::newRow("query answered, slot not yet run") << "query posted";
        QTest::newRow("operation still on the worker") << "operation held";
    }

    void destroyedPanelDropsCompletions()
    {
        QFETCH(QString, when);
        Fixture f;
        f.open();
        f.load({testrec::network("gw", "10.0.0.1", "443")});
        // Failures, so a completion that got through would show a box.
        f.env.centre().setQueryError(DT_NETWORK, "late");
        f.env.centre().setOperateResult(DT_NETWORK, utils::RKError::fail("late"));

        if (when == QLatin1String("operation held")) {
            // Held before the click, so the delete stays unanswered once the confirmation has been
            // given.
            f.env.centre().hold();
            f.driver.answerBox(QMessageBox::Yes);
            QVERIFY(f.clickRowButton(0, 8));
        } else {
            if (when == QLatin1String("query held"))
                f.env.centre().hold();
            f.panel->switchSystem(0, QString());
        }
        // Waits for the client centre to finish its work without handling this thread's events.
        // The reply is then posted, but the panel's slot has not run yet.
        if (when == QLatin1String("query posted"))
            utils::CSingletonT<CItsmClientCenter>::instance()->waitIdle();
        else
            QVERIFY(f.env.centre().waitHeld());

        f.panel.reset();
        // Lets a held request finish after the panel is gone; settle then delivers whatever
        // completion is still on its way.
        f.env.centre().release();
        CTestEnvironment::settle();
        // For the two query rows the list should be empty. For the operation row it holds just the
        // question asked before the delete, and a "late" error box would fail by its title.
        for (const CModalDriver::Box& b : f.driver.boxes())
            QCOMPARE(b.title, QStringLiteral("删除网络连接")); // only the confirmation
    }
};

QTEST_MAIN(TestNetworkPanel)
#include "tst_network_panel.moc"
