/*
 * Exercises the client centre, the life guard, module control and the rights lookup. In the
 * centre's tests a CTestEnvironment comes first, a store is scripted, and requests then go through
 * the shared centre or a named client. Asynchronous completions run on another thread, so a test
 * waits with waitIdle, a promise or the event loop before it reads what they wrote. Tests with a
 * companion data slot run once per row.
 */
#include "CFakeStore.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "service/CItsmClientCenter.h"
#include "service/CUserManager.h"
#include "utils/CLifeGuard.h"
#include "utils/CSingletonT.h"
#include "utils/LuaModuleCtrl.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>
#include <atomic>
#include <climits>
#include <future>
#include <thread>

// addColumn and QFETCH carry values as QVariant, which needs this declaration for a type Qt does
// not know. The macro must stay outside any namespace.
Q_DECLARE_METATYPE(std::set<int>)

using namespace KDS;

namespace {
// Every caller gets the same instance, so installed stores are state that tests share through it.
CItsmClientCenter* centre() { return utils::CSingletonT<CItsmClientCenter>::instance(); }

boost::shared_ptr<rkservice::CItsmQueryDataReq> queryReq(int dataType)
{
    boost::shared_ptr<rkservice::CItsmQueryDataReq> r(new rkservice::CItsmQueryDataReq());
    r->m_nDataType = dataType;
    return r;
}

// Makes its records on the worker, as the real store does.
class CWorkerMadeStore : public IItsmStore
{
public:
    utils::RKError query(const rkservice::CItsmQueryDataReq&, std::vector<rkservice::IDataPtr>& records) override
    {
        records.push_back(testrec::network("made on the worker", "10.0.0.1", "443"));
        return utils::RKError();
    }
    utils::RKError operate(const rkservice::COperateDataReq&) override { return utils::RKError(); }
};
} // namespace

class TestService : public QObject
{
    Q_OBJECT
signals:
    // A queued delivery copies the vector into the event. That copies the shared pointers, not the
    // records, so the slot reads objects written on another thread.
    void recordsQueued(const std::vector<rkservice::IDataPtr>& records);

private slots:
    // QtTest runs this once, before the first test.
    void initTestCase() { CTestEnvironment::initProcess(); }

    // The completions append their index, so a lost one leaves fewer than 20 entries, a repeated
    // one gives 21, and a reordered one breaks order[i] == i.
    void completesOnceOnWorkerInOrder()
    {
        CTestEnvironment env;
        env.centre().setQueryResult(12407, {testrec::network("a", "1.2.3.4", "80")});
        std::mutex m;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        for (int i = 0; i < 20; ++i) {
            centre()->queryData_async(queryReq(12407), [&, i](const utils::RKError& err,
                                                              const std::vector<rkservice::IDataPtr>& recs,
                                                              bson::BSONObj) {
                std::lock_guard<std::mutex> lock(m);
                // On failure this returns from the lambda only, before the push, so the count of
                // 20 checked below fails too.
                QVERIFY(err.isSuccess());
                QCOMPARE(recs.size(), size_t(1));
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
        // The completions refer to locals and the checks below read the vectors without the mutex,
        // so all completions must be over by this point.
        centre()->waitIdle();
        QCOMPARE(int(order.size()), 20);
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(order[i], i);
            QVERIFY(threads[i] != std::this_thread::get_id());
        }
    }

    // The panels' pattern: the completion queues the records to a slot on the GUI thread. Taken
    // off the queue without waiting on the event loop's wake-up, so the only ordering between the
    // worker's writes and the slot's reads is the queue's own (what the thread sanitizer must see).
    void recordsMadeOnTheWorkerReachAQueuedSlot()
    {
        CTestEnvironment env;
        // Takes over the centre's own queries, so the record below is built during the call
        // instead of being prepared on this thread.
        centre()->installStore(std::string(), boost::shared_ptr<IItsmStore>(new CWorkerMadeStore()));
        // As context object it decides which thread the queued slot runs on. Its destruction also
        // ends the connection, which matters because the sender, this test object, outlives the
        // captured string.
        QObject receiver;
        std::string seen;
        connect(this, &TestService::recordsQueued, &receiver,
                [&seen](const std::vector<rkservice::IDataPtr>& records) {
                    // A record of another type gives "?", which ends the wait loop and fails the
                    // comparison instead of dereferencing null.
                    const auto* r = dynamic_cast<const rkservice::CNetworkConnectWhite*>(records.at(0).get());
                    seen = r ? r->m_strName + " " + r->m_strAddress + ":" + r->m_strPort : "?";
                },
                Qt::QueuedConnection);
        // The emit happens in the completion, away from the GUI thread; the queued connection
        // turns it into an event for the receiver's thread.
        centre()->queryData_async(queryReq(12407), [this](const utils::RKError&,
                                                          const std::vector<rkservice::IDataPtr>& records,
                                                          bson::BSONObj) { emit recordsQueued(records); });
        QElapsedTimer waited;
        waited.start();
        // The slot runs inside sendPostedEvents on this same thread, so seen needs no lock. The 10
        // second limit turns a lost delivery into a failed comparison rather than a hang.
        while (seen.empty() && waited.elapsed() < 10000) {
            QCoreApplication::sendPostedEvents();
            std::this_thread::yield();
        }
        QCOMPARE(seen, std::string("made on the worker 10.0.0.1:443"));
    }

    // An unknown name yields a null client. A query through a named client must reach that
    // client's store alone, hence one query counted on the branch and none on the centre, whose
    // own store is not listed among the client names.
    void routesByClientName()
    {
        CTestEnvironment env;
        CFakeStore& branch = env.addClient("branch");
        branch.setQueryResult(12208, {testrec::user(7, "u7")});
        QVERIFY(!centre()->getClientByName("nobody"));
        boost::shared_ptr<CItsmClient> client = centre()->getClientByName("branch");
        QVERIFY(client);

        utils::RKError err;
        std::vector<rkservice::IDataPtr> recs;
        client->queryData(queryReq(12208), err, recs);
        QVERIFY(err.isSuccess());
        QCOMPARE(recs.size(), size_t(1));
        QCOMPARE(branch.queryCount(12208), 1);
        QCOMPARE(env.centre().queryCount(12208), 0);
        QCOMPARE(centre()->clientNames(), std::vector<std::string>{"branch"});
    }

    // Store failures come back as RKError with the message intact, through the out parameter for
    // the synchronous call and through the completion's argument for the asynchronous one.
    void failuresAreValues()
    {
        CTestEnvironment env;
        env.centre().setQueryError(12398, "库不可用");
        env.centre().setOperateResult(12398, utils::RKError::fail("无权限"));
        utils::RKError err;
        std::vector<rkservice::IDataPtr> recs;
        centre()->queryData(queryReq(12398), err, recs);
        QVERIFY(!err.isSuccess());
        QCOMPARE(QString::fromStdString(err.errorMsg()), QStringLiteral("库不可用"));

        boost::shared_ptr<rkservice::COperateDataReq> op(new rkservice::COperateDataReq());
        op->m_nDataType = 12398;
        std::promise<std::string> got;
        centre()->operateData_async(op, [&](const utils::RKError& e, bson::BSONObj) { got.set_value(e.errorMsg()); });
        // Blocks until the completion has delivered its message.
        QCOMPARE(QString::fromStdString(got.get_future().get()), QStringLiteral("无权限"));
        // An empty completion is allowed.
        centre()->operateData_async(op, OperateCompletion());
        // Without this wait the test could end before the empty completion has been reached.
        centre()->waitIdle();
    }

    // The caller keeps changing its records after posting; the store must see them as posted,
    // nested records included, on the centre and on a named client alike.
    void operateSendsRecordsAsPosted_data()
    {
        // An empty client name selects the centre in the test body; any other value is added as a
        // named client.
        QTest::addColumn<QString>("client");
        QTest::newRow("centre") << QString();
        QTest::newRow("named client") << QStringLiteral("branch");
    }

    void operateSendsRecordsAsPosted()
    {
        QFETCH(QString, client);
        CTestEnvironment env;
        CFakeStore& store = client.isEmpty() ? env.centre() : env.addClient(client.toStdString());
        boost::shared_ptr<rkservice::CFrameWorkWhite> module =
            testrec::module("篮子交易", std::string(32, 'a'), {}, {}, {{"zhangsan:127.0.0.1:1", "09:30"}}, {"lisi"});
        boost::shared_ptr<rkservice::CItsmAccountInfo> account =
            boost::dynamic_pointer_cast<rkservice::CItsmAccountInfo>(testrec::account(1, "b", "n", "A1"));
        boost::shared_ptr<rkservice::COperateDataReq> op(new rkservice::COperateDataReq());
        op->m_nDataType = 12398;
        op->m_nOperateType = 7;
        op->m_vecDatas = {module, rkservice::IDataPtr(), account};

        // Must precede the post: the operation then cannot finish until release, so it is still
        // pending while the records below are changed.
        store.hold();
        if (client.isEmpty())
            centre()->operateData_async(op, OperateCompletion());
        else
            centre()->getClientByName(client.toStdString())->operateData_async(op, OperateCompletion());
        // The changes cover each depth: a list and a map inside a record, an object the account
        // record points to, and the request's own fields. If any were shared with the posted copy,
        // a check below would see "zhangsan", an empty map, "changed", type 0 or no records.
        module->m_vecBlackList.push_back("zhangsan");
        module->m_mapRunInfo.clear();
        account->m_accountInfo->m_strAccountId = "changed";
        op->m_nOperateType = 0;
        op->m_vecDatas.clear();
        // Has to come before release. Once the hold is lifted a late worker passes straight
        // through, and this wait would time out with nobody counted as waiting.
        QVERIFY(store.waitHeld());
        store.release();
        centre()->waitIdle();

        const std::vector<CFakeStore::Request> sent = store.operations(12398);
        QCOMPARE(sent.size(), size_t(1));
        const rkservice::COperateDataReq& got = sent[0].operate;
        QCOMPARE(got.m_nOperateType, 7);
        QCOMPARE(got.m_vecDatas.size(), size_t(3));
        auto gotModule = boost::dynamic_pointer_cast<rkservice::CFrameWorkWhite>(got.m_vecDatas[0]);
        // The cast shows the copy kept its concrete type, and the differing pointer shows it is a
        // separate object.
        QVERIFY(gotModule && gotModule != module);
        QCOMPARE(gotModule->m_vecBlackList, std::vector<std::string>{"lisi"});
        QCOMPARE(gotModule->m_mapRunInfo.size(), size_t(1));
        // A null entry is kept in its place, so the account stays at index 2.
        QVERIFY(!got.m_vecDatas[1]);
        auto gotAccount = boost::dynamic_pointer_cast<rkservice::CItsmAccountInfo>(got.m_vecDatas[2]);
        // Copying only the outer record would leave both sides pointing to one account object.
        QVERIFY(gotAccount && gotAccount->m_accountInfo != account->m_accountInfo);
        QCOMPARE(gotAccount->m_accountInfo->m_strAccountId, std::string("A1"));
    }

    // With no store installed the query still returns, carrying an error with a non-empty message.
    // The centre stays bare afterwards, so later tests that query must install their own stores.
    void noStoreIsAnError()
    {
        centre()->removeAllStores();
        utils::RKError err;
        std::vector<rkservice::IDataPtr> recs;
        centre()->queryData(queryReq(12407), err, recs);
        QVERIFY(!err.isSuccess());
        QVERIFY(!err.errorMsg().empty());
    }

    // The wrapper stays callable after invalidate but no longer forwards: the first call raises
    // the count to 1, the second leaves it there.
    void lifeGuardDropsAfterInvalidate()
    {
        boost::shared_ptr<utils::CLifeGuard> life = utils::CLifeGuard::create();
        std::atomic<int> calls{0};
        utils::CLifeGuard::OperateCallback cb =
            utils::CLifeGuard::guard(life, utils::CLifeGuard::OperateCallback([&](const utils::RKError&, bson::BSONObj) { ++calls; }));
        cb(utils::RKError(), bson::BSONObj());
        life->invalidate();
        cb(utils::RKError(), bson::BSONObj());
        QCOMPARE(calls.load(), 1);
    }

    void lifeGuardWaitsForRunningCompletion()
    {
        boost::shared_ptr<utils::CLifeGuard> life = utils::CLifeGuard::create();
        std::promise<void> entered;
        std::atomic<bool> finished{false};
        utils::CLifeGuard::OperateCallback cb = utils::CLifeGuard::guard(
            life, utils::CLifeGuard::OperateCallback([&](const utils::RKError&, bson::BSONObj) {
                entered.set_value();
                // Keeps the callback running long enough that an invalidate which did not wait
                // would return while finished is still false.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finished = true;
            }));
        std::thread t([&] { cb(utils::RKError(), bson::BSONObj()); });
        // Ensures the callback is already inside before invalidate is called; otherwise it could
        // be dropped and finished would never be set.
        entered.get_future().wait();
        life->invalidate(); // must not return while the owner is still in use
        QVERIFY(finished.load());
        t.join();
    }

    void pushFromAnyThreadReachesGuiThread()
    {
        QSignalSpy spy(centre(), &CItsmClientCenter::sigPushFrameWorkStation);
        QObject receiver;
        Qt::HANDLE seenOn = nullptr;
        // With the default connection type, an emit from a thread other than the receiver's is
        // queued to the receiver's thread.
        connect(centre(), &CItsmClientCenter::sigPushFrameWorkStation, &receiver,
                [&] { seenOn = QThread::currentThreadId(); });
        std::thread t([] { centre()->notifyFrameWorkStationChanged(); });
        t.join();
        // Joining the thread does not run a queued slot; this macro keeps processing events until
        // seenOn is set or its timeout passes.
        QTRY_VERIFY(seenOn != nullptr);
        QCOMPARE(seenOn, QThread::currentThreadId());
    }

    void moduleControl_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("enabled");
        // An entry is the module path joined with a slash, matching the two-part list passed to
        // checkModule.
        QTest::newRow("enabled") << QByteArray(R"({"enabled":["mdl_auth/mdl_auth_strengthen_trade_safty_check"]})") << true << true;
        QTest::newRow("other module only") << QByteArray(R"({"enabled":["mdl_auth/other"]})") << true << false;
        // Enabling a parent does not enable its children.
        QTest::newRow("parent only") << QByteArray(R"({"enabled":["mdl_auth"]})") << true << false;
        QTest::newRow("empty list") << QByteArray(R"({"enabled":[]})") << true << false;
        // The controller is new in each row, so the state kept here is its initial one, in which
        // this module counts as enabled.
        QTest::newRow("not json keeps previous") << QByteArray("enabled = yes") << false << true;
    }

    void moduleControl()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, loads);
        QFETCH(bool, enabled);
        luawrapper::LuaModuleCtrl ctrl;
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(json);
        // Closing flushes the text so loadFile can read it; the file itself remains until the
        // QTemporaryFile is destroyed.
        file.close();
        QString error;
        QCOMPARE(ctrl.loadFile(file.fileName(), &error), loads);
        // The error text is set exactly when loading fails.
        QCOMPARE(error.isEmpty(), loads);
        QCOMPARE(ctrl.checkModule({"mdl_auth", "mdl_auth_strengthen_trade_safty_check"}), enabled);
        // An empty path is refused in every row, even where the named module is enabled.
        QVERIFY(!ctrl.checkModule({}));
    }

    // Rights close together are looked up by bit, rights far apart by hash: both answer alike.
    void rightsLookUp_data()
    {
        QTest::addColumn<std::set<int>>("rights");
        QTest::newRow("none") << std::set<int>{};
        QTest::newRow("one") << std::set<int>{12533};
        QTest::newRow("the panels' own") << std::set<int>{12531, 12532, 12533, 12534, 12536, 12538};
        // 63 and 64, like 127 and 128, lie on either side of a 64-bit word boundary.
        QTest::newRow("across a word of bits") << std::set<int>{0, 63, 64, 127, 128};
        // The lowest right is below zero and the span from -70 to 5 is 75, more than one 64-bit
        // word.
        QTest::newRow("negative") << std::set<int>{-70, -1, 5};
        QTest::newRow("too far apart for bits") << std::set<int>{1, 12533, 100000};
        // The distance between these two is 4294967295, which overflows int if subtracted as such.
        QTest::newRow("int range ends") << std::set<int>{INT_MIN, INT_MAX};
    }

    void rightsLookUp()
    {
        QFETCH(std::set<int>, rights);
        KDS::CUserManager manager;
        manager.setRights(rights);
        // Holds values from the rows together with close neighbours, such as -71 beside -70 and
        // 129 beside 128, so off-by-one hits show up as well as misses.
        std::set<int> asked{INT_MIN, INT_MIN + 1, -71, -70, -2, -1, 0, 1, 2, 62, 63, 64, 65, 127, 128, 129,
                            12530, 12531, 12533, 12535, 12538, 12539, 99999, 100000, INT_MAX - 1, INT_MAX};
        for (int right : asked)
            QVERIFY2(manager.checkUserAuth(right) == (rights.count(right) > 0), qPrintable(QString::number(right)));
        // setRights replaces the earlier set rather than adding to it, so 12533 is refused even
        // after rows that granted it.
        manager.setRights({});
        QVERIFY(!manager.checkUserAuth(12533));
    }
};

// Supplies main and the application object that event delivery relies on. The moc include after it
// is needed because a Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestService)
#include "tst_service.moc"
