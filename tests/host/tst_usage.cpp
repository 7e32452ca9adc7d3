// What is used: network entries as a real safety check sees them, modules as real runs report them.
#include "CAdminWindow.h"
#include "CUsageDock.h"
#include "store/CDatabaseStore.h"
#include "store/CNetworkUsageRecorder.h"
#include "store/CRunRegistry.h"
#include "CDemoClientProcess.h"
#include "CLoopbackListeners.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CStandardTable.h"
#include "records/CUsageEntry.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"
#include "utils/IPAndFileChecker.h"

#include <QApplication>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>
#include <mutex>
#include <unistd.h>

using namespace rkservice;

namespace {

const char* const kMd5 = "0123456789abcdef0123456789abcdef";

// Adds through the store's own operate call, so callers sign a user in first. A failing QVERIFY
// leaves only this helper, with the test marked as failed.
void add(CDatabaseStore& store, int dataType, const IDataPtr& rec)
{
    COperateDataReq req;
    req.m_nDataType = dataType;
    req.m_nOperateType = OPERATE_ADD;
    req.m_vecDatas = {rec};
    QVERIFY(store.operate(req).isSuccess());
}

// The request names only the data type; entries that were never used are listed too, with an empty
// last use. An error is logged here, not raised.
std::vector<boost::shared_ptr<CUsageEntry>> usage(CDatabaseStore& store)
{
    CItsmQueryDataReq req;
    req.m_nDataType = DATA_TYPE_WHITELIST_USAGE;
    std::vector<IDataPtr> recs;
    const utils::RKError err = store.query(req, recs);
    if (!err.isSuccess())
        qWarning("%s", err.errorMsg().c_str());
    std::vector<boost::shared_ptr<CUsageEntry>> out;
    for (const IDataPtr& r : recs)
        out.push_back(boost::dynamic_pointer_cast<CUsageEntry>(r));
    return out;
}

// Kind and name are both needed, as the two whitelists are listed together. Each call queries
// afresh, so a pointer kept from an earlier call does not show later changes. With no match the
// result is null, and callers that use it directly rely on the entry having been added.
boost::shared_ptr<CUsageEntry> usageOf(CDatabaseStore& store, int kind, const std::string& name)
{
    for (const auto& u : usage(store))
        if (u->m_nKind == kind && u->m_strName == name)
            return u;
    return {};
}

// The centre's store on `db`, with the network entry "quotes".
boost::shared_ptr<CDatabaseStore> centreWithOneEntry(const CTestDatabase& db)
{
    boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(db.path()));
    store->setSignedInUser("admin");
    add(*store, DATA_TYPE_NETWORK_WHITE, testrec::network("quotes", "10.0.0.2", "7709"));
    // The installed store stays in a process-wide singleton, so a test that calls this has to end
    // with removeAllStores, or the next one finds a store whose database has gone.
    utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), store);
    return store;
}

} // namespace

// Each test has its own database; the tests share only m_dir, the folder for the renamed client
// program, and the process-wide singleton of stores. Windows and docks live in an inner block, so
// that they are gone before the stores are removed.
class TestUsage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    // A run reported by a terminal: the module is in use while it runs, and its last run, by whom
    // and from where, stays once it ends.
    void moduleRunIsKeptAfterItEnds()
    {
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        add(store, DATA_TYPE_FRAMEWORK_WHITE, testrec::module("grid", kMd5));
        add(store, DATA_TYPE_FRAMEWORK_WHITE, testrec::module("idle", kMd5));
        QVERIFY(usageOf(store, CUsageEntry::Module, "grid")->m_strLastUsed.empty());

        // The registry writes to the database by its own path, without going through the store, so
        // the store must read the run from the tables each time.
        CRunRegistry terminal(db.path());
        QVERIFY(terminal.start("zhangsan", "grid", "192.168.1.20", "1"));
        auto grid = usageOf(store, CUsageEntry::Module, "grid");
        QVERIFY(grid->m_bRunning);
        QCOMPARE(grid->m_strUser, std::string("zhangsan"));
        QCOMPARE(grid->m_strAddress, std::string("192.168.1.20"));

        QCOMPARE(terminal.end("zhangsan", "grid"), 1);
        grid = usageOf(store, CUsageEntry::Module, "grid");
        QVERIFY(!grid->m_bRunning);
        QCOMPARE(grid->m_strUser, std::string("zhangsan"));
        QCOMPARE(grid->m_strAddress, std::string("192.168.1.20"));
        const QDateTime last = QDateTime::fromString(QString::fromStdString(grid->m_strLastUsed), "yyyy-MM-dd hh:mm:ss");
        QVERIFY(qAbs(last.secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(usageOf(store, CUsageEntry::Module, "idle")->m_strLastUsed.empty());

        // The terminal lists what is unused: the idle module, not the one just run.
        QProcess p;
        p.start(QStringLiteral(ITSM_TERMINAL), {"--db", db.path(), "usage", "--unused-days", "30"});
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("module\tidle\t%1\t\tnever").arg(kMd5)), qPrintable(out));
        // The tabs make this match a whole field, so a longer name containing grid would not
        // count.
        QVERIFY2(!out.contains(QStringLiteral("\tgrid\t")), qPrintable(out));
    }

    // A real check of a real client connected to an allowed endpoint: the check hands over what it
    // saw once, at its end, and the store keeps it per entry and admin client.
    void networkEntrySeenByARealCheck()
    {
        CLoopbackListeners listeners;
        // Both ports are really open and the client is given both, but only the first is
        // whitelisted. A port of 0 would mean there is no listener.
        const uint16_t allowedPort = listeners.add(false), otherPort = listeners.add(false);
        QVERIFY(allowedPort && otherPort);
        const QString allowed = QStringLiteral("127.0.0.1:%1").arg(allowedPort);
        const QString other = QStringLiteral("127.0.0.1:%1").arg(otherPort);
        CDemoClientProcess client;
        // The process id in the name keeps simultaneous test runs apart. The remainder limits it
        // to five digits: id 123456 gives usage23456.exe.
        const QString program =
            CDemoClientProcess::linkAs(m_dir.path(), QStringLiteral("usage%1.exe").arg(getpid() % 100000));
        QVERIFY2(client.start(program, {allowed, other}), qPrintable(client.error()));

        std::mutex mutex;
        std::vector<std::map<std::string, utils::IPAndFileChecker::Usage>> batches;
        // The sink copies each batch, under a lock because a check may call it from another
        // thread. It refers to local variables and is set for the whole process, so it has to be
        // cleared before they go out of scope.
        utils::IPAndFileChecker::setUsageSink([&](const std::map<std::string, utils::IPAndFileChecker::Usage>& u) {
            std::lock_guard<std::mutex> lock(mutex);
            batches.push_back(u);
        });
        {
            utils::IPAndFileChecker checker(static_cast<unsigned long>(client.pid()));
            checker.setIPCheckInterval(20);
            checker.setIPWhitelist({allowed.toStdString()});
            checker.startIPCheck(true);
            // Ten polls are enough to tell a hand-over per check from one per poll, and for the
            // connection to be seen more than once.
            QTRY_VERIFY_WITH_TIMEOUT(checker.pollCount() >= 10, 30000);
            QTest::qWait(100);
            // Stopping ends the check, which is when the batch is handed over; the checker itself
            // is destroyed before the sink is cleared.
            checker.startIPCheck(false);
        }
        utils::IPAndFileChecker::setUsageSink({});
        QCOMPARE(batches.size(), size_t(1)); // one hand-over a check, not one a poll
        const auto& batch = batches[0];
        QCOMPARE(batch.size(), size_t(1)); // what the whitelist lacks is not usage
        const auto seen = batch.find(allowed.toStdString());
        QVERIFY(seen != batch.end());
        QVERIFY2(seen->second.intervals >= 2, qPrintable(QString::number(seen->second.intervals)));

        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        add(store, DATA_TYPE_NETWORK_WHITE,
            testrec::network("quotes", "127.0.0.1", std::to_string(allowedPort)));
        add(store, DATA_TYPE_NETWORK_WHITE, testrec::network("unused", "10.0.0.9", "80"));
        // The checker and the recorder have separate types, so each entry is converted: intervals
        // become the count and lastSeen the time, under the same key of address and port.
        std::map<std::string, CNetworkUsageRecorder::Sighting> sightings;
        for (const auto& u : batch)
            sightings[u.first] = {u.second.intervals, u.second.lastSeen};
        QVERIFY(CNetworkUsageRecorder(store).record(sightings).isSuccess());
        QVERIFY(CNetworkUsageRecorder(store).record(sightings).isSuccess()); // a second check adds up
        const auto quotes = usageOf(store, CUsageEntry::Network, "quotes");
        // Each call used a new recorder, so the sum was made in the database. With 9 intervals per
        // batch the count is 18, while the time stays that of the batch.
        QCOMPARE(quotes->m_nCount, 2 * seen->second.intervals);
        QCOMPARE(quotes->m_strLastUsed, seen->second.lastSeen);
        // The recorder files sightings under the name of this machine, so that several admin
        // clients can keep separate rows for one entry.
        QCOMPARE(quotes->m_strClient, QSysInfo::machineHostName().toStdString());
        const auto unused = usageOf(store, CUsageEntry::Network, "unused");
        QVERIFY(unused->m_strLastUsed.empty());
        QVERIFY(unused->m_strClient.empty());
    }

    // What a check hands over reaches the selected client's store on a worker, and the dock.
    void windowRecordsWhatAChecksSawAndShowsIt()
    {
        CTestDatabase db;
        const boost::shared_ptr<CDatabaseStore> store = centreWithOneEntry(db);
        {
            CAdminWindow window({{QString(), db.path()}}, QStringLiteral("admin"));
            window.setStores({{QString(), store}});
            QSignalSpy loaded(window.usageDock(), &CUsageDock::sigLoaded);
            // The dock reads only while shown.
            window.show();
            window.usageDock()->raise();
            window.switchClient(QString());
            QTRY_VERIFY(loaded.count() >= 1);
            QSignalSpy recorded(&window, &CAdminWindow::sigUsageRecorded);
            const QString at = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
            // Only the first address belongs to an entry. The second must add no row, which the
            // row count of 1 below checks.
            window.recordUsage({{"10.0.0.2:7709", {4, at}}, {"10.9.9.9:1", {1, at}}});
            // Recording happens on a worker, so its result is waited for; the first signal
            // argument tells whether it succeeded.
            QTRY_COMPARE(recorded.count(), 1);
            QVERIFY(recorded[0][0].toBool());
            // Recording has to lead to another load by itself, as nothing here asks the dock to
            // refresh.
            QTRY_VERIFY(loaded.count() >= 2);
            UW::CStandardTable* table = window.usageDock()->table();
            table->flush();
            QCOMPARE(table->rowCount(), 1);
            QCOMPARE(table->itemText(0, CUsageDock::COL_NAME), QStringLiteral("quotes"));
            QCOMPARE(table->itemText(0, CUsageDock::COL_COUNT), QStringLiteral("4"));
            QCOMPARE(table->itemText(0, CUsageDock::COL_LAST_USED), at);
            QCOMPARE(table->itemText(0, CUsageDock::COL_CLIENT), QSysInfo::machineHostName());
        }
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->removeAllStores();
    }

    // The dock reads only while shown: a tab behind the module list (the window's first layout)
    // reads nothing at the start or on a push, and reads once its tab is chosen.
    void dockReadsOnlyWhileShown()
    {
        CTestDatabase db;
        const boost::shared_ptr<CDatabaseStore> store = centreWithOneEntry(db);
        {
            CAdminWindow window({{QString(), db.path()}}, QStringLiteral("admin"));
            window.setStores({{QString(), store}});
            QSignalSpy loaded(window.usageDock(), &CUsageDock::sigLoaded);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.switchClient(QString());
            window.usageDock()->refreshSoon();
            // That something does not happen can only be checked by waiting a while.
            QTest::qWait(500);
            QCOMPARE(loaded.count(), 0);
            window.usageDock()->raise();
            // The switch and the refresh asked for while hidden are made up for by one load, not
            // two.
            QTRY_COMPARE(loaded.count(), 1);
            UW::CStandardTable* table = window.usageDock()->table();
            table->flush();
            QCOMPARE(table->rowCount(), 1);
        }
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->removeAllStores();
    }

    void dockListsWhatIsUnused_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QStringList>("names");
        // A limit of -1 lists everything. Idle times are 1 day for fresh, 40 for old and 45 for
        // old-mod, so the last two pass a limit of 30 but not 50. The entry never used passes both
        // limits, and the running one passes neither. The names are in sorted order, as the test
        // sorts what it reads.
        QTest::newRow("all") << -1 << QStringList{"fresh", "never", "old", "old-mod", "running"};
        QTest::newRow("unused for 30 days") << 30 << QStringList{"never", "old", "old-mod"};
        QTest::newRow("unused for 50 days") << 50 << QStringList{"never"};
    }

    void dockListsWhatIsUnused()
    {
        QFETCH(int, days);
        QFETCH(QStringList, names);
        CTestDatabase db;
        boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(db.path()));
        store->setSignedInUser("admin");
        add(*store, DATA_TYPE_NETWORK_WHITE, testrec::network("fresh", "10.0.0.1", "80"));
        add(*store, DATA_TYPE_NETWORK_WHITE, testrec::network("old", "10.0.0.2", "80"));
        add(*store, DATA_TYPE_NETWORK_WHITE, testrec::network("never", "10.0.0.3", "80"));
        add(*store, DATA_TYPE_FRAMEWORK_WHITE, testrec::module("old-mod", kMd5));
        add(*store, DATA_TYPE_FRAMEWORK_WHITE, testrec::module("running", kMd5));
        // One moment serves for the stamps and, through setNow, for the dock, so the idle days
        // come out whole even if the test runs past midnight.
        const QDateTime now = QDateTime::currentDateTime();
        const auto at = [&](int daysAgo) { return now.addDays(-daysAgo).toString("yyyy-MM-dd hh:mm:ss"); };
        QVERIFY(CNetworkUsageRecorder(*store).record({{"10.0.0.1:80", {3, at(1).toStdString()}}}).isSuccess());
        // "old" was seen 40 days ago on one admin client and never on another... and on this one 40 days ago.
        QVERIFY(db.exec("INSERT INTO network_usage(entry_name, client, last_seen, seen_count) VALUES('old', 'pc-2', ?, 5)", {at(40)}));
        // Written straight into the table, since a run through the registry would be dated now.
        QVERIFY(db.exec("INSERT INTO module_usage(module_name, last_used, user_name, address) VALUES('old-mod', ?, 'lisi', '10.1.1.1')",
                        {at(45)}));
        CRunRegistry terminal(db.path());
        // The run is not ended, so the module counts as in use under either limit.
        QVERIFY(terminal.start("zhangsan", "running", "10.2.2.2", "1"));

        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), store);
        {
            CUsageDock dock;
            dock.setNow(now);
            QSignalSpy loaded(&dock, &CUsageDock::sigLoaded);
            dock.show();
            dock.setClient(QString());
            QTRY_COMPARE(loaded.count(), 1);
            // The table is read without waiting for another load, so the filter has to work on the
            // rows already loaded.
            dock.setUnusedFilter(days);
            UW::CStandardTable* table = dock.table();
            table->flush();
            QStringList shown;
            for (int r = 0; r < table->rowCount(); ++r)
                shown << table->itemText(r, CUsageDock::COL_NAME);
            shown.sort();
            QCOMPARE(shown, names);
            // Only rows the filter has left are checked, so with 50 days this looks at never
            // alone.
            for (int r = 0; r < table->rowCount(); ++r) {
                const QString name = table->itemText(r, CUsageDock::COL_NAME);
                if (name == "old-mod") {
                    QCOMPARE(table->itemText(r, CUsageDock::COL_USER), QStringLiteral("lisi"));
                    QCOMPARE(table->itemText(r, CUsageDock::COL_ADDRESS), QStringLiteral("10.1.1.1"));
                    QCOMPARE(table->itemText(r, CUsageDock::COL_IDLE_DAYS), QStringLiteral("45"));
                } else if (name == "never") {
                    QCOMPARE(table->itemText(r, CUsageDock::COL_LAST_USED), QStringLiteral("从未使用"));
                } else if (name == "running") {
                    QCOMPARE(table->itemText(r, CUsageDock::COL_LAST_USED), QStringLiteral("运行中"));
                } else if (name == "fresh") {
                    QCOMPARE(table->itemText(r, CUsageDock::COL_COUNT), QStringLiteral("3"));
                }
            }
        }
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->removeAllStores();
    }
};

QTEST_MAIN(TestUsage)
#include "tst_usage.moc"
