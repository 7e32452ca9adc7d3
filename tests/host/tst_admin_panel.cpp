// The panels against the real SQLite store, as the admin client runs them.
#include "CAdminClient.h"
#include "CAdminLog.h"
#include "CAdminOptions.h"
#include "CAdminWindow.h"
#include "CChangeFollower.h"
#include "CAuditFieldsText.h"
#include "CAuditTrailDock.h"
#include "CModalDriver.h"
#include "CTableDriver.h"
#include "store/CModuleChangeWatcher.h"
#include "store/CRunRegistry.h"
#include "store/CDatabaseStore.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"
#include "store/CDriverFailureText.h"
#include "TestRecords.h"

#include "common/CTableCountLine.h"
#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"
#include "kit/CUserTableCombobox.h"
#include "kit/CLineEdit.h"
#include "kit/KitEvents.h"
#include "module/COperatorStrengthenTradeDialog.h"
#include "module/CStrengthenTradeListPanel.h"
#include "network/CNetworkConnectWhiteListPanel.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "utils/CLogCenter.h"
#include "utils/CSingletonT.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The rights the client side is given. The store checks its own user_rights table, so a test can
// delete 10676 there and still have the panel offer the delete that the store then refuses.
const std::set<int> kNetworkRights = {10672, 10674, 10676};

// Writes records through a store of its own that is gone when the function returns, so to a
// running client the change comes from another connection. A failing QVERIFY leaves this helper
// only: the test is marked as failed, but the caller goes on.
void add(const QString& path, int dataType, const std::vector<rkservice::IDataPtr>& records)
{
    CDatabaseStore store(path);
    store.setSignedInUser("admin");
    rkservice::COperateDataReq req;
    req.m_nDataType = dataType;
    req.m_nOperateType = rkservice::OPERATE_ADD;
    req.m_vecDatas = records;
    QVERIFY(store.operate(req).isSuccess());
}

// The usual two entries. The tests rely on "gw" being shown in row 0 and "quotes" in row 1.
void addEntries(const QString& path)
{
    add(path, rkservice::DATA_TYPE_NETWORK_WHITE,
        {testrec::network("gw", "10.0.0.1", "443"), testrec::network("quotes", "10.0.0.2", "7709")});
}

// Names are in column 0. A panel without a table gives an empty list, just as an empty table does.
// Callers let the panel settle first, as nothing is awaited here.
QStringList tableNames(QWidget* panel)
{
    QStringList out;
    UW::CStandardTable* table = panel->findChild<UW::CStandardTable*>();
    for (int r = 0; table && r < table->rowCount(); ++r)
        out << table->itemText(r, 0);
    return out;
}

// One start of the client: the store on the database file behind the centre, and the panel loaded from it.
struct ClientRun
{
    // The order matters: rights and store are in place before the panel is created, and
    // switchSystem() then makes it load. The empty system name matches the empty name the store is
    // installed under. After settle() the table can be read.
    explicit ClientRun(const QString& path) : store(new CDatabaseStore(path))
    {
        env.setRights(kNetworkRights);
        store->setSignedInUser("admin");
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), store);
        panel.reset(new KDS::CNetworkConnectWhiteListPanel());
        panel->resize(1000, 500);
        panel->show();
        panel->switchSystem(0, QString());
        CTestEnvironment::settle();
    }
    // The panel goes first, while the store, the modal driver and the environment it may use still
    // exist.
    ~ClientRun() { panel.reset(); }

    UW::CStandardTable* table() const { return panel->findChild<UW::CStandardTable*>(); }

    QStringList names() const { return tableNames(panel.get()); }

    // Button 8 of the row is delete, while the edit test uses 9. A delete asks first and then
    // reports its result, so two answers must be queued on the driver before this call.
    bool clickDelete(int row) { return CTableDriver::clickRowButton(table(), row, 2, 8); }

    // Members are built from the top down and destroyed from the bottom up: the environment comes
    // before all else and outlives the rest. Keep it first when adding members.
    CTestEnvironment env;
    CModalDriver driver;
    boost::shared_ptr<CDatabaseStore> store;
    std::unique_ptr<KDS::CNetworkConnectWhiteListPanel> panel;
};

} // namespace

// Runs the client's panels, window, dock and start-up against real databases, mostly by clicking
// what a user would click. Each test makes its own CTestDatabase, installs a store on it in the
// client centre where panels are involved, and checks both the widgets and what a separate store
// reads back. The centre is a singleton shared by the tests, so a test installs its stores before
// it loads a panel. Message boxes block the code that opens them, so their answers are queued on a
// CModalDriver beforehand.
class TestAdminPanel : public QObject
{
    Q_OBJECT
    QTemporaryDir m_settingsDir;
private slots:
    void initTestCase()
    {
        CTestEnvironment::initProcess();
        // The window keeps its layout in the user's settings: here in the test's own folder.
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    }

    void cleanup()
    {
        // Widgets given to deleteLater() are destroyed here, as no event loop runs between tests.
        // The check below would otherwise count them as left open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void rightRefusedByTheStoreShowsItsText()
    {
        CTestDatabase db;
        addEntries(db.path());
        // The service withdrew the right after the client had read it.
        QVERIFY(db.exec(QStringLiteral("DELETE FROM user_rights WHERE right_id = 10676")));
        ClientRun s(db.path());
        QCOMPARE(s.names(), (QStringList{QStringLiteral("gw"), QStringLiteral("quotes")}));

        // Both answers are queued before the click: Yes for the question whether to delete, Ok for
        // the box with the result. boxes() keeps them in that order, so index 1 is the result.
        s.driver.answerBox(QMessageBox::Yes);
        s.driver.answerBox(QMessageBox::Ok);
        QVERIFY(s.clickDelete(0));
        QTRY_COMPARE(s.driver.boxes().size(), 2);
        CTestEnvironment::settle();
        QCOMPARE(s.driver.boxes()[1].title, QStringLiteral("数据保存失败"));
        QCOMPARE(s.driver.boxes()[1].text, QStringLiteral("用户 admin 没有删除网络连接白名单的权限"));
        // The refused entry is still listed, in its old place.
        QCOMPARE(s.names(), (QStringList{QStringLiteral("gw"), QStringLiteral("quotes")}));
    }

    // An edit of an entry another administrator changed after the panel loaded it is refused,
    // and the reload shows his change; the next edit, of what is shown now, goes through.
    void editOfAnEntryChangedMeanwhileIsRefused()
    {
        CTestDatabase db;
        addEntries(db.path());
        ClientRun s(db.path());
        {
            CDatabaseStore other(db.path());
            other.setSignedInUser("admin");
            rkservice::CItsmQueryDataReq req;
            req.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
            std::vector<rkservice::IDataPtr> entries;
            QVERIFY(other.query(req, entries).isSuccess());
            // Works on a clone, so the record the query returned stays as it was read.
            auto gw = boost::dynamic_pointer_cast<rkservice::CNetworkConnectWhite>(entries.at(0)->clone());
            QCOMPARE(gw->m_strName, std::string("gw"));
            gw->m_strRemark = "他人修改";
            rkservice::COperateDataReq save;
            save.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
            save.m_nOperateType = rkservice::OPERATE_SAVE;
            save.m_vecDatas = {gw};
            QVERIFY(other.operate(save).isSuccess());
        }
        // Does one whole edit through the dialog: it sets the remark, presses save and confirms
        // the result box. The dialog's action is queued before the box's answer, in the order the
        // two appear.
        auto editRemark = [&](const QString& remark) {
            s.driver.onModal([remark](QWidget* w) {
                for (UW::CLineEdit* edit : w->findChildren<UW::CLineEdit*>())
                    if (edit->id() == 9)
                        edit->setText(remark);
                CModalDriver::clickButton(w, QStringLiteral("保存"));
            });
            s.driver.answerBox(QMessageBox::Ok);
            QVERIFY(CTableDriver::clickRowButton(s.table(), 0, 2, 9));
            // Reaches 0 once both the dialog and the result box have been dealt with. settle()
            // then lets the reload arrive before the table is read.
            QTRY_COMPARE(s.driver.pendingActions(), 0);
            CTestEnvironment::settle();
        };
        // The panel still holds "gw" as it was before the other administrator's save, so this save
        // is refused. Column 4 then shows his remark although nobody pressed refresh.
        editRemark(QStringLiteral("mine"));
        QCOMPARE(s.driver.boxes().size(), 1);
        QCOMPARE(s.driver.boxes()[0].title, QStringLiteral("数据保存失败"));
        QCOMPARE(s.driver.boxes()[0].text, QStringLiteral("该记录已被他人修改, 请刷新后重试"));
        QCOMPARE(s.table()->itemText(0, 4), QStringLiteral("他人修改"));

        // The same edit again, now based on the reloaded record. The driver keeps earlier boxes,
        // so the count goes to 2 and the new one is at index 1.
        editRemark(QStringLiteral("mine"));
        QCOMPARE(s.driver.boxes().size(), 2);
        QCOMPARE(s.driver.boxes()[1].text, QStringLiteral("数据保存成功"));
        QCOMPARE(s.table()->itemText(0, 4), QStringLiteral("mine"));
    }

    void deleteSurvivesARestart()
    {
        CTestDatabase db;
        addEntries(db.path());
        {
            // The block ends the first client with its panel and store, so what the second one
            // shows can only come from the database.
            ClientRun s(db.path());
            s.driver.answerBox(QMessageBox::Yes);
            s.driver.answerBox(QMessageBox::Ok);
            QVERIFY(s.clickDelete(0));
            QTRY_COMPARE(s.driver.boxes().size(), 2);
            CTestEnvironment::settle();
            QCOMPARE(s.driver.boxes()[1].text, QStringLiteral("操作成功"));
            QCOMPARE(s.names(), QStringList{QStringLiteral("quotes")});
        }
        ClientRun restarted(db.path());
        QCOMPARE(restarted.names(), QStringList{QStringLiteral("quotes")});
    }

    void clientSelectorSwitchesEveryPanel()
    {
        // The two databases share no entry names, so the names in a table tell which client's
        // store they came from.
        CTestDatabase mainDb, branchDb;
        addEntries(mainDb.path());
        add(mainDb.path(), rkservice::DATA_TYPE_FRAMEWORK_WHITE, {testrec::module("main-module", "m")});
        add(branchDb.path(), rkservice::DATA_TYPE_NETWORK_WHITE, {testrec::network("branch-gw", "10.0.9.1", "443")});
        add(branchDb.path(), rkservice::DATA_TYPE_FRAMEWORK_WHITE, {testrec::module("branch-module", "b")});
        CTestEnvironment env;
        boost::shared_ptr<CDatabaseStore> mainStore(new CDatabaseStore(mainDb.path()));
        boost::shared_ptr<CDatabaseStore> branchStore(new CDatabaseStore(branchDb.path()));
        mainStore->setSignedInUser("admin");
        branchStore->setSignedInUser("admin");
        auto* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
        // The main client has the empty name; "branch" is the name the window's database list uses
        // for the other one.
        centre->installStore(std::string(), mainStore);
        centre->installStore("branch", branchStore);

        CAdminWindow window({{QString(), mainDb.path()}, {QStringLiteral("branch"), branchDb.path()}},
                            QStringLiteral("admin"));
        window.show();
        window.switchClient(QString());
        CTestEnvironment::settle();
        QVERIFY(window.statusBar()->currentMessage().endsWith(mainDb.path()));
        const QList<KDS::IitsmDockableWidget*> panels = window.panels();
        QCOMPARE(panels.size(), 2);
        // Panel 0 is the network whitelist, panel 1 the module whitelist.
        QCOMPARE(tableNames(panels[0]), (QStringList{QStringLiteral("gw"), QStringLiteral("quotes")}));
        QCOMPARE(tableNames(panels[1]), QStringList{QStringLiteral("main-module")});

        QComboBox* selector = window.findChild<QComboBox*>(QStringLiteral("clientSelector"));
        QVERIFY(selector);
        selector->setFocus();
        // Changes the client by keyboard, as a user does, and so tests the selector's own
        // connection to the panels. One step down from the empty client reaches "branch", the
        // second in the list.
        QTest::keyClick(selector, Qt::Key_Down);
        CTestEnvironment::settle();
        QCOMPARE(window.currentClient(), QStringLiteral("branch"));
        for (KDS::IitsmDockableWidget* panel : panels)
            QCOMPARE(panel->systemClientName(), QStringLiteral("branch"));
        QCOMPARE(tableNames(panels[0]), QStringList{QStringLiteral("branch-gw")});
        QCOMPARE(tableNames(panels[1]), QStringList{QStringLiteral("branch-module")});
        // The status bar names the database of the client selected.
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("服务客户端 branch 的数据库: %1").arg(branchDb.path()));
    }

    // A client whose database went away: one box, in Chinese, for both panels.
    void failingClientStoreShowsOneClearBox()
    {
        // SQLite is asked for explicitly because the test deletes the database's file further
        // down, which needs a database that is a file.
        CTestDatabase mainDb(true, CTestDatabase::Sqlite);
        CTestDatabase branchDb(true, CTestDatabase::Sqlite);
        CTestEnvironment env;
        boost::shared_ptr<CDatabaseStore> mainStore(new CDatabaseStore(mainDb.path()));
        boost::shared_ptr<CDatabaseStore> branchStore(new CDatabaseStore(branchDb.path()));
        mainStore->setSignedInUser("admin");
        branchStore->setSignedInUser("admin");
        auto* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
        centre->installStore(std::string(), mainStore);
        centre->installStore("branch", branchStore);
        // Removed before the window is shown. The main client has to load without trouble first;
        // the failure must come with the switch to "branch".
        QVERIFY(QFile::remove(branchDb.path()));

        CAdminWindow window({{QString(), mainDb.path()}, {QStringLiteral("branch"), branchDb.path()}},
                            QStringLiteral("admin"));
        window.show();
        window.switchClient(QString());
        CTestEnvironment::settle();
        // Created after the main client has loaded, so the one queued answer is kept for the
        // switch.
        CModalDriver driver;
        driver.answerBox(QMessageBox::Ok);
        window.switchClient(QStringLiteral("branch"));
        CTestEnvironment::settle();
        QTRY_COMPARE(driver.pendingActions(), 0);
        // Settles again after the box was answered, to give a second box, from the other panel,
        // time to appear before the count is checked.
        CTestEnvironment::settle();
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes()[0].text, QStringLiteral("数据库错误: 数据库中没有本程序的数据 (文件可能已被删除或替换)"));
        // The rows of the client shown before must not stay under the new client's name.
        for (KDS::IitsmDockableWidget* panel : window.panels())
            QVERIFY(tableNames(panel).isEmpty());
    }

    // Size and dock layout come back at the next start; the window has an icon.
    void windowKeepsItsLayout()
    {
        CTestDatabase db;
        CTestEnvironment env;
        const CAdminWindow::DatabaseList databases = {{QString(), db.path()}};
        {
            CAdminWindow window(databases, QStringLiteral("admin"));
            QVERIFY(!window.windowIcon().isNull());
            window.resize(1111, 777);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The size has to be stored by the time this window is gone, as the second one has
            // nothing else to learn it from.
            window.close();
        }
        CAdminWindow again(databases, QStringLiteral("admin"));
        // restoreLayout() is called directly, so the size can be compared without showing the
        // second window.
        again.restoreLayout();
        QCOMPARE(again.size(), QSize(1111, 777));
    }

    // A first start fits the screen (the test platform's is 800 x 600), and the signed-in user
    // stays whole in a window 800 px wide.
    void firstStartFitsTheScreen()
    {
        CTestDatabase db;
        CTestEnvironment env;
        CAdminWindow window({{QString(), db.path()}}, QStringLiteral("登录用户: admin (系统管理员)"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect room = window.screen()->availableGeometry();
        // Leaves at least 48 px of the screen free in both directions: an available area of 800 x
        // 600 allows at most 752 x 552.
        QVERIFY2(window.width() <= room.width() - 48 && window.height() <= room.height() - 48,
                 qPrintable(QStringLiteral("%1 x %2 on %3 x %4").arg(window.width()).arg(window.height())
                                .arg(room.width()).arg(room.height())));
        window.resize(800, window.height());
        CTestEnvironment::settle();
        QLabel* user = window.findChild<QLabel*>(QStringLiteral("signedInUser"));
        QVERIFY(user);
        QVERIFY(user->isVisible());
        // The label must be as wide as its text needs, and the next check keeps its right edge
        // inside the parent. A label cut off on either account would hide part of the user's name.
        QVERIFY(user->width() >= user->fontMetrics().horizontalAdvance(user->text()));
        QVERIFY(user->geometry().right() <= user->parentWidget()->width());
    }

    // A lost connection shows beside the database's name without covering it, whole or shortened
    // with the whole text as tooltip; "reconnected" goes again by itself.
    void connectionStateFitsAndClears_data()
    {
        // Each row runs the test below with another window width, so that the text is checked with
        // much room and with little.
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1200;
        QTest::newRow("795 px") << 795;
        QTest::newRow("narrow") << 500;
    }

    void connectionStateFitsAndClears()
    {
        QFETCH(int, width);
        CTestDatabase db;
        CTestEnvironment env;
        // Serves as a name only: the test installs no store and calls the window's report
        // functions itself, so no server is needed.
        const QString server = QStringLiteral("postgresql://itsm@192.168.100.200:5432/itsm_branch_office");
        CAdminWindow window({{QString(), server}}, QStringLiteral("admin"));
        window.resize(width, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Builds the message from the driver's English words. The checks below want the Chinese
        // text in the state and the words "Connection refused" in the tooltip alone.
        window.reportConnectionLost(server, CDriverFailureText::describe(QString(),
            QStringLiteral("connection to server at \"192.168.100.200\", port 5432 failed: Connection refused")));
        CTestEnvironment::settle();
        QLabel* state = window.findChild<QLabel*>(QStringLiteral("connectionState"));
        QVERIFY(state);
        QVERIFY(window.connectionState().startsWith(QStringLiteral("与数据库 %1 的连接已断开, 正在重新连接 (无法连接数据库服务器").arg(server)));
        QVERIFY(!window.connectionState().contains(QLatin1String("Connection refused")));
        QVERIFY(state->toolTip().contains(QLatin1String("Connection refused")));
        // All of the text it shows fits it, and it starts right of the database's name.
        QVERIFY2(state->fontMetrics().horizontalAdvance(state->text()) <= state->width(), qPrintable(state->text()));
        // The database's name is drawn as the status bar's message and is not a widget with a
        // position, so its end is worked out from the width of the text.
        const int nameEnd = window.statusBar()->fontMetrics().horizontalAdvance(window.statusBar()->currentMessage());
        QVERIFY2(state->x() > nameEnd, qPrintable(QStringLiteral("%1 <= %2").arg(state->x()).arg(nameEnd)));
        // The label may show a shortened text; then the tooltip has to begin with the whole of it.
        if (state->text() != window.connectionState())
            QVERIFY(state->toolTip().startsWith(window.connectionState()));

        window.reportConnectionRestored(server);
        // Compares just the beginning, as a narrow window may shorten the rest.
        QVERIFY(state->text().startsWith(QStringLiteral("已重新连接数据")));
        QVERIFY(state->styleSheet().isEmpty());
        // The text is removed by the window itself after a while, so the wait is longer than the
        // macro's usual five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(state->text().isEmpty(), 15000);
        QCOMPARE(window.connectionState(), QString());
    }

    // The demo modules can be typed into the module dialog as they are stored.
    void demoModuleNamesPassTheDialog()
    {
        // The test adds no module itself and expects this database to come with some. The check on
        // modules.empty() keeps the loop from passing without having typed anything.
        CTestDatabase db(false);
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        rkservice::CItsmQueryDataReq req;
        req.m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
        std::vector<rkservice::IDataPtr> modules;
        QVERIFY(store.query(req, modules).isSuccess());
        QVERIFY(!modules.empty());
        KDS::COperatorStrengthenTradeDialog dialog;
        UW::CLineEdit* name = nullptr;
        for (UW::CLineEdit* edit : dialog.findChildren<UW::CLineEdit*>())
            if (edit->id() == 2)
                name = edit;
        QVERIFY(name);
        for (const rkservice::IDataPtr& data : modules) {
            const QString stored = QString::fromStdString(boost::dynamic_pointer_cast<rkservice::CFrameWorkWhite>(data)->m_strName);
            name->clear();
            for (const QChar c : stored)
                QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QCOMPARE(name->text(), stored);
        }
    }

    // Qt's own texts (standard buttons) are Chinese once the client installed the translations.
    void qtTextsAreChinese()
    {
        QVERIFY(CAdminClient::installQtTranslations());
        // Built after the translations are installed, as the standard buttons get their texts when
        // they are created.
        QMessageBox box(QMessageBox::Question, QStringLiteral("删除"), QStringLiteral("确定？"),
                        QMessageBox::Yes | QMessageBox::No);
        QVERIFY(!box.button(QMessageBox::Yes)->text().contains(QLatin1String("Yes")));
        QVERIFY(!box.button(QMessageBox::No)->text().contains(QLatin1String("No")));
    }

    // On a display a start-up error is shown in a box too, not only on stderr.
    void startUpErrorIsShownInABox()
    {
        CTestDatabase db(false);
        CAdminOptions options;
        // The first element stands for the program's name, as in the arguments of a real start.
        // The options are well formed, so parse() accepts them; the unknown user is found out in
        // run().
        QCOMPARE(options.parse({QStringLiteral("itsm-admin"), QStringLiteral("--db"), db.path(), QStringLiteral("--user"),
                                QStringLiteral("nobody")}),
                 CAdminOptions::Ok);
        CModalDriver driver;
        driver.answerBox(QMessageBox::Ok);
        CAdminClient client(options);
        client.setErrorBoxes(true);
        // run() returns 1 when the start fails. The box is modal and opens inside run(), which is
        // why its answer is queued before.
        QCOMPARE(client.run(), 1);
        QCOMPARE(driver.boxes().size(), 1);
        QVERIFY2(driver.boxes()[0].text.contains(QLatin1String("nobody")), qPrintable(driver.boxes()[0].text));
    }

    // A server that refuses the connection: the box says so in Chinese, the driver's words are its details.
    void unreachableServerAtStartIsChineseWithTheDriversWords()
    {
        // Gets a port that nobody listens on. bind() with port 0 lets the system choose a free
        // one, getsockname() reads which it was, and close() gives it up. A connection to it is
        // then refused at once, without waiting for a timeout.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        QVERIFY(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
        ::close(fd); // nothing listens there now
        // The port comes back in network byte order and has to be converted before it is written
        // into the address.
        const QString uri = QStringLiteral("postgresql://itsm@127.0.0.1:%1/itsm").arg(ntohs(addr.sin_port));
        CAdminOptions options;
        QCOMPARE(options.parse({QStringLiteral("itsm-admin"), QStringLiteral("--db"), uri}), CAdminOptions::Ok);
        CModalDriver driver;
        QString text, details;
        // Uses a handler of its own in place of answerBox(), because the details have to be read
        // from the box while it is open. If some other window came up, both strings would stay
        // empty and the checks below would fail.
        driver.onModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box) {
                text = box->text();
                details = box->detailedText();
            }
            w->close();
        });
        CAdminClient client(options);
        client.setErrorBoxes(true);
        QCOMPARE(client.run(), 1);
        // The Chinese text is the message, and the driver's English words may appear in the
        // details alone.
        QVERIFY2(text.contains(QStringLiteral("无法连接数据库服务器: 连接被拒绝")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("Connection refused")), qPrintable(text));
        QVERIFY2(details.contains(QLatin1String("Connection refused")), qPrintable(details));
    }

    // Follows a run from the terminal's connection to the table: CRunRegistry writes it, the
    // watcher notices the change in the database and signals, the centre passes that on, and the
    // panel loads again. The test never refreshes the panel itself.
    void terminalRunReachesTheModulePanelThroughThePush()
    {
        CTestDatabase db;
        add(db.path(), rkservice::DATA_TYPE_FRAMEWORK_WHITE, {testrec::module("grid", "0123456789abcdef0123456789abcdef")});
        CTestEnvironment env;
        env.setRights({12532, 12533});
        boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(db.path()));
        store->setSignedInUser("admin");
        auto* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
        centre->installStore(std::string(), store);
        CModuleChangeWatcher watcher(db.path());
        connect(&watcher, &CModuleChangeWatcher::sigModulesChanged, centre,
                &KDS::CItsmClientCenter::notifyFrameWorkStationChanged);
        // Started before the terminal reports anything, so the run counts as a change for the
        // watcher.
        watcher.start();

        KDS::CStrengthenTradeListPanel panel;
        panel.switchSystem(0, QString());
        CTestEnvironment::settle();
        UW::CStandardTable* table = panel.findChild<UW::CStandardTable*>();
        QCOMPARE(table->rowCount(), 1);
        // Column 1 shows the run state: "-" without a run, "运行中" while at least one goes on.
        QCOMPARE(table->itemText(0, 1), QStringLiteral("-"));

        // A terminal on its own connection reports a run; nothing but the push tells the client.
        CRunRegistry terminal(db.path());
        QVERIFY2(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("grid"), QStringLiteral("192.168.1.20"),
                                QStringLiteral("4711")),
                 qPrintable(terminal.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(table->itemText(0, 1), QStringLiteral("运行中"), 5000);
        // end() returns 1 for the one run that was started above.
        QVERIFY(terminal.end(QStringLiteral("zhangsan"), QStringLiteral("grid")) == 1);
        QTRY_COMPARE_WITH_TIMEOUT(table->itemText(0, 1), QStringLiteral("-"), 5000);
        watcher.stop();
    }

    // Another client's network changes reach this window's network panel as its refresh does:
    // the filter, the sort and the selection hold, and the bar says when the list was loaded.
    void networkPanelFollowsOtherClients()
    {
        CTestDatabase db;
        add(db.path(), rkservice::DATA_TYPE_NETWORK_WHITE,
            {testrec::network("gw-b", "10.0.0.2", "443"), testrec::network("gw-a", "10.0.0.1", "443"),
             testrec::network("quotes", "10.0.0.3", "7709")});
        CTestEnvironment env;
        env.setRights(kNetworkRights);
        boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(db.path()));
        store->setSignedInUser("admin");
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), store);
        CAdminWindow window({{QString(), db.path()}}, QStringLiteral("admin"));
        // Declared after the window it is given a pointer to, so it is destroyed before that
        // window.
        CChangeFollower follower({{QString(), db.path()}}, &window);
        follower.start();
        window.show();
        window.switchClient(QString());
        CTestEnvironment::settle();
        QVERIFY(window.networkRefreshedText().startsWith(QStringLiteral("网络连接白名单刷新于 ")));

        KDS::IitsmDockableWidget* panel = window.panels()[0];
        UW::CStandardTable* table = panel->findChild<UW::CStandardTable*>();
        UW::CLineEdit* filter = panel->findChild<UW::CLineEdit*>();
        filter->setText(QStringLiteral("gw"));
        // The filter is applied on the Enter event, so the event is delivered by hand after the
        // text was set.
        UW::deliverEvent(filter, UW::EVT_LINEEDIT_ENTER, filter->id(), 0, QString(), nullptr);
        table->sortByColumn(0, Qt::DescendingOrder);
        table->flush();
        // Reads the names from the view's model, in the order and with the filter the user sees.
        // flush() comes first on each call, as the list is read again and again while the test
        // waits for the push.
        const auto shownNames = [table] {
            table->flush();
            QStringList out;
            for (int r = 0; r < table->model()->rowCount(); ++r)
                out << table->model()->index(r, 0).data().toString();
            return out;
        };
        QCOMPARE(shownNames(), (QStringList{"gw-b", "gw-a"}));
        table->view()->selectRow(1); // gw-a

        // Client A, on a connection of its own.
        add(db.path(), rkservice::DATA_TYPE_NETWORK_WHITE, {testrec::network("gw-c", "10.0.0.4", "80"), testrec::network("other", "10.0.0.5", "80")});
        // "gw-c" comes first in the descending order and "other" does not pass the filter, so
        // seeing exactly these three shows that sort and filter both survived the reload.
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(), (QStringList{"gw-c", "gw-b", "gw-a"}), 5000);
        const QModelIndexList selected = table->view()->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        // The selection belongs to the entry and not to the row number: "gw-a" was selected in row
        // 1 and is now in row 2.
        QCOMPARE(selected.first().data().toString(), QStringLiteral("gw-a"));
        QCOMPARE(table->view()->currentIndex().row(), 2);
        QVERIFY(window.networkRefreshedText().startsWith(QStringLiteral("网络连接白名单刷新于 ")));
        follower.stop();
    }

    // "运行监控" against the real store, signed in as a user who may only monitor runs: a force
    // stop ends the user's runs in the store, a second client is pushed the change, the user's
    // next start from a terminal is refused, and the blacklist can still be kept.
    void forceStopEndsRunsAndBarsTheNextStart()
    {
        CTestDatabase db;
        add(db.path(), rkservice::DATA_TYPE_FRAMEWORK_WHITE, {testrec::module("grid", "0123456789abcdef0123456789abcdef")});
        // The user "keeper" gets the single right 12534 in the database. The client is given the
        // same one below, so both sides agree on what is allowed.
        db.addUser(QStringLiteral("keeper"), {12534});
        CRunRegistry terminal(db.path());
        const QString grid = QStringLiteral("grid");
        // Two runs of zhangsan from different addresses, and one of lisi. The force stop has to
        // end both of the first and leave the other alone.
        QVERIFY(terminal.start(QStringLiteral("zhangsan"), grid, QStringLiteral("192.168.1.20"), QStringLiteral("1")));
        QVERIFY(terminal.start(QStringLiteral("zhangsan"), grid, QStringLiteral("192.168.1.22"), QStringLiteral("2")));
        QVERIFY(terminal.start(QStringLiteral("lisi"), grid, QStringLiteral("192.168.1.21"), QStringLiteral("3")));

        CTestEnvironment env;
        env.setRights({12534});
        boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(db.path()));
        store->setSignedInUser("keeper");
        auto* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
        centre->installStore(std::string(), store);
        CModuleChangeWatcher watcher(db.path());
        connect(&watcher, &CModuleChangeWatcher::sigModulesChanged, centre,
                &KDS::CItsmClientCenter::notifyFrameWorkStationChanged);
        watcher.start();
        // A watcher that is connected to nothing but the spy, so the count is of what another
        // client would receive. It starts after the three runs were reported, which therefore do
        // not belong to the expected two.
        CModuleChangeWatcher secondClient(db.path());
        QSignalSpy secondPushed(&secondClient, &CModuleChangeWatcher::sigModulesChanged);
        secondClient.start();

        CModalDriver driver;
        KDS::CStrengthenTradeListPanel panel;
        panel.resize(1000, 400);
        panel.show();
        panel.switchSystem(0, QString());
        CTestEnvironment::settle();
        UW::CStandardTable* table = panel.findChild<UW::CStandardTable*>();
        QCOMPARE(table->itemText(0, 0), grid);

        const auto column = [](UW::CStandardTable* t, int col) {
            QStringList out;
            for (int r = 0; r < t->rowCount(); ++r)
                out << t->itemText(r, col);
            return out;
        };
        // Shows afterwards that the dialog's steps ran at all. Without it, a dialog that never
        // opened would go unnoticed.
        bool ran = false;
        driver.onModal([&](QWidget* w) {
            // Puts the steps off until the dialog's own event loop turns. The handler has returned
            // by then, and the driver is free to answer the boxes that the steps open.
            QTimer::singleShot(0, w, [&, w]() {
                // Closes the dialog on every way out of the lambda. A failing QVERIFY returns
                // early, and a dialog left open would keep the click that opened it from ever
                // returning.
                struct Closer { QDialog* d; ~Closer() { d->reject(); } } closer{qobject_cast<QDialog*>(w)};
                ran = true;
                UW::CStandardSimpleTable* runs = nullptr;
                for (UW::CStandardSimpleTable* t : w->findChildren<UW::CStandardSimpleTable*>())
                    if (t->id() == 0)
                        runs = t;
                QVERIFY(runs);
                QCOMPARE(column(runs, 0), (QStringList{"lisi", "zhangsan", "zhangsan"}));
                QCOMPARE(column(runs, 1), (QStringList{"192.168.1.21", "192.168.1.20", "192.168.1.22"}));

                driver.answerBox(QMessageBox::Yes);
                driver.answerBox(QMessageBox::Ok);
                QVERIFY(CTableDriver::clickRowButton(runs, 1, 3, 1));
                // Both of his runs end in the store; the push brings that back to the dialog.
                QTRY_COMPARE_WITH_TIMEOUT(column(runs, 0), QStringList{"lisi"}, 5000);
                QCOMPARE(driver.boxes().last().text,
                         QStringLiteral("用户 zhangsan运行的增强模块 grid 强制停止成功，已自动加入黑名单!"));

                // A blacklist change alone: run monitoring is right enough.
                KDS::CUserTableCombobox* picker = w->findChild<KDS::CUserTableCombobox*>();
                // 1004 is the id of zhaoliu, who is found by name in the stored blacklist below.
                picker->changeUserIdToName({1004});
                for (UW::CSmallNormalButton* b : w->findChildren<UW::CSmallNormalButton*>())
                    if (b->id() == 0 && b->text() == QStringLiteral("添加"))
                        QTest::mouseClick(b, Qt::LeftButton);
                // One push for the force stop and one for the blacklist change. Waiting here also
                // makes sure the second change is stored before the dialog closes.
                QTRY_COMPARE_WITH_TIMEOUT(secondPushed.count(), 2, 5000);
            });
        });
        // Opens the modal dialog, so the call returns only after the steps above have closed it.
        // From here on the results can be checked.
        QVERIFY(CTableDriver::clickRowButton(table, 0, 2, 82));
        QVERIFY(ran);
        QCOMPARE(driver.unexpectedCount(), 0);

        CDatabaseStore second(db.path());
        second.setSignedInUser("admin");
        rkservice::CItsmQueryDataReq req;
        req.m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
        std::vector<rkservice::IDataPtr> records;
        QVERIFY(second.query(req, records).isSuccess());
        auto seen = boost::dynamic_pointer_cast<rkservice::CFrameWorkWhite>(records.at(0));
        // zhangsan was added by the force stop, zhaoliu through the picker.
        QCOMPARE(seen->m_vecBlackList, (std::vector<std::string>{"zhangsan", "zhaoliu"}));
        QCOMPARE(int(seen->m_mapRunInfo.size()), 1);
        QCOMPARE(seen->m_mapRunInfo.begin()->first, std::string("lisi:192.168.1.21:3"));

        // The same start was accepted at the top of the test; what has changed is the blacklist.
        QVERIFY(!terminal.start(QStringLiteral("zhangsan"), grid, QStringLiteral("192.168.1.20"), QStringLiteral("4")));
        QVERIFY2(terminal.lastError().contains(QStringLiteral("blacklist")), qPrintable(terminal.lastError()));
        watcher.stop();
        secondClient.stop();
    }

    // Last: it runs the client's own event loop, and leaves the centre without stores.
    void closingTheWindowWhileItLoadsEndsCleanly()
    {
        CTestDatabase db(false);
        CAdminOptions options;
        QCOMPARE(options.parse({QStringLiteral("itsm-admin"), QStringLiteral("--db"), db.path()}), CAdminOptions::Ok);
        // A value other than the expected 0, so the check cannot pass unless run() has set it.
        int exitCode = -1;
        {
            CAdminClient client(options);
            // Queued before run(), so it fires when the client's event loop first turns, with the
            // window there but its first load possibly still under way.
            QTimer::singleShot(0, [] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (qobject_cast<CAdminWindow*>(w))
                        w->close();
                }
            });
            exitCode = client.run();
        }
        QCOMPARE(exitCode, 0);
        // The client is gone by now. Whatever it left in the event queue is delivered here, so an
        // event that still reached for a destroyed object would show up in this test and not in a
        // later one.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        auto* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
        QVERIFY(centre->clientNames().empty());
        boost::shared_ptr<rkservice::CItsmQueryDataReq> req(new rkservice::CItsmQueryDataReq());
        req->m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
        utils::RKError err;
        std::vector<rkservice::IDataPtr> records;
        // With no store installed the query has to come back with an error.
        centre->queryData(req, err, records);
        QVERIFY(!err.isSuccess()); // no store is left behind the centre
    }
    // The dock "操作记录" lists the trail newest first and loads again after each operation,
    // refused or performed; it filters by entry, sorts and exports like every table.
    void auditDockFollowsOperations()
    {
        CTestDatabase db;
        addEntries(db.path());
        // Taken from the database alone; env.setRights() below still gives the client the right.
        // The delete button therefore works, and the refusal comes from the store.
        QVERIFY(db.exec(QStringLiteral("DELETE FROM user_rights WHERE right_id = 10676")));
        CTestEnvironment env;
        env.setRights(kNetworkRights);
        boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(db.path()));
        store->setSignedInUser("admin");
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), store);
        CModalDriver driver;
        CAdminWindow window({{QString(), db.path()}}, QStringLiteral("admin"));
        CAuditTrailDock* dock = window.auditDock();
        QVERIFY(dock);
        QCOMPARE(dock->windowTitle(), QStringLiteral("操作记录"));
        // Ties the dock to the store the panels work on, so that it loads again when an operation
        // ends there.
        dock->follow(store);
        window.show();
        window.switchClient(QString());
        CTestEnvironment::settle();
        QTRY_COMPARE(dock->entryCount(), 2); // the two adds

        UW::CStandardTable* trail = dock->table();
        // Reads a cell by its place in the view, so row 0 is the newest entry at first and, after
        // sorting, the first one in the sorted order.
        auto shown = [trail](int viewRow, int column) {
            trail->flush();
            return trail->model()->index(viewRow, column).data().toString();
        };
        UW::CStandardTable* network = window.panels()[0]->findChild<UW::CStandardTable*>();
        driver.answerBox(QMessageBox::Yes);
        driver.answerBox(QMessageBox::Ok);
        QVERIFY(CTableDriver::clickRowButton(network, 0, 2, 8)); // "gw": refused, the right is gone
        // A refused operation is recorded too: two adds and this one make 3.
        QTRY_COMPARE(dock->entryCount(), 3);
        QCOMPARE(shown(0, CAuditTrailDock::COL_OUTCOME), QStringLiteral("拒绝"));
        QCOMPARE(shown(0, CAuditTrailDock::COL_ENTRY), QStringLiteral("gw"));
        QCOMPARE(shown(0, CAuditTrailDock::COL_REFUSAL), QStringLiteral("用户 admin 没有删除网络连接白名单的权限"));

        // Gives the right back directly in the database. The client is not told, and the same
        // click on the same row now succeeds.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO user_rights(user_id, right_id) SELECT id, 10676 FROM users WHERE name = 'admin'")));
        driver.answerBox(QMessageBox::Yes);
        driver.answerBox(QMessageBox::Ok);
        QVERIFY(CTableDriver::clickRowButton(network, 0, 2, 8));
        QTRY_COMPARE(dock->entryCount(), 4);
        QCOMPARE(shown(0, CAuditTrailDock::COL_OUTCOME), QStringLiteral("执行"));
        QCOMPARE(shown(0, CAuditTrailDock::COL_OPERATION), QStringLiteral("删除网络连接白名单"));
        QCOMPARE(shown(0, CAuditTrailDock::COL_BEFORE), QStringLiteral("名称: gw; 地址: 10.0.0.1; 端口: 443; 用户: 无; 备注: "));
        // A deleted entry has no state afterwards, which is shown as "-".
        QCOMPARE(shown(0, CAuditTrailDock::COL_AFTER), QStringLiteral("-"));
        // The stored record as it is.
        QVERIFY(trail->model()->index(0, CAuditTrailDock::COL_BEFORE).data(Qt::ToolTipRole).toString()
                    .contains(QStringLiteral("\"address\":\"10.0.0.1\"")));
        QCOMPARE(shown(0, CAuditTrailDock::COL_USER), QStringLiteral("admin"));

        // Typed into the entry filter: applies after a short pause.
        UW::CLineEdit* entry = dock->findChild<UW::CLineEdit*>(QStringLiteral("auditEntry"));
        QVERIFY(entry);
        QTest::keyClicks(entry, QStringLiteral("quo"));
        QTRY_COMPARE(trail->rowCount(), 1);
        QCOMPARE(shown(0, CAuditTrailDock::COL_ENTRY), QStringLiteral("quotes"));
        // One of the four entries names "quotes"; the other three, an add and two deletes, are
        // about "gw".
        QTRY_COMPARE(dock->findChild<KDS::CTableCountLine*>()->text(), QStringLiteral("筛选出 1 / 4 条"));
        entry->clear();
        QTRY_COMPARE(trail->rowCount(), 4);
        trail->sortByColumn(CAuditTrailDock::COL_OUTCOME, Qt::AscendingOrder);
        QCOMPARE(shown(0, CAuditTrailDock::COL_OUTCOME), QStringLiteral("拒绝")); // 拒 (ju) before 执 (zhi)

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trail.csv"));
        QVERIFY(UW::CTableActions::of(trail->view())->exportTo(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Six parts for four entries: the header, four rows, and the empty piece after the last
        // line break.
        QCOMPARE(lines.size(), 6);
        // The file begins with the three bytes of the UTF-8 byte order mark, followed by the
        // column names.
        QVERIFY(lines[0].startsWith("\xEF\xBB\xBF" "时间,用户,客户端,数据类型,操作,条目,结果,修改前,修改后,拒绝原因"));
        // The export keeps the order of the view. It was sorted by outcome just before, so the
        // refused entry is the first row after the header.
        QVERIFY(lines[1].contains(",拒绝,"));
        driver.clear();
    }

    // What the trail's fields and operations read as; the stored JSON is not changed by it.
    void auditFieldsReadAsTheDialogsNameThem_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("readable");
        QTest::newRow("nothing") << "{}" << "-";
        // Ids with a known name get it in brackets. 4711 is not in the table of names handed over
        // by the test and stays a bare number.
        QTest::newRow("network entry, users named")
            << R"({"name":"gw","address":"10.0.0.1","port":"443","userIds":["1001","1002","4711"],"remark":"r"})"
            << "名称: gw; 地址: 10.0.0.1; 端口: 443; 用户: 1001 (zhangsan), 1002 (lisi), 4711; 备注: r";
        // An empty user list reads "无", while an empty remark keeps its label with nothing behind
        // it.
        QTest::newRow("module entry")
            << R"({"name":"m","md5":"abc","userIds":[],"remark":"","blackList":["lisi"]})"
            << "名称: m; MD5: abc; 用户: 无; 备注: ; 黑名单: lisi";
        // A field without a label of its own is shown under its JSON name, so it is not lost.
        QTest::newRow("a field of a later version") << R"({"name":"m","colour":"red"})" << "名称: m; colour: red";
        // Text that cannot be parsed is passed through unchanged.
        QTest::newRow("no JSON") << "not json" << "not json";
    }

    void auditFieldsReadAsTheDialogsNameThem()
    {
        QFETCH(QString, json);
        QFETCH(QString, readable);
        // Stands in for the names the dock gets from the store.
        const QHash<QString, QString> names = {{QStringLiteral("1001"), QStringLiteral("zhangsan")},
                                               {QStringLiteral("1002"), QStringLiteral("lisi")}};
        QCOMPARE(CAuditFieldsText::readable(json, names), readable);
    }

    // The wording depends on how the stored record differs before and after, so each row gives
    // both states along with the operation.
    void auditOperationSaysWhatItDid_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("shown");
        // A module record in which only the blacklist is left open: arg() puts the quoted names,
        // or nothing, in the place of %1.
        const QString entry = QStringLiteral(R"({"name":"m","md5":"a","userIds":["1001"],"remark":"","blackList":[%1]})");
        // The stopped user is the one who is on the blacklist afterwards but was not before, here
        // sunqi.
        QTest::newRow("force stop") << int(rkservice::OPERATE_FORCE_STOP) << entry.arg(R"("lisi")")
                                    << entry.arg(R"("lisi","sunqi")") << "强制停止功能扩展模块: 停止 sunqi 的运行";
        // The blacklist is the same on both sides, so no user can be named and the plain operation
        // name is shown.
        QTest::newRow("force stop of one barred already") << int(rkservice::OPERATE_FORCE_STOP) << entry.arg(R"("lisi")")
                                                          << entry.arg(R"("lisi")") << "强制停止功能扩展模块";
        // Only the blacklist differs, so the text names the blacklist. Once the remark changes as
        // well, in the next row, it is an ordinary edit again.
        QTest::newRow("blacklist only") << int(rkservice::OPERATE_SAVE) << entry.arg(QString()) << entry.arg(R"("lisi")")
                                        << "修改功能扩展模块黑名单";
        QTest::newRow("blacklist and remark") << int(rkservice::OPERATE_SAVE) << entry.arg(QString())
                                              << QString(entry.arg(R"("lisi")")).replace(QStringLiteral("\"remark\":\"\""), QStringLiteral("\"remark\":\"x\""))
                                              << "修改功能扩展模块白名单";
        // No difference at all must not be taken for a blacklist change.
        QTest::newRow("nothing changed") << int(rkservice::OPERATE_SAVE) << entry.arg(QString()) << entry.arg(QString())
                                         << "修改功能扩展模块白名单";
    }

    void auditOperationSaysWhatItDid()
    {
        QFETCH(int, op);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        const QString name = op == rkservice::OPERATE_FORCE_STOP ? QStringLiteral("强制停止功能扩展模块") : QStringLiteral("修改功能扩展模块白名单");
        QCOMPARE(CAuditFieldsText::operation(rkservice::DATA_TYPE_FRAMEWORK_WHITE, op, name, before, after), shown);
        // The rules above are for modules. For a network entry the name is returned as it was
        // passed in, whatever the two states hold.
        QCOMPARE(CAuditFieldsText::operation(rkservice::DATA_TYPE_NETWORK_WHITE, op, name, before, after), name);
    }

    // In the dock: user names from the store beside the ids, a refusal drawn in the refusal colour,
    // and exports named for the trail.
    void auditDockShowsNamesAndRefusals()
    {
        CTestDatabase db;
        add(db.path(), rkservice::DATA_TYPE_NETWORK_WHITE, {testrec::network("gw", "10.0.0.1", "443", {"1001", "1002"})});
        {
            CDatabaseStore again(db.path());
            again.setSignedInUser("admin");
            rkservice::COperateDataReq req;
            req.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
            req.m_nOperateType = rkservice::OPERATE_ADD;
            req.m_vecDatas = {testrec::network("gw", "10.0.0.9", "80")};
            // Refused because "gw" exists already. This gives the trail its second and newest
            // entry, so row 0 is the refusal and row 1 the add that was performed.
            QVERIFY(!again.operate(req).isSuccess()); // the name is taken
        }
        CTestEnvironment env;
        env.setRights(kNetworkRights);
        boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(db.path()));
        store->setSignedInUser("admin");
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), store);
        // The dock is used by itself here, without the window, so setClient() has to make it load.
        CAuditTrailDock dock;
        dock.resize(1400, 400);
        dock.show();
        dock.setClient(QString());
        QTRY_COMPARE(dock.entryCount(), 2);
        UW::CStandardTable* trail = dock.table();
        QCOMPARE(UW::CTableActions::of(trail->view())->tableName(), QStringLiteral("操作记录"));
        auto shown = [trail](int viewRow, int column) {
            trail->flush();
            return trail->model()->index(viewRow, column).data().toString();
        };
        // Retried, as the names must have been read from the store before they can stand beside
        // the ids.
        QTRY_VERIFY(shown(1, CAuditTrailDock::COL_AFTER).contains(QStringLiteral("用户: 1001 (zhangsan), 1002 (lisi)")));
        QCOMPARE(shown(0, CAuditTrailDock::COL_OUTCOME), QStringLiteral("拒绝"));

        // Draws the outcome cell of one row and counts the pixels that are clearly red. A colour
        // like (200, 40, 40) counts; black text and a white background do not.
        auto redPixels = [trail](int viewRow) {
            QTableView* view = trail->view();
            const QRect cell = view->visualRect(trail->model()->index(viewRow, CAuditTrailDock::COL_OUTCOME));
            const QImage image = view->viewport()->grab(cell).toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // The condition is a bool and adds 1 or 0.
                    n += c.red() > 150 && c.green() < 110 && c.blue() < 110;
                }
            return n;
        };
        // A few red pixels are enough, as the width and smoothing of the characters depend on the
        // font. The performed entry must have none at all.
        QVERIFY(redPixels(0) > 10);  // "拒绝"
        QCOMPARE(redPixels(1), 0);   // "执行"
    }

    // With --log, a refused and a failed operation and a lost and regained connection each leave
    // a line, at WARN and INFO (last: logging stays on for the process once enabled).
    void logNamesFailuresRefusalsAndReconnects()
    {
        QTemporaryDir dir;
        const QString logFile = dir.filePath(QStringLiteral("admin.log"));
        QString error;
        // Enabled before the first operation, so that each of the lines expected below can reach
        // the file.
        QVERIFY2(CAdminLog::enable(logFile, &error), qPrintable(error));

        CTestDatabase db;
        addEntries(db.path());
        QVERIFY(db.exec(QStringLiteral("DELETE FROM user_rights WHERE right_id = 10676")));
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        rkservice::COperateDataReq req;
        req.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
        req.m_nOperateType = rkservice::OPERATE_DELETE;
        req.m_vecDatas = {testrec::network("gw", "10.0.0.1", "443")};
        // The database works but the user lacks the right, so the log must speak of a refusal,
        // "被拒绝", and not of a failure.
        QVERIFY(!store.operate(req).isSuccess());

        CTestDatabase gone(true, CTestDatabase::Sqlite);
        CDatabaseStore broken(gone.path());
        broken.setSignedInUser("admin");
        QVERIFY(QFile::remove(gone.path()));
        // The same request is used again with another operation. It still holds "gw", and the log
        // line for the failure names that entry. As the file is gone, this one must read "失败".
        req.m_nOperateType = rkservice::OPERATE_ADD;
        QVERIFY(!broken.operate(req).isSuccess());

        {
            CTestEnvironment env;
            CAdminWindow window({{QString(), db.path()}}, QStringLiteral("admin"));
            window.reportConnectionLost(QStringLiteral("postgresql://itsm@127.0.0.1:5432/itsm"), QStringLiteral("无法连接数据库服务器"));
            // A second report for a connection already known as lost must not add a line. The
            // counts below ask for exactly one.
            window.reportConnectionLost(QStringLiteral("postgresql://itsm@127.0.0.1:5432/itsm"), QStringLiteral("again")); // once
            window.reportConnectionRestored(QStringLiteral("postgresql://itsm@127.0.0.1:5432/itsm"));
        }
        // Switched off before the file is read, so nothing more is added to it.
        utils::CSingletonT<utils::CLogCenter>::instance()->setLogEnabled(false);

        QFile f(logFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Counts the lines that have both the level in its place before the logger's name and the
        // given text. The levels are passed with a blank at the end, "WARN " and "INFO ", as the
        // log pads them to five characters.
        auto count = [&lines](const QString& level, const QString& text) {
            int n = 0;
            for (const QString& line : lines)
                n += line.contains(QStringLiteral(" %1 RKStdFile - ").arg(level)) && line.contains(text);
            return n;
        };
        // The whole log, printed when a check fails, so that the line that was written can be
        // compared with the one expected.
        const QString all = lines.join(QLatin1Char('\n'));
        QVERIFY2(count(QStringLiteral("WARN "), QStringLiteral("删除网络连接白名单被拒绝 \"gw\" (用户 admin): 用户 admin 没有删除网络连接白名单的权限")) == 1,
                 qPrintable(all));
        QVERIFY2(count(QStringLiteral("WARN "), QStringLiteral("添加网络连接白名单失败 \"gw\" (用户 admin): 数据库错误")) == 1, qPrintable(all));
        QVERIFY2(count(QStringLiteral("WARN "), QStringLiteral("的连接已断开, 正在重新连接: 无法连接数据库服务器")) == 1, qPrintable(all));
        QVERIFY2(count(QStringLiteral("INFO "), QStringLiteral("已重新连接数据库 postgresql://itsm@127.0.0.1:5432/itsm")) == 1, qPrintable(all));
    }
};

// The test class is defined in this .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestAdminPanel)
#include "tst_admin_panel.moc"
