#include "CFakeStore.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "service/CItsmClientCenter.h"
#include "utils/CLifeGuard.h"
#include "utils/CSingletonT.h"
#include "utils/LuaModuleCtrl.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>
#include <atomic>
#include <future>
#include <thread>

using namespace KDS;

namespace {
CItsmClientCenter* centre() { return utils::CSingletonT<CItsmClientCenter>::instance(); }

boost::shared_ptr<rkservice::CItsmQueryDataReq> queryReq(int dataType)
{
    boost::shared_ptr<rkservice::CItsmQueryDataReq> r(new rkservice::CItsmQueryDataReq());
    r->m_nDataType = dataType;
    return r;
}
} // namespace

class TestService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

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
                QVERIFY(err.isSuccess());
                QCOMPARE(recs.size(), size_t(1));
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
        centre()->waitIdle();
        QCOMPARE(int(order.size()), 20);
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(order[i], i);
            QVERIFY(threads[i] != std::this_thread::get_id());
        }
    }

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
        QCOMPARE(QString::fromStdString(got.get_future().get()), QStringLiteral("无权限"));
        // An empty completion is allowed.
        centre()->operateData_async(op, OperateCompletion());
        centre()->waitIdle();
    }

    void noStoreIsAnError()
    {
        centre()->removeAllStores();
        utils::RKError err;
        std::vector<rkservice::IDataPtr> recs;
        centre()->queryData(queryReq(12407), err, recs);
        QVERIFY(!err.isSuccess());
        QVERIFY(!err.errorMsg().empty());
    }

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
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finished = true;
            }));
        std::thread t([&] { cb(utils::RKError(), bson::BSONObj()); });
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
        connect(centre(), &CItsmClientCenter::sigPushFrameWorkStation, &receiver,
                [&] { seenOn = QThread::currentThreadId(); });
        std::thread t([] { centre()->notifyFrameWorkStationChanged(); });
        t.join();
        QTRY_VERIFY(seenOn != nullptr);
        QCOMPARE(seenOn, QThread::currentThreadId());
    }

    void moduleControl_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << QByteArray(R"({"enabled":["mdl_auth/mdl_auth_strengthen_trade_safty_check"]})") << true << true;
        QTest::newRow("other module only") << QByteArray(R"({"enabled":["mdl_auth/other"]})") << true << false;
        QTest::newRow("parent only") << QByteArray(R"({"enabled":["mdl_auth"]})") << true << false;
        QTest::newRow("empty list") << QByteArray(R"({"enabled":[]})") << true << false;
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
        file.close();
        QString error;
        QCOMPARE(ctrl.loadFile(file.fileName(), &error), loads);
        QCOMPARE(error.isEmpty(), loads);
        QCOMPARE(ctrl.checkModule({"mdl_auth", "mdl_auth_strengthen_trade_safty_check"}), enabled);
        QVERIFY(!ctrl.checkModule({}));
    }
};

QTEST_MAIN(TestService)
#include "tst_service.moc"
