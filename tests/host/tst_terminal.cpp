/*
 * Checks that the administrators' store and the terminals' run registry, each opened on the same
 * test database, see and respect what the other writes. The store sets up modules, rights and
 * network entries; the registry then starts, lists and ends runs, or is refused. A module has to
 * be on the whitelist before a run of it can start, so the run tests begin with addModules. The
 * last test adds a watcher that turns changes in the database into signals, and passes module
 * changes on to the client centre shared by the whole process.
 */
#include "store/CModuleChangeWatcher.h"
#include "store/CRunRegistry.h"
#include "store/CDatabaseStore.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"

#include <QSignalSpy>
#include <QtTest>

using namespace rkservice;

namespace {

// Returns the same object on each call, so the slot connected and the signal spied on in the last
// test belong to one instance.
KDS::CItsmClientCenter* centre() { return utils::CSingletonT<KDS::CItsmClientCenter>::instance(); }

// Wraps one record in a request and returns the store's error, so callers can check for success or
// for the exact refusal text.
utils::RKError operate(CDatabaseStore& store, int dataType, int op, const IDataPtr& rec)
{
    COperateDataReq req;
    req.m_nDataType = dataType;
    req.m_nOperateType = op;
    req.m_vecDatas = {rec};
    return store.operate(req);
}

// Gives the runs of one module, with "user:address:instance" as key and the start time as text. A
// module that is not found gives an empty map too, the same as a module without runs.
std::map<std::string, std::string> runsOf(CDatabaseStore& store, const std::string& module)
{
    CItsmQueryDataReq req;
    req.m_nDataType = DATA_TYPE_FRAMEWORK_WHITE;
    std::vector<IDataPtr> recs;
    store.query(req, recs);
    for (const IDataPtr& r : recs) {
        if (r->getKey() == module)
            return boost::dynamic_pointer_cast<CFrameWorkWhite>(r)->m_mapRunInfo;
    }
    return {};
}

// The entry named so as the store holds it now, revision included (as a panel has it after a load).
IDataPtr stored(CDatabaseStore& store, int dataType, const std::string& name)
{
    CItsmQueryDataReq req;
    req.m_nDataType = dataType;
    std::vector<IDataPtr> recs;
    store.query(req, recs);
    for (const IDataPtr& r : recs) {
        if (r->getKey() == name)
            return r;
    }
    // No match gives a null pointer, so a test that edits the record has to check it first.
    return {};
}

// Modules "open" (all users; lisi barred) and "scoped" (zhangsan only, user 1001 in the demo users).
void addModules(CDatabaseStore& store)
{
    // The sign-in comes first because the operations are made in this user's name, and it stays in
    // force for the caller. A failed QVERIFY returns only from this helper: the test is marked as
    // failed, but its next lines still run.
    store.setSignedInUser("admin");
    QVERIFY(operate(store, DATA_TYPE_FRAMEWORK_WHITE, OPERATE_ADD, testrec::module("open", "m1", {}, "", {}, {"lisi"})).isSuccess());
    QVERIFY(operate(store, DATA_TYPE_FRAMEWORK_WHITE, OPERATE_ADD, testrec::module("scoped", "m2", {"1001"})).isSuccess());
}

} // namespace

class TestTerminal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    void runsStartAndEndAsTheServiceSeesThem()
    {
        // No backend is chosen here, so the expectations must hold on whichever one the test
        // database uses.
        CTestDatabase db;
        CDatabaseStore store(db.path());
        addModules(store);
        CRunRegistry terminal(db.path());
        QVERIFY(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("open"), QStringLiteral("192.168.1.20"), QStringLiteral("4711")));
        // The same user may run the same module twice, as long as address and instance make a
        // different key.
        QVERIFY(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("open"), QStringLiteral("10.0.0.9"), QStringLiteral("1")));
        QVERIFY(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("scoped"), QStringLiteral("10.0.0.9"), QStringLiteral("2")));

        const auto runs = runsOf(store, "open");
        QCOMPARE(int(runs.size()), 2);
        const auto it = runs.find("zhangsan:192.168.1.20:4711");
        QVERIFY(it != runs.end());
        // The time must parse in exactly this format, since an invalid text gives an invalid
        // QDateTime.
        QVERIFY(QDateTime::fromString(QString::fromStdString(it->second), QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());

        QList<CRunRegistry::Run> listed;
        QVERIFY(terminal.list(&listed));
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed[0].module, QStringLiteral("open"));
        QCOMPARE(listed[0].user, QStringLiteral("zhangsan"));
        QCOMPARE(listed[0].address, QStringLiteral("10.0.0.9"));
        QCOMPARE(listed[0].instance, QStringLiteral("1"));

        // The result is the number of runs ended. With an address only one of the two matches;
        // without it the remaining one does; a third call finds none and returns 0. The run of
        // "scoped" is not touched by any of them.
        QCOMPARE(terminal.end(QStringLiteral("zhangsan"), QStringLiteral("open"), QStringLiteral("10.0.0.9")), 1);
        QCOMPARE(int(runsOf(store, "open").size()), 1);
        QCOMPARE(terminal.end(QStringLiteral("zhangsan"), QStringLiteral("open")), 1);
        QCOMPARE(terminal.end(QStringLiteral("zhangsan"), QStringLiteral("open")), 0);
        QCOMPARE(int(runsOf(store, "scoped").size()), 1);
    }

    void refusesRunsTheServiceWouldNotAllow_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown user") << "ghost" << "open" << "10.0.0.1" << "unknown user \"ghost\"";
        QTest::newRow("unknown module") << "zhangsan" << "nope" << "10.0.0.1" << "module \"nope\" is not on the whitelist";
        QTest::newRow("blacklisted") << "lisi" << "open" << "10.0.0.1" << "user \"lisi\" is on the blacklist of \"open\"";
        QTest::newRow("outside the module's users") << "lisi" << "scoped" << "10.0.0.1" << "user \"lisi\" may not run \"scoped\"";
        // A colon separates the parts of a run's key, so an address that contains one could not be
        // told apart from its neighbours.
        QTest::newRow("colon in the address") << "zhangsan" << "open" << "fe80::1" << "without ':'";
        // Address and user match the run that the test starts beforehand, and the instance is 7 in
        // both calls, which makes the key a duplicate.
        QTest::newRow("already running") << "zhangsan" << "open" << "10.0.0.5" << "\"zhangsan:10.0.0.5:7\" already runs \"open\"";
    }

    void refusesRunsTheServiceWouldNotAllow()
    {
        QFETCH(QString, user);
        QFETCH(QString, module);
        QFETCH(QString, address);
        QFETCH(QString, message);
        CTestDatabase db;
        CDatabaseStore store(db.path());
        addModules(store);
        CRunRegistry terminal(db.path());
        // This run exists in every row. The single entry listed at the end shows that the refused
        // start added nothing and did not remove this one either.
        QVERIFY(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("open"), QStringLiteral("10.0.0.5"), QStringLiteral("7")));

        QVERIFY(!terminal.start(user, module, address, QStringLiteral("7")));
        QVERIFY2(terminal.lastError().contains(message), qPrintable(terminal.lastError()));
        QList<CRunRegistry::Run> listed;
        QVERIFY(terminal.list(&listed));
        QCOMPARE(listed.size(), 1);
    }

    void rightsChangedOnTheServiceSideCountAtOnce()
    {
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        CRunRegistry terminal(db.path());
        QVERIFY(operate(store, DATA_TYPE_NETWORK_WHITE, OPERATE_ADD, testrec::network("a", "10.0.0.1", "1")).isSuccess());
        // The store is already open and signed in when the right is taken away, so the refusal
        // below proves that rights are not fixed at sign-in.
        QVERIFY(terminal.setRight(QStringLiteral("admin"), 10676, false));
        const IDataPtr a = stored(store, DATA_TYPE_NETWORK_WHITE, "a");
        QVERIFY(a);
        const utils::RKError err = operate(store, DATA_TYPE_NETWORK_WHITE, OPERATE_DELETE, a);
        QCOMPARE(QString::fromStdString(err.errorMsg()), QStringLiteral("用户 admin 没有删除网络连接白名单的权限"));
        QVERIFY(terminal.setRight(QStringLiteral("admin"), 10676, true));
        // The record loaded before the refusal is used again, which works only if the refused
        // delete left the entry as it was.
        QVERIFY(operate(store, DATA_TYPE_NETWORK_WHITE, OPERATE_DELETE, a).isSuccess());
        QVERIFY(!terminal.setRight(QStringLiteral("ghost"), 1, true));
    }

    // Module and network changes of other connections are told apart. On SQLite they are heard
    // from the files being written: the poll here is too slow to find any of them in time.
    void changesOfOtherConnectionsArePushed()
    {
        CTestDatabase db;
        CDatabaseStore adminStore(db.path());
        addModules(adminStore);
        CDatabaseStore otherClient(db.path());
        otherClient.setSignedInUser("admin");
        CRunRegistry terminal(db.path());

        // Both intervals are ten minutes, far longer than the few seconds QTRY_COMPARE waits, so a
        // signal that arrives in time cannot come from polling.
        CModuleChangeWatcher watcher(db.path(), 600000, 600000);
        connect(&watcher, &CModuleChangeWatcher::sigModulesChanged, centre(),
                &KDS::CItsmClientCenter::notifyFrameWorkStationChanged);
        // The connection and both spies are in place before the watcher starts, so no early signal
        // is missed.
        QSignalSpy push(centre(), &KDS::CItsmClientCenter::sigPushFrameWorkStation);
        QSignalSpy network(&watcher, &CModuleChangeWatcher::sigNetworkChanged);
        watcher.start();
        QCOMPARE(watcher.watchesFiles(), db.backend() == CTestDatabase::Sqlite);

        QVERIFY(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("open"), QStringLiteral("10.0.0.5"), QStringLiteral("7")));
        // Waits with the event loop running, because the signal arrives only after control returns
        // to it. A plain comparison would be made too soon.
        QTRY_COMPARE(push.count(), 1);
        auto stop = boost::dynamic_pointer_cast<CFrameWorkWhite>(stored(otherClient, DATA_TYPE_FRAMEWORK_WHITE, "open"));
        QVERIFY(stop);
        stop->m_vecBlackList = {"zhangsan"};
        // The force stop must end zhangsan's run and count as one module change, which brings the
        // pushes to 2.
        QVERIFY(operate(otherClient, DATA_TYPE_FRAMEWORK_WHITE, OPERATE_FORCE_STOP, stop).isSuccess());
        QTRY_COMPARE(push.count(), 2);
        QVERIFY(runsOf(adminStore, "open").empty());
        QCOMPARE(network.count(), 0);

        // A network change is no module change, and the other way round.
        QVERIFY(operate(otherClient, DATA_TYPE_NETWORK_WHITE, OPERATE_ADD, testrec::network("n", "10.0.0.1", "1")).isSuccess());
        QTRY_COMPARE(network.count(), 1);
        auto edited = boost::dynamic_pointer_cast<CNetworkConnectWhite>(stored(otherClient, DATA_TYPE_NETWORK_WHITE, "n"));
        QVERIFY(edited);
        edited->m_vecUserIds = {"1001"};
        QVERIFY(operate(otherClient, DATA_TYPE_NETWORK_WHITE, OPERATE_SAVE, edited).isSuccess());
        QTRY_COMPARE(network.count(), 2);
        // The entry is loaded once more because the save above may have changed its revision, and
        // the delete should carry the current one.
        QVERIFY(operate(otherClient, DATA_TYPE_NETWORK_WHITE, OPERATE_DELETE, stored(otherClient, DATA_TYPE_NETWORK_WHITE, "n"))
                    .isSuccess());
        QTRY_COMPARE(network.count(), 3);
        // Adding, saving and deleting a network entry must leave the number of module pushes where
        // the force stop left it.
        QCOMPARE(push.count(), 2);
    }
};

QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
