// Several clients on one PostgreSQL server: the push between processes, concurrent operations,
// and a server that stops and starts under a running client.
#include "CAdminClient.h"
#include "CAdminOptions.h"
#include "CAdminWindow.h"
#include "store/CDatabaseStore.h"
#include "store/CModuleChangeWatcher.h"
#include "CPgTestServer.h"
#include "store/CRunRegistry.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CStandardTable.h"
#include "kit/IitsmDockableWidget.h"
#include "module/CStrengthenTradeListPanel.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Generous: on a loaded machine a process start or a server restart may take seconds.
const int kWaitMs = 20000;

KDS::CItsmClientCenter* centre() { return utils::CSingletonT<KDS::CItsmClientCenter>::instance(); }

// A null table gives an empty list, so a polling compare just fails that round and tries again
// instead of crashing.
QStringList column(UW::CStandardTable* table, int col)
{
    QStringList out;
    for (int r = 0; table && r < table->rowCount(); ++r)
        out << table->itemText(r, col);
    return out;
}

// Another administrator's client: a process that connects, waits for go(), then runs one operation.
class SecondClient
{
public:
    // Blocks until the child has printed its first whole line. That line is kept whatever it says:
    // if it isn't "ready", the caller finds the reason in output() and the rest of the text
    // through finish().
    bool start(const QStringList& args)
    {
        m_process.start(QStringLiteral(ITSM_STORE_CLIENT), args);
        if (!m_process.waitForStarted(30000))
            return false;
        // One read may bring only part of a line, hence the loop. The 60 seconds apply to each
        // wait, and a child that exits without a line ends the wait with false.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return false;
        }
        m_strOutput = QString::fromUtf8(m_process.readLine()).trimmed();
        return m_strOutput == QLatin1String("ready");
    }
    // QProcess may hold the byte in its buffer until the event loop or a waitFor call runs; the
    // wait in finish() also sends it.
    void go() { m_process.write("\n"); }
    // Its result line; exitCode 0 for success.
    QString finish(int* exitCode)
    {
        // Output is read after the wait so that it is complete; start() has already taken the
        // first line. A crash is reported as -1, apart from the exit codes of a normal end.
        m_process.waitForFinished(60000);
        *exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        return QString::fromUtf8(m_process.readAllStandardOutput()).trimmed();
    }
    QString output() const { return m_strOutput; }

private:
    QProcess m_process;
    QString m_strOutput;
};

// Returns the child's text for both outcomes. With the server down, for instance, the joined lines
// hold "Connection refused" and exitCode is the 1 the child ended with.
QString runSecondClient(const QStringList& args, int* exitCode)
{
    SecondClient client;
    // One that cannot connect says why instead of "ready", and ends.
    if (!client.start(args))
        return (client.output() + QLatin1Char('\n') + client.finish(exitCode)).trimmed();
    client.go();
    return client.finish(exitCode);
}

// This process's client: the module panel on the store, following the push.
struct ModuleClient
{
    // The store must be installed before switchSystem() asks the centre for the list, and settle()
    // lets that load finish. Callers can therefore compare the table right after construction,
    // without polling.
    explicit ModuleClient(const QString& uri) : store(new CDatabaseStore(uri)), watcher(uri)
    {
        env.setRights({12531, 12532, 12533, 12534});
        store->setSignedInUser("admin");
        centre()->installStore(std::string(), store);
        // This link joins the processes: a change committed elsewhere makes the watcher signal,
        // and the centre passes it on to the panel, which reloads.
        QObject::connect(&watcher, &CModuleChangeWatcher::sigModulesChanged, centre(),
                         &KDS::CItsmClientCenter::notifyFrameWorkStationChanged);
        watcher.start();
        panel.show();
        panel.switchSystem(0, QString());
        CTestEnvironment::settle();
    }
    // The destructor body runs before the members go, so the watcher is stopped while the panel
    // and store still exist.
    ~ModuleClient() { watcher.stop(); }

    UW::CStandardTable* table() const { return panel.findChild<UW::CStandardTable*>(); }

    // Declaration order matters: the environment is built first and destroyed last, and the panel,
    // declared last, goes before the watcher and store it works with.
    CTestEnvironment env;
    boost::shared_ptr<CDatabaseStore> store;
    CModuleChangeWatcher watcher;
    KDS::CStrengthenTradeListPanel panel;
};

// Writes through a short-lived store of its own, bypassing the centre, so it can fill a database
// before any client is set up. A failed QVERIFY2 here returns only from this helper: the test is
// marked failed but its body carries on.
void addModule(const QString& uri, const std::string& name)
{
    CDatabaseStore store(uri);
    store.setSignedInUser("admin");
    rkservice::COperateDataReq req;
    req.m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
    req.m_nOperateType = rkservice::OPERATE_ADD;
    req.m_vecDatas = {testrec::module(name, "0123456789abcdef0123456789abcdef")};
    const utils::RKError err = store.operate(req);
    QVERIFY2(err.isSuccess(), err.errorMsg().c_str());
}

// An add through this client's own store, as a panel sends it.
utils::RKError addThroughTheCentre(const std::string& name)
{
    boost::shared_ptr<rkservice::COperateDataReq> req(new rkservice::COperateDataReq());
    req->m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
    req->m_nOperateType = rkservice::OPERATE_ADD;
    req->m_vecDatas = {testrec::module(name, "0123456789abcdef0123456789abcdef")};
    // Shared with the callback, so the callback still has somewhere valid to write whenever it
    // runs. Reading the result below relies on waitIdle() returning only after the callback has
    // been called.
    auto result = std::make_shared<utils::RKError>();
    centre()->operateData_async(req, [result](const utils::RKError& e, bson::BSONObj) { *result = e; });
    centre()->waitIdle();
    return *result;
}

} // namespace

// Qt Test runs the slots in the order they are declared. The tests share one server but each
// creates its own database, so names such as "grid" don't collide. Each test declares its database
// before the clients that use it, so it is destroyed after them.
class TestPgClients : public QObject
{
    Q_OBJECT
private slots:
    // A failure here makes Qt Test skip the test functions, so they can use shared() without
    // checking it for null.
    void initTestCase()
    {
        CTestEnvironment::initProcess();
        QVERIFY2(CPgTestServer::shared(), "no PostgreSQL server for the tests (package postgresql)");
    }

    void cleanup()
    {
        // No event loop runs at this point to carry out deleteLater(), so those deletions are
        // forced first; a window already due to go would otherwise fail the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void addInOneClientReachesTheOthersPanel()
    {
        CTestDatabase db(true, CTestDatabase::Postgres);
        QVERIFY(db.isValid());
        addModule(db.path(), "grid");
        ModuleClient here(db.path());
        QCOMPARE(column(here.table(), 0), QStringList{QStringLiteral("grid")});

        int code = 0;
        // This blocks the test's thread until the other process has ended, so its events are
        // handled only in the polling compare that follows.
        QCOMPARE(runSecondClient({db.path(), QStringLiteral("add-module"), QStringLiteral("basket")}, &code), QStringLiteral("ok"));
        QCOMPARE(code, 0);
        // Nothing but the notice tells this client: no timer reloads the panel.
        QTRY_COMPARE_WITH_TIMEOUT(column(here.table(), 0), (QStringList{QStringLiteral("grid"), QStringLiteral("basket")}), kWaitMs);
    }

    void forceStopByOneEndsTheRunTheOtherShows()
    {
        CTestDatabase db(true, CTestDatabase::Postgres);
        QVERIFY(db.isValid());
        addModule(db.path(), "grid");
        // The run is registered before the client is built, so the first load already shows it and
        // a plain compare is enough.
        CRunRegistry terminal(db.path());
        QVERIFY2(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("grid"), QStringLiteral("192.168.1.20"), QStringLiteral("1")),
                 qPrintable(terminal.lastError()));
        ModuleClient here(db.path());
        QCOMPARE(column(here.table(), 1), QStringList{QStringLiteral("运行中")});

        int code = 0;
        QCOMPARE(runSecondClient({db.path(), QStringLiteral("force-stop"), QStringLiteral("grid"), QStringLiteral("zhangsan")}, &code),
                 QStringLiteral("ok"));
        // The stop happens in another process, so the panel's change from running to "-" has to be
        // polled for.
        QTRY_COMPARE_WITH_TIMEOUT(column(here.table(), 1), QStringList{QStringLiteral("-")}, kWaitMs);
        // The blacklist holds at once: the terminal cannot start the module again.
        QVERIFY(!terminal.start(QStringLiteral("zhangsan"), QStringLiteral("grid"), QStringLiteral("192.168.1.20"), QStringLiteral("2")));
    }

    void sameNameAddedAtOnceEndsInOneEntry()
    {
        CTestDatabase db(true, CTestDatabase::Postgres);
        QVERIFY(db.isValid());
        const int kClients = 4;
        std::vector<std::unique_ptr<SecondClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            // Held by pointer because a QProcess can be neither copied nor moved when the vector
            // grows.
            clients.emplace_back(new SecondClient);
            // Returns once this client has reported ready, so all four are connected before the
            // first go().
            QVERIFY(clients.back()->start({db.path(), QStringLiteral("add-module"), QStringLiteral("twin")}));
        }
        for (auto& c : clients)
            c->go();
        QStringList results;
        int winners = 0;
        for (auto& c : clients) {
            int code = -1;
            results << c->finish(&code);
            winners += code == 0 ? 1 : 0;
        }
        QCOMPARE(winners, 1);
        QCOMPARE(results.count(QStringLiteral("ok")), 1);
        // Any client may win, so results are counted, not matched by position. One "ok" and three
        // duplicate messages make up all four, which leaves no room for a failure of another kind.
        QCOMPARE(results.count(QStringLiteral("功能扩展模块 \"twin\" 已存在")), kClients - 1);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM module_white WHERE name = 'twin'")).toInt(), 1);
    }

    // Both ways a query runs: in a read transaction, and as one statement of its own.
    void idleStoreConnectionRecoversAfterARestart_data()
    {
        QTest::addColumn<int>("dataType");
        QTest::newRow("module whitelist") << int(rkservice::DATA_TYPE_FRAMEWORK_WHITE);
        QTest::newRow("accounts") << int(rkservice::DATA_TYPE_ACCOUNT);
    }

    void idleStoreConnectionRecoversAfterARestart()
    {
        QFETCH(int, dataType);
        CPgTestServer* server = CPgTestServer::shared();
        CTestDatabase db(true, CTestDatabase::Postgres);
        QVERIFY(db.isValid());
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        addModule(db.path(), "before");
        rkservice::CItsmQueryDataReq query;
        query.m_nDataType = dataType;
        std::vector<rkservice::IDataPtr> records;
        QVERIFY(store.query(query, records).isSuccess());
        const size_t before = records.size();
        // With zero records, an empty answer after the restart would pass the final compare.
        QVERIFY(before > 0);

        // The store's connection does not know yet that its server went away and came back.
        QString error;
        QVERIFY2(server->stop(&error) && server->start(&error), qPrintable(error));
        // Called once, with no retry by the test, so the store itself must recover within the
        // call. The vector is reused: with one record before, the size must be 1 again, not 2.
        const utils::RKError err = store.query(query, records);
        QVERIFY2(err.isSuccess(), err.errorMsg().c_str());
        QCOMPARE(records.size(), before);
    }

    // Last: it stops the server the other tests use.
    void serverRestartUnderARunningClient()
    {
        CPgTestServer* server = CPgTestServer::shared();
        CTestDatabase db(true, CTestDatabase::Postgres);
        QVERIFY(db.isValid());
        addModule(db.path(), "grid");
        CAdminOptions options;
        QCOMPARE(options.parse({QStringLiteral("itsm-admin"), QStringLiteral("--db"), db.path()}), CAdminOptions::Ok);

        int exitCode = -1;
        CAdminClient client(options);
        // run() blocks in the event loop, so the whole scenario is queued beforehand and runs
        // inside it. The polling macros keep processing events, so the window goes on working
        // meanwhile.
        QTimer::singleShot(0, [&] {
            CAdminWindow* window = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                window = window ? window : qobject_cast<CAdminWindow*>(w);
            QVERIFY(window);
            // A failed check returns from the lambda only. Closing the window on every exit from
            // here lets run() return, so the test ends instead of hanging.
            auto close = qScopeGuard([window] { window->close(); });
            UW::CStandardTable* modules = window->panels().at(1)->findChild<UW::CStandardTable*>();
            QTRY_COMPARE_WITH_TIMEOUT(column(modules, 0), QStringList{QStringLiteral("grid")}, kWaitMs);
            QVERIFY(window->connectionState().isEmpty());

            QString error;
            QVERIFY2(server->stop(&error), qPrintable(error));
            QTRY_VERIFY_WITH_TIMEOUT(window->connectionState().startsWith(QStringLiteral("与数据库 %1 的连接已断开, 正在重新连接").arg(db.path())), kWaitMs);
            // An operation meanwhile is refused with the reason, and changes nothing.
            int code = 0;
            const QString refused = runSecondClient({db.path(), QStringLiteral("add-module"), QStringLiteral("lost")}, &code);
            QCOMPARE(code, 1);
            QVERIFY2(refused.contains(QLatin1String("Connection refused")), qPrintable(refused));
            utils::RKError err = addThroughTheCentre("during");
            QVERIFY(!err.isSuccess());
            // Either text is accepted, since the refusal may name the lost connection or a failed
            // attempt to connect.
            QVERIFY2(QString::fromStdString(err.errorMsg()).contains(QStringLiteral("连接已断开")) ||
                         QString::fromStdString(err.errorMsg()).contains(QLatin1String("Connection refused")),
                     err.errorMsg().c_str());

            QVERIFY2(server->start(&error), qPrintable(error));
            // After a recovery the state holds this message and doesn't go back to the empty text
            // checked at the start.
            QTRY_COMPARE_WITH_TIMEOUT(window->connectionState(), QStringLiteral("已重新连接数据库 %1").arg(db.path()), kWaitMs);
            // The client's own connections recover too, and what was committed is all there.
            QCOMPARE(runSecondClient({db.path(), QStringLiteral("add-module"), QStringLiteral("after")}, &code), QStringLiteral("ok"));
            // The exact list also shows that "lost" and "during" left nothing behind. "after"
            // comes from another process, so the push works again; "again" below goes through this
            // client's own store.
            QTRY_COMPARE_WITH_TIMEOUT(column(modules, 0), (QStringList{QStringLiteral("grid"), QStringLiteral("after")}), kWaitMs);
            err = addThroughTheCentre("again");
            QVERIFY2(err.isSuccess(), err.errorMsg().c_str());
            QTRY_COMPARE_WITH_TIMEOUT(column(modules, 0), (QStringList{QStringLiteral("grid"), QStringLiteral("after"), QStringLiteral("again")}), kWaitMs);
        });
        exitCode = client.run();
        QCOMPARE(exitCode, 0);
    }
};

QTEST_MAIN(TestPgClients)
#include "tst_pg_clients.moc"
