/*
 * Runs CDatabaseStore against real databases and checks what its query and operate calls return,
 * refuse and leave stored. A typical test makes a CTestDatabase, opens a store on its path, names
 * a user with setSignedInUser, sends records through operate and reads them back with records or
 * find; snapshot, taken before and after, shows that a refusal changed nothing. A save, delete or
 * force stop of an existing entry needs that entry's current revision, so such records first pass
 * through loaded or loadedAny, or are themselves fresh reads. Rows the store does not write
 * itself, such as runs or rows of an older schema, are inserted with plain SQL. What outlives a
 * test is the process-wide client centre, whose stores are removed by cleanup.
 */
#include "store/CSqlConnection.h"
#include "store/CChangeLogCache.h"
#include "store/CDatabaseStore.h"
#include "store/CRowReader.h"
#include "store/CRunRegistry.h"
#include "store/CStoreSql.h"
#include "store/CStoreSchema.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"
#include "store/IStoreDialect.h"
#include "StoreRightsCases.h"
#include "TestRecords.h"

#include "records/CAuditEntry.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <boost/weak_ptr.hpp>
#include <tuple>

// QTest::addColumn and QFETCH carry values by metatype, so a std::string column, such as the user
// name in several tables below, does not compile without this declaration.
Q_DECLARE_METATYPE(std::string)

using namespace rkservice;
using utils::RKError;

namespace {

// Short names for the two whitelist data types, endpoints and framework modules. The number behind
// kNet is also spelled out in an expected message: the row "force stop of an endpoint" wants 12407
// in the refusal, so that row fails if the constant is ever renumbered.
const int kNet = DATA_TYPE_NETWORK_WHITE;
const int kModule = DATA_TYPE_FRAMEWORK_WHITE;
// The rights for changing the two whitelists. Tests erase one to get a user who lacks just that
// right. It is not the full set a user can hold: 12536 and 12538 are added separately where they
// matter.
const std::set<int> kAllRights = {10672, 10674, 10676, 12531, 12532, 12533, 12534};

// Queries one data type and keeps the records that really are of class T. A failed query is
// printed as a warning and comes back as an empty vector, the same as an empty table, so tests
// that are about failing reads call store.query themselves and look at the error.
template <class T>
std::vector<boost::shared_ptr<T>> records(CDatabaseStore& store, int dataType)
{
    CItsmQueryDataReq req;
    req.m_nDataType = dataType;
    std::vector<IDataPtr> data;
    const RKError err = store.query(req, data);
    if (!err.isSuccess())
        qWarning("query %d: %s", dataType, err.errorMsg().c_str());
    std::vector<boost::shared_ptr<T>> out;
    for (const IDataPtr& d : data) {
        // A record of another class is dropped silently, so the result may be shorter than what
        // the store returned. loadedAny relies on this when a module record is looked up among
        // endpoints: nothing matches and nothing is cast wrongly.
        if (auto r = boost::dynamic_pointer_cast<T>(d))
            out.push_back(r);
    }
    return out;
}

// Packs the records into one request. However many there are, they form a single operation that is
// accepted or refused as a whole, which operationIsDoneWholeOrNotAtAll checks.
RKError operate(CDatabaseStore& store, int dataType, int op, const std::vector<IDataPtr>& data)
{
    COperateDataReq req;
    req.m_nDataType = dataType;
    req.m_nOperateType = op;
    req.m_vecDatas = data;
    return store.operate(req);
}

// Reads the whole list anew at each call and returns the first record whose name matches exactly,
// so the result reflects the database at that moment, its revision included. The pointer is null
// when no entry has the name, or when the read failed, so check it before use.
template <class T>
boost::shared_ptr<T> find(CDatabaseStore& store, int dataType, const std::string& name)
{
    for (const auto& r : records<T>(store, dataType)) {
        if (r->m_strName == name)
            return r;
    }
    return {};
}

// Keeps the order of the list, so that a reordering shows in a comparison: {"1002", "1001"} gives
// "1002|1001". An empty list gives an empty text.
QString join(const std::vector<std::string>& v)
{
    QStringList l;
    for (const std::string& s : v)
        l << QString::fromStdString(s);
    return l.join(QLatin1Char('|'));
}

// Everything the whitelists hold, to show that a refused operation changed nothing; read as
// admin, whoever the test's store is signed in as.
QString snapshot(const QString& path)
{
    CDatabaseStore store(path);
    store.setSignedInUser("admin");
    QStringList out;
    for (const auto& r : records<CNetworkConnectWhite>(store, kNet))
        out << QString::fromStdString(r->m_strName + "," + r->m_strAddress + "," + r->m_strPort + "," + r->m_strRemark) +
                   join(r->m_vecUserIds);
    for (const auto& r : records<CFrameWorkWhite>(store, kModule)) {
        QString runs;
        for (const auto& kv : r->m_mapRunInfo)
            runs += QString::fromStdString(kv.first + "=" + kv.second + ";");
        out << QString::fromStdString(r->m_strName + "," + r->m_strMd5 + "," + r->m_strRemark) + join(r->m_vecUserIds) +
                   join(r->m_vecBlackList) + runs;
    }
    return out.join(QLatin1Char('\n'));
}

// The record as a panel sends it after a load: with the revision of the entry stored under its
// name (the revision a save, delete or force stop must carry).
template <class T>
boost::shared_ptr<T> loaded(const QString& path, int dataType, const boost::shared_ptr<T>& rec)
{
    // Changes the record passed in and returns the same pointer. When no entry has the name, the
    // revision stays as it was, which the tests about missing names and new entries count on: the
    // store then has to refuse or accept for the name's sake.
    CDatabaseStore store(path);
    store.setSignedInUser("admin");
    if (const auto stored = find<T>(store, dataType, rec->m_strName))
        rec->m_nRevision = stored->m_nRevision;
    return rec;
}

// The same for the untyped records that data tables hold. The record's own class picks the branch,
// not the data type: a module record sent as kNet is searched among endpoints, matches none and
// keeps its revision. Records for other data types pass through untouched, as in the row that
// sends DATA_TYPE_DEAL.
IDataPtr loadedAny(const QString& path, int dataType, const IDataPtr& rec)
{
    if (dataType != kNet && dataType != kModule)
        return rec;
    if (auto net = boost::dynamic_pointer_cast<CNetworkConnectWhite>(rec))
        return loaded(path, dataType, net);
    if (auto mod = boost::dynamic_pointer_cast<CFrameWorkWhite>(rec))
        return loaded(path, dataType, mod);
    return rec;
}

// The one client centre of the process. A store installed in it stays there until removeAllStores,
// so it would otherwise be seen by the next test.
KDS::CItsmClientCenter* centre() { return utils::CSingletonT<KDS::CItsmClientCenter>::instance(); }

} // namespace

// Qt Test runs the private slots in order of declaration and, where a slot has a twin ending in
// _data, once for each row of that table. A failing QVERIFY or QCOMPARE returns from the slot at
// once, so whatever has to happen after a failure belongs in cleanup or ahead of the check.
class TestStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }
    // Runs after each test function and each data row, failed ones included. By then the test's
    // local CTestDatabase is out of scope, so a store left in the centre would point at a database
    // the test has finished with.
    void cleanup() { centre()->removeAllStores(); }

    void newDatabaseHoldsDemoData()
    {
        // The argument false asks for the demo data. Tests that use the default constructor start
        // with empty whitelists, and their exact counts depend on that.
        CTestDatabase db(false);
        QVERIFY(db.isValid());
        CDatabaseStore store(db.path());
        store.setSignedInUser("operator"); // reading needs no right, only a known, enabled user

        // Pairs of user type and enabled flag, where status 1 counts as enabled and any other
        // value as disabled. The loop below wants each of the three types present in both states,
        // six pairs in all.
        std::set<std::pair<int, bool>> kinds;
        for (const auto& u : records<CItsmUserInfo>(store, DATA_TYPE_USER))
            kinds.insert({u->m_nUserType, u->m_nUserStatus == 1});
        for (int kind : {90, 91, 92}) {
            QVERIFY2(kinds.count({kind, true}), qPrintable(QString::number(kind)));
            QVERIFY2(kinds.count({kind, false}), qPrintable(QString::number(kind)));
        }

        // The demo list has to show the variety a panel must display: entries with and without
        // assigned users, and at least one with a remark.
        const auto network = records<CNetworkConnectWhite>(store, kNet);
        QVERIFY(network.size() >= 10);
        QVERIFY(std::any_of(network.begin(), network.end(), [](const auto& r) { return r->m_vecUserIds.empty(); }));
        QVERIFY(std::any_of(network.begin(), network.end(), [](const auto& r) { return !r->m_vecUserIds.empty(); }));
        QVERIFY(std::any_of(network.begin(), network.end(), [](const auto& r) { return !r->m_strRemark.empty(); }));

        const auto accounts = records<CItsmAccountInfo>(store, DATA_TYPE_ACCOUNT);
        QVERIFY(!accounts.empty());
        for (const auto& a : accounts)
            QVERIFY(a->m_accountInfo && !a->m_accountInfo->m_strAccountId.empty());

        const auto modules = records<CFrameWorkWhite>(store, kModule);
        QVERIFY(std::any_of(modules.begin(), modules.end(), [](const auto& r) { return !r->m_mapRunInfo.empty(); }));
        QVERIFY(std::any_of(modules.begin(), modules.end(), [](const auto& r) { return !r->m_vecBlackList.empty(); }));
        // To try run monitoring: a barred user still running, and a user running from two addresses.
        QVERIFY(std::any_of(modules.begin(), modules.end(), [](const auto& r) {
            std::map<std::string, std::set<std::string>> addresses;
            bool barredRuns = false;
            for (const auto& run : r->m_mapRunInfo) {
                const QStringList parts = QString::fromStdString(run.first).split(QLatin1Char(':'));
                addresses[parts[0].toStdString()].insert(parts.value(1).toStdString());
                barredRuns |= std::count(r->m_vecBlackList.begin(), r->m_vecBlackList.end(), parts[0].toStdString()) > 0;
            }
            // True when a single user has runs from two different addresses. Two runs from the
            // same address do not count, since the addresses are kept in a set.
            const bool twoAddresses = std::any_of(addresses.begin(), addresses.end(),
                                                  [](const auto& a) { return a.second.size() >= 2; });
            // The three conditions have to meet in one module: a barred user still running, a user
            // at two addresses, and at least three different users running. Spread over several
            // modules they would not satisfy the check.
            return barredRuns && twoAddresses && addresses.size() >= 3;
        }));
        for (const auto& m : modules) {
            // An MD5 digest written in hexadecimal has 32 digits.
            QCOMPARE(int(m->m_strMd5.size()), 32);
            for (const auto& run : m->m_mapRunInfo)
                QVERIFY(QString::fromStdString(run.first).split(QLatin1Char(':')).size() >= 3);
        }

        CUserInfo admin, op;
        std::set<int> adminRights, opRights;
        QString error;
        QVERIFY(store.findUser("admin", admin, adminRights, &error));
        QVERIFY(store.findUser("operator", op, opRights, &error));
        // std::includes needs sorted ranges, which std::set provides. admin must hold these nine
        // rights but may hold more; operator may hold none of the seven in kAllRights; monitor
        // must hold exactly 12534.
        std::set<int> wanted = kAllRights;
        wanted.insert({12536, 12538});
        QVERIFY(std::includes(adminRights.begin(), adminRights.end(), wanted.begin(), wanted.end()));
        for (int r : kAllRights)
            QVERIFY(!opRights.count(r));
        CUserInfo monitor;
        std::set<int> monitorRights;
        QVERIFY(store.findUser("monitor", monitor, monitorRights, &error));
        QCOMPARE(monitorRights, std::set<int>{12534});
        // The output variables are reused here, since what counts is the false result and the
        // message naming the user.
        QVERIFY(!store.findUser("nobody", admin, adminRights, &error));
        QVERIFY(error.contains(QStringLiteral("用户 \"nobody\" 不存在")));
    }

    void networkEntriesAreAddedSavedAndDeleted()
    {
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");

        // The user ids are given out of sorted order on purpose: reading back {"1002", "1001"}
        // shows that the order of the list is stored, where {"1001", "1002"} would pass even if
        // the store sorted it.
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("a", "10.0.0.1", "443", {"1002", "1001"}, "r")}).isSuccess());
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("b", "10.0.0.2", "80")}).isSuccess());
        auto a = find<CNetworkConnectWhite>(store, kNet, "a");
        QVERIFY(a);
        QCOMPARE(a->m_strAddress, std::string("10.0.0.1"));
        QCOMPARE(a->m_strPort, std::string("443"));
        QCOMPARE(a->m_vecUserIds, (std::vector<std::string>{"1002", "1001"}));
        QCOMPARE(a->m_strRemark, std::string("r"));

        // A save replaces the whole entry instead of merging into it: the empty user list sent
        // here removes both assigned users. The revision is copied by hand from the record just
        // read, as a save without the current one is refused.
        auto edited = testrec::network("a", "10.0.0.9", "8443", {}, "r2");
        edited->m_nRevision = a->m_nRevision;
        QVERIFY(operate(store, kNet, OPERATE_SAVE, {edited}).isSuccess());
        a = find<CNetworkConnectWhite>(store, kNet, "a");
        QCOMPARE(a->m_strAddress + ":" + a->m_strPort, std::string("10.0.0.9:8443"));
        QVERIFY(a->m_vecUserIds.empty());
        QCOMPARE(a->m_strRemark, std::string("r2"));

        // The record was read again after the save, so it carries the revision the save produced.
        // The one read before the save would be refused as out of date.
        QVERIFY(operate(store, kNet, OPERATE_DELETE, {a}).isSuccess());
        const auto left = records<CNetworkConnectWhite>(store, kNet);
        QCOMPARE(int(left.size()), 1);
        QCOMPARE(left[0]->m_strName, std::string("b"));
        // Entry b never had users and those of a were replaced by none, so any row counted here is
        // one that a save or delete left behind.
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM network_white_users")).toInt(), 0);
    }

    void moduleRunStateBelongsToTheService()
    {
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");

        // The record carries a run for user x, but an add does not store it: the check below finds
        // no runs, while the blacklist and the assigned users arrive as sent.
        QVERIFY(operate(store, kModule, OPERATE_ADD,
                        {testrec::module("m", "md5a", {"1001"}, "rem", {{"x:10.0.0.1:1", "t"}}, {"lisi"})})
                    .isSuccess());
        auto m = find<CFrameWorkWhite>(store, kModule, "m");
        QVERIFY(m);
        QVERIFY(m->m_mapRunInfo.empty());
        QCOMPARE(m->m_vecBlackList, std::vector<std::string>{"lisi"});
        QCOMPARE(m->m_vecUserIds, std::vector<std::string>{"1001"});

        // Runs are put straight into their table, because no record sent through operate can
        // create one. zhangsan gets two, lisi and wangwu one each, so a later count tells whose
        // runs ended.
        const qint64 id = db.value(QStringLiteral("SELECT id FROM module_white WHERE name = 'm'")).toLongLong();
        for (const char* key : {"zhangsan:192.168.1.20:1", "zhangsan:10.0.0.9:3", "lisi:192.168.1.21:2", "wangwu:10.0.0.7:4"})
            QVERIFY(db.exec(QStringLiteral("INSERT INTO module_runs(module_id, run_key, started) VALUES(?, ?, '2024-05-06 09:30:00')"),
                            {id, QString::fromLatin1(key)}));

        // A save stores what the record says, but never its run info.
        QVERIFY(operate(store, kModule, OPERATE_SAVE, {loaded(db.path(), kModule, testrec::module("m", "md5b", {}, "", {}, {"lisi"}))})
                    .isSuccess());
        m = find<CFrameWorkWhite>(store, kModule, "m");
        QCOMPARE(m->m_strMd5, std::string("md5b"));
        QVERIFY(m->m_vecUserIds.empty());
        // The four runs are still there, lisi's among them, although the blacklist just saved
        // names him. Barring a user through a save does not end his runs; that is what a force
        // stop adds.
        QCOMPARE(int(m->m_mapRunInfo.size()), 4);

        // A force stop stores the blacklist as sent and ends the runs of everyone on it, nothing else.
        auto stop = testrec::module("m", "ignored", {"9"}, "ignored", {{"bogus:1.1.1.1:1", "t"}}, {"zhangsan", "lisi"});
        // Apart from the name, the force stop takes the revision and the blacklist from this
        // record. The digest, the user "9" and the bogus run are there to show that they are not
        // stored.
        stop->m_nRevision = m->m_nRevision;
        QVERIFY(operate(store, kModule, OPERATE_FORCE_STOP, {stop}).isSuccess());
        // Of four runs, zhangsan's two and lisi's one end, which leaves wangwu's. Its start time
        // is compared too, so a run that was deleted and written again with another time would not
        // pass.
        m = find<CFrameWorkWhite>(store, kModule, "m");
        QCOMPARE(m->m_vecBlackList, (std::vector<std::string>{"zhangsan", "lisi"}));
        QCOMPARE(m->m_strMd5, std::string("md5b"));
        QVERIFY(m->m_vecUserIds.empty());
        QCOMPARE(int(m->m_mapRunInfo.size()), 1);
        QCOMPARE(m->m_mapRunInfo.begin()->first, std::string("wangwu:10.0.0.7:4"));
        QCOMPARE(m->m_mapRunInfo.begin()->second, std::string("2024-05-06 09:30:00"));

        // An empty digest is enough for a delete, since the entry is picked by name and revision.
        // Its runs, blacklist and assigned users have to go with it, hence the sum over the three
        // side tables.
        QVERIFY(operate(store, kModule, OPERATE_DELETE, {loaded(db.path(), kModule, testrec::module("m", ""))}).isSuccess());
        QVERIFY(records<CFrameWorkWhite>(store, kModule).empty());
        QCOMPARE(db.value(QStringLiteral("SELECT (SELECT count(*) FROM module_runs) + (SELECT count(*) FROM module_blacklist)"
                                         " + (SELECT count(*) FROM module_white_users)")).toInt(), 0);
    }

    // The lists are read beside their entries: each lands on its own entry, entries without one
    // between others included, on both engines (whose drivers stream results differently).
    void listsLandOnTheirOwnEntries()
    {
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        // Name, assigned users, blacklist and number of runs. The gaps are chosen so that a list
        // attached to a neighbour shows: a has nothing, b has all three lists, c has only a run, d
        // only a blacklist, e users and runs but no blacklist.
        const std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>, int>> modules = {
            {"a", {}, {}, 0}, {"b", {"1001", "1002"}, {"lisi"}, 2}, {"c", {}, {}, 1}, {"d", {}, {"wangwu", "lisi"}, 0},
            {"e", {"1003"}, {}, 3}};
        for (const auto& m : modules) {
            QVERIFY(operate(store, kModule, OPERATE_ADD, {testrec::module(std::get<0>(m), "md5", std::get<1>(m), "", {}, std::get<2>(m))})
                        .isSuccess());
            QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network(std::get<0>(m), "10.0.0.1", "80", std::get<1>(m))})
                        .isSuccess());
            for (int i = 0; i < std::get<3>(m); ++i)
                QVERIFY(db.exec(QStringLiteral("INSERT INTO module_runs(module_id, run_key, started) "
                                               "SELECT id, ?, 't' FROM module_white WHERE name = ?"),
                                {QStringLiteral("zhangsan:10.0.0.%1:1").arg(i), QString::fromStdString(std::get<0>(m))}));
        }
        const auto mods = records<CFrameWorkWhite>(store, kModule);
        const auto nets = records<CNetworkConnectWhite>(store, kNet);
        QCOMPARE(int(mods.size()), int(modules.size()));
        QCOMPARE(int(nets.size()), int(modules.size()));
        // Comparing by index needs a known order. The names were added alphabetically, so order by
        // name and order of insertion give the same sequence here.
        for (size_t i = 0; i < modules.size(); ++i) {
            QCOMPARE(mods[i]->m_strName, std::get<0>(modules[i]));
            QCOMPARE(mods[i]->m_vecUserIds, std::get<1>(modules[i]));
            QCOMPARE(mods[i]->m_vecBlackList, std::get<2>(modules[i]));
            QCOMPARE(int(mods[i]->m_mapRunInfo.size()), std::get<3>(modules[i]));
            QCOMPARE(nets[i]->m_strName, std::get<0>(modules[i]));
            QCOMPARE(nets[i]->m_vecUserIds, std::get<1>(modules[i]));
        }
    }

    // A store reads again only the modules its change log names since its last read: after
    // each kind of change, what it gives is what a full read gives; a log cut short, emptied or
    // missing gives a full read. What it hands out is never what it keeps.
    void changeLogReadsWhatAFullReadGives_data()
    {
        // One column names what happens between two reads, the other gives the kind of read
        // lastCachedRead must report afterwards. Six ordinary changes are to be read through the
        // log, four damaged logs must lead to a full read.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("kind");
        const int changed = CChangeLogCache::Changed, full = CChangeLogCache::Full;
        for (const char* c : {"add", "edit", "delete", "run start", "run end", "force stop"})
            QTest::newRow(c) << QString::fromLatin1(c) << changed;
        for (const char* c : {"log pruned", "log cut short", "log emptied", "log missing"})
            QTest::newRow(c) << QString::fromLatin1(c) << full;
    }

    void changeLogReadsWhatAFullReadGives()
    {
        QFETCH(QString, change);
        QFETCH(int, kind);
        CTestDatabase db;
        // client is the store whose cache is tested. The others make the changes through
        // connections of their own, so client can learn of them only from the database.
        CDatabaseStore client(db.path());
        client.setSignedInUser("admin");
        CDatabaseStore other(db.path());
        other.setSignedInUser("admin");
        CRunRegistry terminal(db.path());
        // b starts with an assigned user and the others without, and lisi is barred everywhere, so
        // later edits can be seen both to fill and to empty lists.
        for (const char* name : {"a", "b", "c", "d"})
            QVERIFY(operate(other, kModule, OPERATE_ADD, {testrec::module(name, "md5", name[0] == 'b' ? std::vector<std::string>{"1001"} : std::vector<std::string>{}, "r", {}, {"lisi"})})
                        .isSuccess());
        QVERIFY(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("c"), QStringLiteral("10.0.0.1"), QStringLiteral("1")));
        // Unlike snapshot, this text includes the revision. A cached record with the right fields
        // but an old revision would look correct in a list, yet a save made from it would be
        // refused.
        const auto textOf = [](const std::vector<IDataPtr>& data) {
            QStringList out;
            for (const IDataPtr& d : data) {
                const auto r = boost::dynamic_pointer_cast<CFrameWorkWhite>(d);
                if (!r)
                    continue;
                QString runs;
                for (const auto& kv : r->m_mapRunInfo)
                    runs += QString::fromStdString(kv.first + "=" + kv.second + ";");
                out << QString::fromStdString(r->m_strName + "," + r->m_strMd5 + "," + r->m_strRemark + ",") +
                           join(r->m_vecUserIds) + "," + join(r->m_vecBlackList) + "," + runs + QString::number(r->m_nRevision);
            }
            return out.join(QLatin1Char('\n'));
        };
        const auto text = [&](CDatabaseStore& store) {
            CItsmQueryDataReq req;
            req.m_nDataType = kModule;
            std::vector<IDataPtr> data;
            store.query(req, data);
            return textOf(data);
        };
        // A store made for this one read has nothing cached, so what it returns is the yardstick
        // the cached read is compared with.
        const auto fullRead = [&] {
            CDatabaseStore fresh(db.path());
            fresh.setSignedInUser("admin");
            return text(fresh);
        };
        // As a service client reads: what the store handed out before is given back first, for
        // the store to copy this read into.
        std::vector<IDataPtr> given;
        // The order matters. The records are moved out of given, handed to the store, and then
        // released by clearing back, so that the test holds no reference when the query runs. A
        // record still held counts as in use and is not copied into.
        const auto clientRead = [&] {
            std::vector<IDataPtr> back;
            back.swap(given);
            client.giveBack(kModule, back);
            back.clear();
            CItsmQueryDataReq req;
            req.m_nDataType = kModule;
            client.query(req, given);
            return textOf(given);
        };
        // The first read keeps nothing, the second everything.
        for (int kept = 0; kept < 2; ++kept) {
            QCOMPARE(clientRead(), fullRead());
            QCOMPARE(client.lastCachedRead(kModule), int(CChangeLogCache::Full));
        }
        // With no change in between, the third read has to report Unchanged and still give the
        // complete list.
        QCOMPARE(clientRead(), fullRead());
        QCOMPARE(client.lastCachedRead(kModule), int(CChangeLogCache::Unchanged));
        // Weak pointers remember the records without holding them. Shared ones would keep them in
        // use, the store would have to make new records, and the check for reuse further down
        // could not succeed.
        std::vector<boost::weak_ptr<IData>> before(given.begin(), given.end());

        // Loads the current revision under the given name and sets new values for digest, users,
        // remark and an empty blacklist. It is evaluated at the moment of use, so a second change
        // to an entry would get the newer revision.
        const auto saved = [&](const char* name) { return loaded(db.path(), kModule, testrec::module(name, "md5x", {"1002", "1003"}, "new", {}, {})); };
        if (change == "add") {
            // The lists are compared as ordered text, so the added module must also appear at the
            // place where a full read puts it, not merely at the end of what was cached.
            QVERIFY(operate(other, kModule, OPERATE_ADD, {testrec::module("aa", "md5", {"1001"}, "", {}, {"wangwu"})}).isSuccess());
        } else if (change == "edit") {
            QVERIFY(operate(other, kModule, OPERATE_SAVE, {saved("b")}).isSuccess());
        } else if (change == "delete") {
            QVERIFY(operate(other, kModule, OPERATE_DELETE, {saved("a")}).isSuccess());
        } else if (change == "run start") {
            QVERIFY(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("d"), QStringLiteral("10.0.0.2"), QStringLiteral("2")));
        } else if (change == "run end") {
            // zhangsan has one run of c, started during the setup, so exactly one is expected to
            // end.
            QCOMPARE(terminal.end(QStringLiteral("zhangsan"), QStringLiteral("c")), 1);
        } else if (change == "force stop") {
            // zhangsan is the user running c, so this one operation changes the blacklist and ends
            // a run as well; the cached read has to pick up both.
            auto stop = saved("c");
            stop->m_vecBlackList = {"zhangsan"};
            QVERIFY(operate(other, kModule, OPERATE_FORCE_STOP, {stop}).isSuccess());
        } else {
            // Two saves come first, so that there are changes client has not seen. With the log
            // damaged it can no longer tell which modules they touched, and using its cached list
            // would give the old b and d.
            QVERIFY(operate(other, kModule, OPERATE_SAVE, {saved("b")}).isSuccess());
            QVERIFY(operate(other, kModule, OPERATE_SAVE, {saved("d")}).isSuccess());
            // The recursive query counts i up to the number the log keeps plus two steps, and each
            // number becomes a run of d with its own key. That pushes the entries client would
            // need out of the log. The cut-short case deletes all but the newest entry, so the
            // newest id is still there while the ones before it are gone.
            if (change == "log pruned") // more changes than the log keeps
                QVERIFY(db.exec(QStringLiteral("INSERT INTO module_runs(module_id, run_key, started) WITH RECURSIVE n(i) AS "
                                               "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                               "SELECT m.id, 'wangwu:10.0.0.9:' || n.i, 't' FROM module_white m, n WHERE m.name = 'd'")
                                    .arg(IStoreDialect::kChangeLogKept + 2 * IStoreDialect::kChangeLogStep)));
            else if (change == "log cut short")
                QVERIFY(db.exec(QStringLiteral("DELETE FROM module_change_log WHERE id < (SELECT MAX(id) FROM module_change_log)")));
            else if (change == "log emptied")
                QVERIFY(db.exec(QStringLiteral("DELETE FROM module_change_log")));
            else // not prepared: PostgreSQL prepares no ALTER
                QVERIFY(QSqlQuery(CSqlConnection(db.path()).db())
                            .exec(QStringLiteral("ALTER TABLE module_change_log RENAME TO module_change_log_gone")));
        }
        // Both the content and the way it was read are checked. A store that fell back to a full
        // read each time would pass the first comparison, and one that trusted a damaged log could
        // pass the second.
        QCOMPARE(clientRead(), fullRead());
        QCOMPARE(client.lastCachedRead(kModule), kind);
        if (kind == CChangeLogCache::Changed) { // copied into the records given back
            // True if at least one record of the new list is the very object handed out before the
            // change. An expired weak pointer locks to null and matches nothing, so a new record
            // that happens to get an old address is not mistaken for a reused one.
            const auto reused = [&] {
                for (const IDataPtr& r : given)
                    for (const auto& old : before)
                        if (r == old.lock())
                            return true;
                return false;
            };
            QVERIFY(reused());
        }

        // Records handed out are the caller's to change, and one the caller still holds when
        // the list is given back is not copied into.
        QCOMPARE(clientRead(), fullRead());
        // A second reference, held across the following reads just as an open dialog would hold
        // its record. That makes this one record unavailable for reuse while the rest of the list
        // may be filled again.
        auto mine = boost::dynamic_pointer_cast<CFrameWorkWhite>(given.front());
        QVERIFY(mine);
        // These changes are made to the caller's object. If the store had handed out the object it
        // keeps, the altered remark and the missing runs would come back in the next cached read.
        mine->m_strRemark = "changed by a dialog";
        mine->m_mapRunInfo.clear();
        QCOMPARE(clientRead(), fullRead());
        for (const IDataPtr& r : given)
            QVERIFY(r != mine);
        // Checks the other direction: the read that followed must not have written over what the
        // caller changed.
        QCOMPARE(mine->m_strRemark, std::string("changed by a dialog"));
        // This path queries without giving anything back first, so the store has to serve correct
        // records with none to reuse.
        QCOMPARE(text(client), fullRead());
    }

    // A save, force stop or delete carries the revision it read. One made on an entry somebody
    // changed since is refused, whatever the change was, and so is one made on an entry that was
    // deleted and added again under its name: revisions never repeat for a name. The operation on
    // the entry as read again goes through, so changes made one after another, each after a
    // reload, all succeed.
    void staleWriteIsRefused_data()
    {
        // Each row combines what somebody else does between the read and the write with the
        // operation then tried on the old copy. Force stop occurs only for modules, as endpoints
        // do not support it.
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("myOp");
        const QString edit = QStringLiteral("edit"), stop = QStringLiteral("force stop"),
                      readd = QStringLiteral("delete and add");
        QTest::newRow("network entry, edited meanwhile: save") << kNet << edit << int(OPERATE_SAVE);
        QTest::newRow("network entry, edited meanwhile: delete") << kNet << edit << int(OPERATE_DELETE);
        QTest::newRow("network entry, deleted and added again: save") << kNet << readd << int(OPERATE_SAVE);
        QTest::newRow("network entry, deleted and added again: delete") << kNet << readd << int(OPERATE_DELETE);
        QTest::newRow("module, edited meanwhile: save") << kModule << edit << int(OPERATE_SAVE);
        QTest::newRow("module, edited meanwhile: force stop") << kModule << edit << int(OPERATE_FORCE_STOP);
        QTest::newRow("module, edited meanwhile: delete") << kModule << edit << int(OPERATE_DELETE);
        QTest::newRow("module, user barred by a force stop meanwhile: save") << kModule << stop << int(OPERATE_SAVE);
        QTest::newRow("module, deleted and added again: save") << kModule << readd << int(OPERATE_SAVE);
        QTest::newRow("module, deleted and added again: force stop") << kModule << readd << int(OPERATE_FORCE_STOP);
        QTest::newRow("module, deleted and added again: delete") << kModule << readd << int(OPERATE_DELETE);
    }

    void staleWriteIsRefused()
    {
        QFETCH(int, dataType);
        QFETCH(QString, meanwhile);
        QFETCH(int, myOp);
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        CDatabaseStore other(db.path()); // another administrator, or another client
        other.setSignedInUser("admin");
        const bool net = dataType == kNet;
        // The return type is written out because the two branches return pointers to different
        // record classes, which a lambda cannot unify by itself. The result is null once "e" is
        // deleted.
        auto read = [&](CDatabaseStore& s) -> IDataPtr {
            if (net)
                return find<CNetworkConnectWhite>(s, kNet, "e");
            return find<CFrameWorkWhite>(s, kModule, "e");
        };
        // A copy as the operation sends it: a save with a new remark, and (module) a user barred.
        auto changed = [&](const IDataPtr& loaded, const std::string& remark, const std::string& barred) {
            // Works on a clone, so the record that was read stays as it was and can be sent later.
            // The clone brings along the revision, which is what makes it an edit of the entry as
            // read.
            const IDataPtr copy = loaded->clone();
            if (net)
                boost::static_pointer_cast<CNetworkConnectWhite>(copy)->m_strRemark = remark;
            else {
                auto m = boost::static_pointer_cast<CFrameWorkWhite>(copy);
                m->m_strRemark = remark;
                if (!barred.empty())
                    m->m_vecBlackList.push_back(barred);
            }
            return copy;
        };
        QVERIFY(operate(store, dataType, OPERATE_ADD,
                        {net ? IDataPtr(testrec::network("e", "10.0.0.1", "443", {"1001"}))
                             : IDataPtr(testrec::module("e", "md5", {"1001"}, "", {}, {"zhangsan"}))})
                    .isSuccess());
        // The copy read before the other's change. From here on its revision is the old one.
        const IDataPtr mine = read(store);

        if (meanwhile == QLatin1String("delete and add")) {
            // The name again, for another address and another user (barring two others).
            QVERIFY(operate(other, dataType, OPERATE_DELETE, {read(other)}).isSuccess());
            // The new entry differs from the deleted one in each stored field but the name, so an
            // old copy written over it would show in the snapshot. It would be written over if the
            // count of revisions started again with each new entry.
            QVERIFY(operate(other, dataType, OPERATE_ADD,
                            {net ? IDataPtr(testrec::network("e", "10.9.9.9", "8443", {"2002"}))
                                 : IDataPtr(testrec::module("e", "md5new", {"2002"}, "", {}, {"lisi", "wangwu"}))})
                        .isSuccess());
        } else {
            // In both cases the module gets lisi added to its blacklist, so zhangsan and lisi are
            // barred afterwards. For an endpoint the barred user is ignored and just the remark
            // changes.
            const int op = meanwhile == QLatin1String("edit") ? OPERATE_SAVE : OPERATE_FORCE_STOP;
            QVERIFY(operate(other, dataType, op, {changed(read(other), "other", "lisi")}).isSuccess());
        }
        const QString before = snapshot(db.path());
        // A delete or force stop sends the old copy as it was read. For a force stop that copy
        // bars zhangsan alone; if it were accepted after the other's change, lisi would be let in
        // again without anyone asking for it.
        const RKError stale = operate(store, dataType, myOp, {myOp == OPERATE_SAVE ? changed(mine, "mine", "") : mine});
        QVERIFY(!stale.isSuccess());
        QCOMPARE(QString::fromStdString(stale.errorMsg()), QStringLiteral("该记录已被他人修改, 请刷新后重试"));
        QCOMPARE(snapshot(db.path()), before);

        // From here on the same operation is repeated on the entry as it now stands, to show that
        // the refusal asks for a reload and does not block the entry.
        if (myOp == OPERATE_DELETE) {
            QVERIFY(operate(store, dataType, OPERATE_DELETE, {read(store)}).isSuccess());
            QVERIFY(!read(store));
            return;
        }
        if (myOp == OPERATE_FORCE_STOP) {
            // What the other left barred: zhangsan and lisi after an edit, lisi and wangwu after
            // the entry was added again. lisi is in both, which is why the last check can look for
            // him whatever the row.
            const auto barred = boost::static_pointer_cast<CFrameWorkWhite>(read(store))->m_vecBlackList;
            QVERIFY(operate(store, dataType, OPERATE_FORCE_STOP, {read(store)}).isSuccess());
            // What the other set stands: nobody barred meanwhile is let in again.
            QCOMPARE(boost::static_pointer_cast<CFrameWorkWhite>(read(store))->m_vecBlackList, barred);
            QVERIFY(std::count(barred.begin(), barred.end(), "lisi"));
            return;
        }
        // The entry is read before each save, because the first one gives it a new revision.
        // Sending the second from the same copy would be refused.
        for (const char* remark : {"mine", "mine again"})
            QVERIFY(operate(store, dataType, OPERATE_SAVE, {changed(read(store), remark, "")}).isSuccess());
        const IDataPtr last = read(store);
        if (net) {
            const auto e = boost::static_pointer_cast<CNetworkConnectWhite>(last);
            QCOMPARE(e->m_strRemark, std::string("mine again"));
            // The address and user are those of the entry added by the other, so a save after a
            // reload changes the remark and brings nothing of the deleted entry back.
            if (meanwhile == QLatin1String("delete and add"))
                QCOMPARE(e->m_strAddress + " " + join(e->m_vecUserIds).toStdString(), std::string("10.9.9.9 2002"));
        } else {
            const auto m = boost::static_pointer_cast<CFrameWorkWhite>(last);
            QCOMPARE(m->m_strRemark, std::string("mine again"));
            QVERIFY(std::count(m->m_vecBlackList.begin(), m->m_vecBlackList.end(), "lisi")); // the other's bar stands
        }
    }

    // Every request, queries included, needs a known, enabled signed-in user, looked up in the
    // request's own transaction: one disabled or removed while signed in loses everything at
    // once, whatever rights are still granted to him. Refused operations are in the trail.
    void requestsNeedAKnownEnabledUser_data()
    {
        // An empty change marks a user who was not valid to begin with. The refusal column holds
        // the beginning of the message, to which the name of the refused request is appended: "用户
        // ghost 不存在, 不能" with "查询用户" gives the complete text.
        QTest::addColumn<std::string>("user");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("disabled while signed in") << std::string("limited") << "disable" << QStringLiteral("用户 limited 已被停用, 不能");
        QTest::newRow("removed while signed in") << std::string("limited") << "remove" << QStringLiteral("用户 limited 不存在, 不能");
        QTest::newRow("unknown name") << std::string("ghost") << "" << QStringLiteral("用户 ghost 不存在, 不能");
        QTest::newRow("no name") << std::string() << "" << QStringLiteral("没有登录用户, 不能");
    }

    void requestsNeedAKnownEnabledUser()
    {
        QFETCH(std::string, user);
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        CTestDatabase db;
        std::set<int> rights = kAllRights;
        // The user gets the rights of both whitelists and 12536 too, so a refusal cannot be due to
        // a missing right and must come from the check of the user himself.
        rights.insert(12536);
        db.addUser(QStringLiteral("limited"), rights);
        {
            CDatabaseStore admin(db.path());
            admin.setSignedInUser("admin");
            QVERIFY(operate(admin, kNet, OPERATE_ADD, {testrec::network("old", "10.0.0.1", "1")}).isSuccess());
            QVERIFY(operate(admin, kModule, OPERATE_ADD, {testrec::module("old", "md5", {}, "", {}, {"u"})}).isSuccess());
        }
        CDatabaseStore store(db.path());
        store.setSignedInUser(user);
        if (!change.isEmpty()) {
            // Shows that the user was served before the change. Without it, a store that refused
            // him from the start would pass as well.
            QCOMPARE(int(records<CNetworkConnectWhite>(store, kNet).size()), 1); // signed in and working
            // The module whitelist read twice: the store keeps it, and reads only what changed.
            for (int i = 0; i < 2; ++i)
                QCOMPARE(int(records<CFrameWorkWhite>(store, kModule).size()), 1);
        }
        if (change == QLatin1String("disable"))
            QVERIFY(db.exec(QStringLiteral("UPDATE users SET status = 0 WHERE name = 'limited'")));
        else if (change == QLatin1String("remove"))
            QVERIFY(db.exec(QStringLiteral("DELETE FROM users WHERE name = 'limited'")));
        // Taken after the user was disabled or removed. It reads as admin, so it works even when
        // the user of the test's store no longer exists.
        const QString before = snapshot(db.path());

        const std::vector<std::pair<int, QString>> reads = {
            {DATA_TYPE_USER, QStringLiteral("查询用户")},
            {DATA_TYPE_ACCOUNT, QStringLiteral("查询账户")},
            {kNet, QStringLiteral("查询网络连接白名单")},
            {kModule, QStringLiteral("查询功能扩展模块白名单")},
            {DATA_TYPE_AUDIT_TRAIL, QStringLiteral("查询操作记录")},
            {DATA_TYPE_TRADE_STATS, QStringLiteral("查询交易统计")}};
        for (const auto& r : reads) {
            CItsmQueryDataReq req;
            req.m_nDataType = r.first;
            // Set on each request, though not each type needs it, so that a refusal cannot be put
            // down to an incomplete request.
            req.m_strParam = "grid_trading";
            req.m_strBeginDate = req.m_strEndDate = "20240506";
            std::vector<IDataPtr> data;
            const RKError err = store.query(req, data);
            // The complete message is compared, so a read that fails for another reason does not
            // pass for a refusal. For the module list this also shows that a cached copy is not
            // served to somebody who may no longer read.
            QCOMPARE(QString::fromStdString(err.errorMsg()), refusal + r.second);
            QVERIFY(data.empty());
        }

        const std::vector<std::tuple<int, int, IDataPtr, QString>> ops = {
            {kNet, OPERATE_ADD, testrec::network("new", "10.0.0.2", "2"), QStringLiteral("添加网络连接白名单")},
            {kNet, OPERATE_SAVE, testrec::network("old", "10.0.0.3", "3"), QStringLiteral("编辑网络连接白名单")},
            {kNet, OPERATE_DELETE, testrec::network("old", "", ""), QStringLiteral("删除网络连接白名单")},
            {kModule, OPERATE_FORCE_STOP, testrec::module("old", "md5", {}, "", {}, {}), QStringLiteral("强制停止功能扩展模块")}};
        for (const auto& o : ops) {
            // The records carry the current revision, so the user is the one thing left to refuse.
            // Had the force stop gone through, its empty blacklist would have removed "u" from the
            // stored one and the snapshot would differ.
            const RKError err = operate(store, std::get<0>(o), std::get<1>(o), {loadedAny(db.path(), std::get<0>(o), std::get<2>(o))});
            QCOMPARE(QString::fromStdString(err.errorMsg()), refusal + std::get<3>(o));
        }
        QCOMPARE(snapshot(db.path()), before);
        CDatabaseStore admin(db.path());
        admin.setSignedInUser("admin");
        const auto trail = records<CAuditEntry>(admin, DATA_TYPE_AUDIT_TRAIL);
        QVERIFY(trail.size() >= ops.size());
        for (size_t i = 0; i < ops.size(); ++i) {
            // The newest entry comes first, so the four refusals stand in reverse: the first
            // operation at index 3, the last at index 0. Older entries, such as those of the two
            // adds made during the setup, follow behind and do not disturb the count.
            const CAuditEntry& e = *trail[ops.size() - 1 - i];
            QVERIFY(e.m_bRefused);
            QCOMPARE(e.m_strUser, user);
            QCOMPARE(QString::fromStdString(e.m_strRefusal), refusal + std::get<3>(ops[i]));
        }

        // Enabled again: served again, from the next request on.
        if (change == QLatin1String("disable")) {
            QVERIFY(db.exec(QStringLiteral("UPDATE users SET status = 1 WHERE name = 'limited'")));
            QCOMPARE(int(records<CNetworkConnectWhite>(store, kNet).size()), 1);
            QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("new", "10.0.0.2", "2")}).isSuccess());
        }
    }

    // The rows come from StoreRightsCases.h. Each names an operation, the right it needs and the
    // message expected when that right is missing.
    void refusesWithoutTheRight_data() { storerights::addRows(); }

    void refusesWithoutTheRight()
    {
        QFETCH(int, dataType);
        QFETCH(int, op);
        QFETCH(int, right);
        QFETCH(QString, message);
        CTestDatabase db;
        // The user holds all the rights in the set but one, so the refusal shows that this right
        // in particular is required and that none of the others stands in for it.
        std::set<int> rights = kAllRights;
        rights.erase(right);
        db.addUser(QStringLiteral("limited"), rights);
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("old", "10.0.0.1", "1")}).isSuccess());
        QVERIFY(operate(store, kModule, OPERATE_ADD, {testrec::module("old", "md5")}).isSuccess());
        const QString before = snapshot(db.path());

        const std::string name = op == OPERATE_ADD ? "new" : "old";
        // An add uses a new name, the other operations the stored entry with its revision. The
        // module record differs from the stored one in its digest as well as its blacklist: a save
        // that changed only the blacklist would be allowed by 12534 and not be refused for the
        // lack of 12532.
        const IDataPtr rec = loadedAny(db.path(), dataType,
                                       dataType == kNet ? IDataPtr(testrec::network(name, "10.0.0.2", "2"))
                                                        : IDataPtr(testrec::module(name, "md5x", {}, "", {}, {"u"})));
        store.setSignedInUser("limited");
        const RKError refused = operate(store, dataType, op, {rec});
        QVERIFY(!refused.isSuccess());
        QCOMPARE(QString::fromStdString(refused.errorMsg()), message);
        QCOMPARE(snapshot(db.path()), before);

        // Rights are read per operation, so one granted meanwhile counts at once.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO user_rights(user_id, right_id) SELECT id, ? FROM users WHERE name = 'limited'"),
                        {right}));
        // The very same record is sent again. That its revision is still accepted shows once more
        // that the refused attempt left the entry alone.
        QVERIFY(operate(store, dataType, op, {rec}).isSuccess());
    }

    // A save that changes nothing but the blacklist is also allowed by run monitoring (12534);
    // any other change needs the edit right (12532).
    void blacklistOnlySaveAllowedByRunMonitoring_data()
    {
        // Digest, remark and users are what the save sends for module m, to be compared with the
        // stored "md5", "rem" and 1001, 1002. A row that differs in any of them changes more than
        // the blacklist.
        QTest::addColumn<QVector<int>>("rights");
        QTest::addColumn<std::string>("md5");
        QTest::addColumn<std::string>("remark");
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<bool>("secondChangesMore");
        QTest::addColumn<bool>("allowed");
        const QStringList users{"1001", "1002"};
        const QVector<int> monitor{12534};
        QTest::newRow("monitor, blacklist only") << monitor << std::string("md5") << std::string("rem") << users << false << true;
        QTest::newRow("monitor, remark too") << monitor << std::string("md5") << std::string("other") << users << false << false;
        QTest::newRow("monitor, digest too") << monitor << std::string("md5x") << std::string("rem") << users << false << false;
        QTest::newRow("monitor, users too") << monitor << std::string("md5") << std::string("rem") << QStringList{"1001"} << false << false;
        // The users are the same but in another order. Since the order is stored, this is a change
        // too and needs the edit right.
        QTest::newRow("monitor, users reordered") << monitor << std::string("md5") << std::string("rem") << QStringList{"1002", "1001"} << false << false;
        // The first record alone would be allowed. The second changes the digest of n, and as the
        // request is one operation it is refused as a whole.
        QTest::newRow("monitor, second record changes more") << monitor << std::string("md5") << std::string("rem") << users << true << false;
        QTest::newRow("neither right") << QVector<int>{12531, 12533} << std::string("md5") << std::string("rem") << users << false << false;
        QTest::newRow("edit, anything") << QVector<int>{12532} << std::string("md5x") << std::string("other") << QStringList{} << true << true;
    }

    void blacklistOnlySaveAllowedByRunMonitoring()
    {
        QFETCH(QVector<int>, rights);
        QFETCH(std::string, md5);
        QFETCH(std::string, remark);
        QFETCH(QStringList, users);
        QFETCH(bool, secondChangesMore);
        QFETCH(bool, allowed);
        CTestDatabase db;
        db.addUser(QStringLiteral("keeper"), std::set<int>(rights.begin(), rights.end()));
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        for (const char* name : {"m", "n"})
            QVERIFY(operate(store, kModule, OPERATE_ADD, {testrec::module(name, "md5", {"1001", "1002"}, "rem", {}, {"a"})})
                        .isSuccess());
        const QString before = snapshot(db.path());

        std::vector<std::string> ids;
        for (const QString& u : users)
            ids.push_back(u.toStdString());
        // The two records change blacklists in opposite directions: m goes from a to a and b,
        // while n is emptied. Run monitoring therefore allows barring a user as well as letting
        // one in again.
        const IDataPtr first = loaded(db.path(), kModule, testrec::module("m", md5, ids, remark, {}, {"a", "b"}));
        const IDataPtr second =
            loaded(db.path(), kModule, testrec::module("n", secondChangesMore ? "md5y" : "md5", {"1001", "1002"}, "rem", {}, {}));
        store.setSignedInUser("keeper");
        const RKError err = operate(store, kModule, OPERATE_SAVE, {first, second});
        QCOMPARE(err.isSuccess(), allowed);
        if (!allowed) {
            // The message names the edit right even for a user who has run monitoring, since the
            // save went beyond what the latter covers. m stays as it was although its record came
            // first.
            QCOMPARE(QString::fromStdString(err.errorMsg()), QStringLiteral("用户 keeper 没有编辑功能扩展模块白名单的权限"));
            QCOMPARE(snapshot(db.path()), before);
            return;
        }
        QCOMPARE(find<CFrameWorkWhite>(store, kModule, "m")->m_vecBlackList, (std::vector<std::string>{"a", "b"}));
        QVERIFY(find<CFrameWorkWhite>(store, kModule, "n")->m_vecBlackList.empty());
    }

    void refusesWhatCannotBeDone_data()
    {
        // Operations are given by number here: 0 is a save, 2 an add, 3 a delete and 7 a force
        // stop, as the row names show.
        QTest::addColumn<std::string>("user");
        QTest::addColumn<int>("dataType");
        QTest::addColumn<int>("op");
        QTest::addColumn<std::vector<IDataPtr>>("data");
        QTest::addColumn<QString>("message");
        // Each helper builds a request of one record whose other fields are filled in, so that the
        // name, the type or the operation is what the store objects to.
        auto net = [](const std::string& n) { return std::vector<IDataPtr>{testrec::network(n, "10.0.0.3", "3")}; };
        auto mod = [](const std::string& n) { return std::vector<IDataPtr>{testrec::module(n, "md5")}; };
        QTest::newRow("add of an existing endpoint") << std::string("admin") << kNet << 2 << net("old") << QStringLiteral("网络连接 \"old\" 已存在");
        QTest::newRow("add of an existing module") << std::string("admin") << kModule << 2 << mod("old") << QStringLiteral("功能扩展模块 \"old\" 已存在");
        QTest::newRow("save of a missing endpoint") << std::string("admin") << kNet << 0 << net("nope") << QStringLiteral("网络连接 \"nope\" 不存在");
        QTest::newRow("delete of a missing endpoint") << std::string("admin") << kNet << 3 << net("nope") << QStringLiteral("网络连接 \"nope\" 不存在");
        QTest::newRow("save of a missing module") << std::string("admin") << kModule << 0 << mod("nope") << QStringLiteral("功能扩展模块 \"nope\" 不存在");
        QTest::newRow("delete of a missing module") << std::string("admin") << kModule << 3 << mod("nope") << QStringLiteral("功能扩展模块 \"nope\" 不存在");
        QTest::newRow("force stop of a missing module") << std::string("admin") << kModule << 7 << mod("nope") << QStringLiteral("功能扩展模块 \"nope\" 不存在");
        QTest::newRow("endpoint without a name") << std::string("admin") << kNet << 2 << net("") << QStringLiteral("网络连接名称不能为空");
        QTest::newRow("module without a name") << std::string("admin") << kModule << 0 << mod("") << QStringLiteral("功能扩展模块名称不能为空");
        QTest::newRow("module record as endpoint") << std::string("admin") << kNet << 2 << mod("x") << QStringLiteral("请求中的记录不是网络连接白名单记录");
        // An empty request is refused instead of counting as done, so a caller that lost its
        // selection is told so.
        QTest::newRow("no record") << std::string("admin") << kModule << 3 << std::vector<IDataPtr>() << QStringLiteral("请求中没有功能扩展模块记录");
        QTest::newRow("force stop of an endpoint") << std::string("admin") << kNet << 7 << net("old") << QStringLiteral("数据类型 12407 不支持操作 7");
        QTest::newRow("unserved data type") << std::string("admin") << int(DATA_TYPE_DEAL) << 2 << net("x") << QStringLiteral("不支持的数据类型 544");
        QTest::newRow("nobody signed in") << std::string() << kNet << 2 << net("new") << QStringLiteral("没有登录用户, 不能添加网络连接白名单");
        QTest::newRow("user unknown here") << std::string("ghost") << kNet << 3 << net("old") << QStringLiteral("用户 ghost 不存在, 不能删除网络连接白名单");
    }

    void refusesWhatCannotBeDone()
    {
        QFETCH(std::string, user);
        QFETCH(int, dataType);
        QFETCH(int, op);
        QFETCH(std::vector<IDataPtr>, data);
        QFETCH(QString, message);
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("old", "10.0.0.1", "1")}).isSuccess());
        QVERIFY(operate(store, kModule, OPERATE_ADD, {testrec::module("old", "md5", {}, "", {}, {"u"})}).isSuccess());
        const QString before = snapshot(db.path());

        // The user is set after the setup, which needs admin. Loading the records below still
        // works for an unknown user, because it goes through a store of its own.
        store.setSignedInUser(user);
        // As loaded: each refusal is for its own reason, not for a revision it lacks.
        for (IDataPtr& d : data)
            d = loadedAny(db.path(), dataType, d);
        const RKError err = operate(store, dataType, op, data);
        QVERIFY(!err.isSuccess());
        QCOMPARE(QString::fromStdString(err.errorMsg()), message);
        QCOMPARE(snapshot(db.path()), before);
    }

    void operationIsDoneWholeOrNotAtAll_data()
    {
        // In each row the first record could be carried out on its own and the second cannot. The
        // two called "twin" clash with each other and not with a stored entry, so the first of
        // them must already be visible within the operation.
        QTest::addColumn<int>("dataType");
        QTest::addColumn<int>("op");
        QTest::addColumn<std::vector<IDataPtr>>("data");
        QTest::newRow("second add is a duplicate")
            << kNet << 2 << std::vector<IDataPtr>{testrec::network("fresh", "10.0.0.5", "5"), testrec::network("old", "1", "1")};
        QTest::newRow("same name twice in one add")
            << kModule << 2 << std::vector<IDataPtr>{testrec::module("twin", "a"), testrec::module("twin", "b")};
        QTest::newRow("second save names nothing")
            << kNet << 0 << std::vector<IDataPtr>{testrec::network("old", "10.9.9.9", "9", {"7"}, "changed"), testrec::network("nope", "", "")};
        QTest::newRow("second delete names nothing")
            << kModule << 3 << std::vector<IDataPtr>{testrec::module("old", ""), testrec::module("nope", "")};
        QTest::newRow("second force stop names nothing")
            << kModule << 7 << std::vector<IDataPtr>{testrec::module("old", "", {}, "", {}, {"zhangsan"}), testrec::module("nope", "")};
    }

    void operationIsDoneWholeOrNotAtAll()
    {
        QFETCH(int, dataType);
        QFETCH(int, op);
        QFETCH(std::vector<IDataPtr>, data);
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("old", "10.0.0.1", "1")}).isSuccess());
        QVERIFY(operate(store, kModule, OPERATE_ADD, {testrec::module("old", "md5", {"1001"}, "", {}, {"u"})}).isSuccess());
        // The force stop row bars zhangsan, so its first record would end this run. As snapshot
        // lists runs too, it shows that a run ended before the failure is back afterwards.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO module_runs(module_id, run_key, started) "
                                       "SELECT id, 'zhangsan:10.0.0.8:1', 't' FROM module_white WHERE name = 'old'")));
        const QString before = snapshot(db.path());

        for (IDataPtr& d : data)
            d = loadedAny(db.path(), dataType, d);
        // Only the failure as such is checked. The reason differs from row to row, and the texts
        // are covered by refusesWhatCannotBeDone.
        QVERIFY(!operate(store, dataType, op, data).isSuccess());
        QCOMPARE(snapshot(db.path()), before);
    }

    void awkwardTextsRoundTrip_data()
    {
        // Texts that break when a value is pasted into SQL, used as a pattern, taken for a
        // placeholder such as %1, or cut at a separator.
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << QStringLiteral("O'Neil \"the\" `tick` ''");
        QTest::newRow("percent and underscore") << QStringLiteral("100% _x_ %% %s %1");
        QTest::newRow("backslashes") << QStringLiteral("C:\\data\\new\\t \\\\ \\'");
        QTest::newRow("sql") << QStringLiteral("x'); DROP TABLE network_white; --");
        QTest::newRow("cjk and emoji") << QStringLiteral("上证行情 🚀 ✓ 𠀀 ﾃｽﾄ");
        QTest::newRow("control characters") << QStringLiteral("line1\nline2\ttab\r");
        QTest::newRow("colons") << QStringLiteral("a:b::c");
        // Each repeat takes 14 bytes in UTF-8: nine for the three Chinese characters, four for the
        // emoji and one for x. With 40000 repeats that is 560000 bytes for one field.
        QTest::newRow("very long") << QStringLiteral("长文本🚀x").repeated(40000);
    }

    void awkwardTextsRoundTrip()
    {
        QFETCH(QString, text);
        const std::string t = text.toStdString();
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");

        // The same text goes into the name, address, port, remark and a user id at once, so the
        // check covers each of these columns.
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network(t, t, t, {t, "1"}, t)}).isSuccess());
        // A neighbour whose name begins with the text. A lookup by prefix or pattern would mix the
        // two up; it has to survive the delete at the end.
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network(t + "2", "a", "1")}).isSuccess());
        auto net = find<CNetworkConnectWhite>(store, kNet, t);
        QVERIFY(net);
        // Compared inside QVERIFY, so a mismatch in the very long row prints the expression
        // instead of both texts.
        QVERIFY(net->m_strAddress == t && net->m_strPort == t && net->m_strRemark == t);
        QVERIFY(net->m_vecUserIds == (std::vector<std::string>{t, "1"}));
        QVERIFY(operate(store, kNet, OPERATE_SAVE, {loaded(db.path(), kNet, testrec::network(t, "b", "2", {}, t + t))}).isSuccess());
        QVERIFY(find<CNetworkConnectWhite>(store, kNet, t)->m_strRemark == t + t);

        QVERIFY(operate(store, kModule, OPERATE_ADD, {testrec::module(t, t, {t}, t, {}, {t, "x"})}).isSuccess());
        auto mod = find<CFrameWorkWhite>(store, kModule, t);
        QVERIFY(mod);
        QVERIFY(mod->m_strMd5 == t && mod->m_strRemark == t && mod->m_vecUserIds == std::vector<std::string>{t});
        QVERIFY(mod->m_vecBlackList == (std::vector<std::string>{t, "x"}));
        // The blacklist was {t, "x"} and becomes {t}: a force stop replaces the stored list and
        // does not add to it, so "x" is let in again.
        QVERIFY(operate(store, kModule, OPERATE_FORCE_STOP, {loaded(db.path(), kModule, testrec::module(t, "", {}, "", {}, {t}))})
                    .isSuccess());
        QVERIFY(find<CFrameWorkWhite>(store, kModule, t)->m_vecBlackList == std::vector<std::string>{t});

        QVERIFY(operate(store, kNet, OPERATE_DELETE, {loaded(db.path(), kNet, testrec::network(t, "", ""))}).isSuccess());
        QVERIFY(operate(store, kModule, OPERATE_DELETE, {loaded(db.path(), kModule, testrec::module(t, ""))}).isSuccess());
        QVERIFY(!find<CNetworkConnectWhite>(store, kNet, t));
        QVERIFY(find<CNetworkConnectWhite>(store, kNet, t + "2"));
        QVERIFY(records<CFrameWorkWhite>(store, kModule).empty());
    }

    // The list reads take a row's values straight from the engine: every text comes out as the
    // driver gives it, what the driver changes on its way included.
    void rowsReadAsTheDriverGivesThem_data()
    {
        // The expression becomes part of the statement and is not bound as a value, since the
        // engine itself has to produce the bytes and types in question.
        QTest::addColumn<QString>("value"); // an SQL expression
        QTest::addColumn<QString>("engine"); // where the expression works; empty: on both
        const QString sqlite = QStringLiteral("sqlite"), postgresql = QStringLiteral("postgresql");
        QTest::newRow("ascii") << "'bench_endpoint_1'" << QString();
        QTest::newRow("cjk and emoji") << QStringLiteral("'上证行情 🚀 𠀀'") << QString();
        QTest::newRow("byte order mark first") << QStringLiteral("'\uFEFFa\uFEFF'") << QString();
        QTest::newRow("empty") << "''" << QString();
        QTest::newRow("null") << "NULL" << QString();
        QTest::newRow("a number") << "443" << sqlite;
        QTest::newRow("embedded nul") << "'a' || char(0) || 'b'" << sqlite;
        QTest::newRow("noncharacters U+FFFE, U+FFFF") << "CAST(x'61efbfbe62efbfbf' AS TEXT)" << sqlite;
        // chr takes the code point in decimal: 65534 is U+FFFE and 65535 is U+FFFF. The following
        // row does the same with 64976, U+FDD0, and 1114111, U+10FFFF. The SQLite rows build their
        // text from raw bytes instead, which that engine accepts without checking the encoding.
        QTest::newRow("noncharacters U+FFFE, U+FFFF, on the server") << "'a' || chr(65534) || 'b' || chr(65535)" << postgresql;
        QTest::newRow("noncharacters U+FDD0, U+10FFFF") << "'a' || chr(64976) || chr(1114111)" << postgresql;
        QTest::newRow("bytes that are no UTF-8") << "CAST(x'41ff42c3' AS TEXT)" << sqlite;
        QTest::newRow("overlong") << "CAST(x'c0af41' AS TEXT)" << sqlite;
        QTest::newRow("encoded surrogate") << "CAST(x'eda080eda0bd' AS TEXT)" << sqlite;
        QTest::newRow("beyond U+10FFFF") << "CAST(x'f4908080' AS TEXT)" << sqlite;
        QTest::newRow("cut short") << "CAST(x'41e4b8' AS TEXT)" << sqlite;
    }

    void rowsReadAsTheDriverGivesThem()
    {
        QFETCH(QString, value);
        QFETCH(QString, engine);
        CTestDatabase db;
        const QString here = db.backend() == CTestDatabase::Sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgresql");
        if (!engine.isEmpty() && engine != here)
            QSKIP("an expression of the other engine");
        CSqlConnection conn(db.path());
        const CStoreSql sql(conn.db(), db.dialect(), 1000);
        // The value under test is in the first row and a plain text in the second, and ordering by
        // the number fixes which comes first. The second row shows that the reader is still in
        // step after an unusual value.
        const QString select = QStringLiteral("SELECT 7 AS n, %1 AS t UNION ALL SELECT 8, 'second' ORDER BY 1").arg(value);
        // The expected text is what the Qt driver returns, converted by the store's own
        // assignText. finish ends this query before the reader runs the same statement on the same
        // connection.
        QSqlQuery driver(conn.db());
        QVERIFY(driver.exec(select) && driver.next());
        std::string expected;
        storesql::assignText(expected, driver.value(1));
        driver.finish();

        CRowReader rows(sql, select);
        QVERIFY(rows.error().isSuccess());
        QVERIFY(rows.next());
        QCOMPARE(rows.integer(0), qint64(7));
        // Filled beforehand, so that a reader which left the string alone on a NULL or an empty
        // value would be caught.
        std::string text = "left over";
        rows.text(1, text);
        // Compared as hexadecimal digits, which makes a NUL inside the text or bytes that are no
        // valid UTF-8 visible in the output of a failure.
        QCOMPARE(QByteArray::fromStdString(text).toHex(), QByteArray::fromStdString(expected).toHex());
        QVERIFY(rows.next());
        rows.text(1, text);
        QCOMPARE(text, std::string("second"));
        // next returns false at the end of the rows and also when the statement fails, so error
        // has to be asked afterwards to tell the two apart.
        QVERIFY(!rows.next());
        QVERIFY(rows.error().isSuccess());
    }

    // A statement that fails is reported in the store's words, as through the driver.
    void rowReadFailureIsNamedAsTheDriverNamesIt()
    {
        CTestDatabase db;
        CSqlConnection conn(db.path());
        const CStoreSql sql(conn.db(), db.dialect(), 1000);
        const QString select = QStringLiteral("SELECT id FROM no_such_table");
        QSqlQuery driver(conn.db());
        QVERIFY(!driver.exec(select));
        // Built from the driver's error for the same statement on the same connection, so the two
        // texts can differ only if the reader reports the failure in another way.
        const QString expected = QString::fromStdString(sql.error(driver.lastError()).errorMsg());
        CRowReader rows(sql, select);
        QVERIFY(!rows.next());
        QVERIFY(!rows.error().isSuccess());
        QCOMPARE(QString::fromStdString(rows.error().errorMsg()), expected);
    }

    // A statement of a whitelist read that fails inside the read's transaction fails the read:
    // no list, least of all an empty one.
    void listReadFailureIsReported_data()
    {
        // One row for each table a whitelist read touches, the side tables included. With a side
        // table missing, entries shown without their users or blacklist would look valid.
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QString>("table");
        QTest::newRow("network entries") << kNet << "network_white";
        QTest::newRow("network users") << kNet << "network_white_users";
        QTest::newRow("modules") << kModule << "module_white";
        QTest::newRow("module users") << kModule << "module_white_users";
        QTest::newRow("module blacklist") << kModule << "module_blacklist";
        QTest::newRow("module runs") << kModule << "module_runs";
    }

    void listReadFailureIsReported()
    {
        QFETCH(int, dataType);
        QFETCH(QString, table);
        CTestDatabase db;
        {
            CDatabaseStore store(db.path());
            store.setSignedInUser("admin");
            // Both lists hold an entry with users and the module has a blacklist, so an empty or
            // partial result would be wrong and not just a picture of an empty database. This
            // store is gone before the table is renamed.
            QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("n", "10.0.0.1", "1", {"1001"})}).isSuccess());
            QVERIFY(operate(store, kModule, OPERATE_ADD, {testrec::module("m", "md5", {"1001"}, "", {}, {"lisi"})}).isSuccess());
        }
        // The temporary connection lives until the end of the full expression, so the query can
        // use it and it is closed again before the new store opens. That store has nothing cached
        // and must read the tables.
        QVERIFY(QSqlQuery(CSqlConnection(db.path()).db()).exec(QStringLiteral("ALTER TABLE %1 RENAME TO gone").arg(table)));
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        CItsmQueryDataReq req;
        req.m_nDataType = dataType;
        std::vector<IDataPtr> data;
        const RKError err = store.query(req, data);
        QVERIFY(!err.isSuccess());
        QVERIFY(data.empty());
    }

    void lockedDatabaseIsWaitedForThenRefused()
    {
        CTestDatabase db;
        // The store waits 300 ms for a lock, which is the 0.3 seconds named in the message below.
        // Changing one means changing the other.
        CDatabaseStore store(db.path(), 300);
        store.setSignedInUser("admin");
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("old", "10.0.0.1", "1")}).isSuccess());

        CSqlConnection writer(db.path());
        QSqlQuery q(writer.db());
        // Another client inside an operation.
        QVERIFY(q.exec(db.dialect().beginWrite()));
        // On an engine where beginWrite already takes the lock, lockForWrite is empty and nothing
        // more is executed. Otherwise it has to run inside the transaction just begun.
        QVERIFY(db.dialect().lockForWrite().isEmpty() || q.exec(db.dialect().lockForWrite()));
        // Touches a table the store's add does not write to. The add is refused all the same, so
        // write operations exclude each other as a whole and not table by table.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM accounts")));
        const RKError err = operate(store, kNet, OPERATE_ADD, {testrec::network("new", "10.0.0.2", "2")});
        QVERIFY(!err.isSuccess());
        QCOMPARE(QString::fromStdString(err.errorMsg()), QStringLiteral("数据库正被其他连接占用, 等待 0.3 秒后仍未释放, 请稍后重试"));
        // Readers are not held up by the writer.
        QCOMPARE(int(records<CNetworkConnectWhite>(store, kNet).size()), 1);

        // With the lock released, the same store completes the same add. The earlier timeout has
        // not left its connection in a broken state.
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("new", "10.0.0.2", "2")}).isSuccess());
    }

    // A failing file is named for what it is, in the administrator's language, without the
    // driver's own words appended.
    void storeFaultsAreNamed_data()
    {
        // The first column selects how the file is damaged, the second is the complete message, so
        // any driver text appended to it would fail the comparison.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("read-only file") << "read-only" << QStringLiteral("数据库错误: 数据库只读, 修改无法保存");
        QTest::newRow("file replaced by an empty one")
            << "replaced" << QStringLiteral("数据库错误: 数据库中没有本程序的数据 (文件可能已被删除或替换)");
    }

    void storeFaultsAreNamed()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // Fixed to SQLite whatever the default engine is, as both faults concern a database file.
        CTestDatabase db(true, CTestDatabase::Sqlite);
        if (fault == QLatin1String("replaced")) {
            // SQLite creates a missing file when it is opened, so after the removal an empty
            // database without any tables stands at the path.
            QVERIFY(QFile::remove(db.path()));
            QVERIFY(CSqlConnection(db.path()).isOpen()); // a new, empty file
        } else if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), db.path()}) != 0) {
            // chattr +i makes the file immutable, which holds even for root, where permission bits
            // would not. It needs privileges and a suitable file system, so the row is skipped
            // when the command fails.
            QSKIP("no way to make the file read-only here");
        }
        RKError err;
        {
            CDatabaseStore store(db.path());
            store.setSignedInUser("admin");
            err = operate(store, kNet, OPERATE_ADD, {testrec::network("n", "10.0.0.1", "1")});
        }
        // The attribute is taken off before the checks. A failing check leaves the function at
        // once and would leave behind a file that cannot be deleted.
        if (fault == QLatin1String("read-only"))
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), db.path()});
        QVERIFY(!err.isSuccess());
        QCOMPARE(QString::fromStdString(err.errorMsg()), message);
    }

    void olderDatabaseIsUpgradedKeepingItsRows_data()
    {
        // One row for each schema version below the current one, so raising kVersion adds its
        // predecessor to the test without a change here.
        QTest::addColumn<int>("version");
        for (int v = 1; v < CStoreSchema::kVersion; ++v)
            QTest::addRow("version %d", v) << v;
    }

    // Every upgrade step runs on this backend and keeps what the older program stored.
    void olderDatabaseIsUpgradedKeepingItsRows()
    {
        QFETCH(int, version);
        CTestDatabase db(version, CTestDatabase::defaultBackend());
        QVERIFY(db.isValid());
        QCOMPARE(db.value(db.dialect().readSchemaVersion()).toInt(), version);
        // The rows go in as SQL, because the store works on the current schema and this database
        // still has an older one. The two rights given to admin are enough for the add and the
        // saves of endpoints below.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO users(name, real_name, kind, status) VALUES('admin', 'a', 91, 1)")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO user_rights(user_id, right_id) SELECT id, 10672 FROM users")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO user_rights(user_id, right_id) SELECT id, 10674 FROM users")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO network_white(name, address, port, remark) VALUES('old', '10.0.0.1', '1', 'r')")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO network_white_users(entry_id, pos, user_id) SELECT id, 0, '1001' FROM network_white")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO module_white(name, md5, remark) VALUES('m', 'md5', '')")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO module_runs(module_id, run_key, started) SELECT id, 'zhangsan:10.0.0.8:1', 't' "
                                       "FROM module_white")));

        // A revision a copy read before may carry: 0 up to version 4, where every entry started at 0.
        // From version 5 on revisions come from the counter, which rows written here bypass.
        const bool ownRevisions = version < 5;
        // The highest revision an older copy could hold: 3 for version 4, where the statement
        // below sets it, and 0 before that. For version 5 and later the value is not used, since
        // ownRevisions is then false.
        const int readBefore = version >= 4 ? 3 : 0;
        if (version == 4)
            QVERIFY(db.exec(QStringLiteral("UPDATE network_white SET revision = 3")));

        QString error;
        // The upgrade has to run before a store is opened on the database. MustExist goes with a
        // database that is already there, and the error text is shown if a step fails.
        QVERIFY2(CStoreSchema::prepare(db.path(), CStoreSchema::MustExist, &error), qPrintable(error));
        QCOMPARE(db.value(db.dialect().readSchemaVersion()).toInt(), int(CStoreSchema::kVersion));
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        const QString before = snapshot(db.path());
        // The expected text follows snapshot's format: remark "r" is directly followed by user
        // 1001, and the module's empty remark by its run. A row lost or altered by any upgrade
        // step changes it.
        QCOMPARE(before, QStringLiteral("old,10.0.0.1,1,r1001\nm,md5,zhangsan:10.0.0.8:1=t;"));
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("new", "10.0.0.2", "2")}).isSuccess());
        QCOMPARE(int(records<CNetworkConnectWhite>(store, kNet).size()), 2);

        // Every entry has a revision of the counter now: none an older program gave out, none twice.
        std::set<int> revisions;
        // Two endpoints and one module go into one set, where equal revisions would collapse. A
        // size of three therefore means that no two entries share a revision, even across the two
        // lists.
        for (const auto& e : records<CNetworkConnectWhite>(store, kNet))
            revisions.insert(e->m_nRevision);
        for (const auto& m : records<CFrameWorkWhite>(store, kModule))
            revisions.insert(m->m_nRevision);
        auto stale = testrec::network("old", "10.0.0.9", "9");
        if (ownRevisions) {
            QCOMPARE(int(revisions.size()), 3);
            // The smallest revision must lie above anything handed out before the upgrade: above 0
            // for versions 1 to 3, above 3 for version 4. A copy loaded before the upgrade can
            // then not match an entry by chance.
            QVERIFY(*revisions.begin() > readBefore);
            stale->m_nRevision = readBefore;
            QCOMPARE(QString::fromStdString(operate(store, kNet, OPERATE_SAVE, {stale}).errorMsg()),
                     QStringLiteral("该记录已被他人修改, 请刷新后重试"));
        }
        // The same edit succeeds once it carries the current revision. This part runs for each
        // version, also for those where the checks above are skipped.
        QVERIFY(operate(store, kNet, OPERATE_SAVE, {loaded(db.path(), kNet, stale)}).isSuccess());

        // The trail's guards came with it.
        const qint64 last = db.value(QStringLiteral("SELECT max(id) FROM audit_trail")).toLongLong();
        // The pattern matches any warning. The failed statement is expected to print one, and Qt
        // Test reports a failure if it does not arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        // Aims at the id of the newest entry. SQLite gets REPLACE, which would delete the existing
        // row and put the forged one in its place; PostgreSQL has no such statement and gets a
        // plain insert with an id already in use.
        QVERIFY(!db.exec(QStringLiteral("%1 INTO audit_trail(id, at, user_name, client, data_type, operation, entry_name, "
                                        "before_fields, after_fields, refused, refusal) "
                                        "VALUES(?, 'x', 'forged', 'x', 0, 0, 'x', '{}', '{}', 0, '')")
                             .arg(db.backend() == CTestDatabase::Sqlite ? QStringLiteral("REPLACE") : QStringLiteral("INSERT")),
                         {last}));
        QCOMPARE(db.value(QStringLiteral("SELECT user_name FROM audit_trail WHERE id = ?"), {last}).toString(), QStringLiteral("admin"));
    }

    void servesTheCentreAndNamedClientsOnTheirWorkers()
    {
        // Two databases, so that a request sent to the wrong store turns up in the wrong list
        // instead of going unnoticed.
        CTestDatabase main, branch;
        boost::shared_ptr<CDatabaseStore> mainStore(new CDatabaseStore(main.path()));
        boost::shared_ptr<CDatabaseStore> branchStore(new CDatabaseStore(branch.path()));
        mainStore->setSignedInUser("admin");
        branchStore->setSignedInUser("admin");
        centre()->installStore(std::string(), mainStore);
        centre()->installStore("branch", branchStore);

        // The request is allocated on the heap and shared, because an asynchronous call may still
        // need it after the statement that started it is over.
        auto add = [](const std::string& name) {
            boost::shared_ptr<COperateDataReq> req(new COperateDataReq());
            req->m_nDataType = kNet;
            req->m_nOperateType = OPERATE_ADD;
            req->m_vecDatas = {testrec::network(name, "10.0.0.1", "1")};
            return req;
        };
        // Each callback writes its own element and the vector is not resized in between, so the
        // two do not get in each other's way. They refer to this local variable, so waitIdle has
        // to come before the results are read and before the function ends.
        std::vector<RKError> results(2);
        centre()->operateData_async(add("at centre"), [&](const RKError& e, bson::BSONObj) { results[0] = e; });
        centre()->getClientByName("branch")->operateData_async(add("at branch"),
                                                               [&](const RKError& e, bson::BSONObj) { results[1] = e; });
        centre()->waitIdle();
        QVERIFY2(results[0].isSuccess(), results[0].errorMsg().c_str());
        QVERIFY2(results[1].isSuccess(), results[1].errorMsg().c_str());

        boost::shared_ptr<CItsmQueryDataReq> req(new CItsmQueryDataReq());
        req->m_nDataType = kNet;
        RKError err;
        std::vector<IDataPtr> recs;
        centre()->queryData(req, err, recs);
        QVERIFY(err.isSuccess());
        QCOMPARE(int(recs.size()), 1);
        QCOMPARE(recs[0]->getKey(), std::string("at centre"));
        // recs still holds the centre's record at this point. The size of one shows that a query
        // replaces the content of the vector and does not append to it.
        centre()->getClientByName("branch")->queryData(req, err, recs);
        QCOMPARE(int(recs.size()), 1);
        QCOMPARE(recs[0]->getKey(), std::string("at branch"));

        // An unknown type has to be reported and must also clear recs, which still holds the
        // branch's record from the call before.
        req->m_nDataType = 4242;
        centre()->queryData(req, err, recs);
        QVERIFY(!err.isSuccess());
        QCOMPARE(QString::fromStdString(err.errorMsg()), QStringLiteral("不支持的数据类型 4242"));
        QVERIFY(recs.empty());
    }
    // Every operation performed or refused leaves one entry, newest first, with who, where,
    // what, the fields before and after and the refusal; nobody can change the trail.
    void trailRecordsPerformedAndRefusedOperations()
    {
        CTestDatabase db;
        std::set<int> rights = kAllRights;
        // The right whose absence makes the delete by "limited" fail further down; the other
        // rights stay.
        rights.erase(10676);
        db.addUser(QStringLiteral("limited"), rights);
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        // This name is stored with each entry of the trail and read back below as the place the
        // operation came from.
        store.setClientName("desk-7");

        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("a", "10.0.0.1", "443")}).isSuccess());
        QVERIFY(operate(store, kNet, OPERATE_SAVE, {loaded(db.path(), kNet, testrec::network("a", "10.0.0.1", "8443", {"1001"}, "r2"))})
                    .isSuccess());
        // The name is taken, so this add is refused. Its address differs from the stored one,
        // which later lets the trail entry show what is stored and what was asked for as two
        // different things.
        const RKError exists = operate(store, kNet, OPERATE_ADD, {testrec::network("a", "10.0.0.9", "1")});
        QVERIFY(!exists.isSuccess());
        store.setSignedInUser("limited");
        const RKError noRight = operate(store, kNet, OPERATE_DELETE, {loaded(db.path(), kNet, testrec::network("a", "", ""))});
        QVERIFY(!noRight.isSuccess());
        store.setSignedInUser("admin");
        QVERIFY(operate(store, kNet, OPERATE_DELETE, {loaded(db.path(), kNet, testrec::network("a", "", ""))}).isSuccess());
        // The trail is not served for operations at all, so even admin is refused, with the
        // message for an unsupported type. The attempt itself is recorded.
        const RKError readOnly = operate(store, DATA_TYPE_AUDIT_TRAIL, OPERATE_DELETE, {IDataPtr(new CAuditEntry())});
        QCOMPARE(QString::fromStdString(readOnly.errorMsg()), QStringLiteral("不支持的数据类型 %1").arg(DATA_TYPE_AUDIT_TRAIL));

        const auto trail = records<CAuditEntry>(store, DATA_TYPE_AUDIT_TRAIL);
        // Six operations were sent: add, save, refused add, refused delete, delete, and the
        // refused one on the trail. Newest first, they stand at indexes 5 down to 0, which is how
        // they are picked out below.
        QCOMPARE(int(trail.size()), 6);
        // Reads one field from a JSON text. A missing key, or a text that is no JSON object, gives
        // an invalid value that turns into an empty string, so the comparisons fail and nothing
        // crashes.
        auto field = [](const std::string& json, const char* key) {
            return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().value(QLatin1String(key)).toVariant();
        };
        for (size_t i = 0; i + 1 < trail.size(); ++i) {
            // Ids must fall strictly, while times may be equal, as two operations can finish
            // within the same millisecond.
            QVERIFY(trail[i]->m_nId > trail[i + 1]->m_nId);
            QVERIFY(trail[i]->m_strTime >= trail[i + 1]->m_strTime);
        }
        const CAuditEntry& added = *trail[5];
        QCOMPARE(added.m_strUser, std::string("admin"));
        QCOMPARE(added.m_strClient, std::string("desk-7"));
        QCOMPARE(added.m_nDataType, kNet);
        QCOMPARE(added.m_nOperation, int(OPERATE_ADD));
        QCOMPARE(QString::fromStdString(added.m_strOperationName), QStringLiteral("添加网络连接白名单"));
        QCOMPARE(added.m_strEntryName, std::string("a"));
        // Nothing was stored under the name before the add, and an empty object stands for that.
        // The entry of the successful delete has the same on its other side.
        QCOMPARE(added.m_strBefore, std::string("{}"));
        QCOMPARE(field(added.m_strAfter, "port").toString(), QStringLiteral("443"));
        QVERIFY(!added.m_bRefused);
        QVERIFY(QDateTime::fromString(QString::fromStdString(added.m_strTime), Qt::ISODateWithMs).isValid());

        const CAuditEntry& saved = *trail[4];
        QCOMPARE(field(saved.m_strBefore, "port").toString(), QStringLiteral("443"));
        QCOMPARE(field(saved.m_strAfter, "port").toString(), QStringLiteral("8443"));
        QCOMPARE(field(saved.m_strAfter, "userIds").toStringList(), QStringList{"1001"});

        const CAuditEntry& refusedAdd = *trail[3];
        QVERIFY(refusedAdd.m_bRefused);
        QCOMPARE(refusedAdd.m_strRefusal, exists.errorMsg());
        QCOMPARE(field(refusedAdd.m_strBefore, "port").toString(), QStringLiteral("8443")); // what is stored
        QCOMPARE(field(refusedAdd.m_strAfter, "address").toString(), QStringLiteral("10.0.0.9")); // what was asked

        const CAuditEntry& refusedDelete = *trail[2];
        QCOMPARE(refusedDelete.m_strUser, std::string("limited"));
        QVERIFY(refusedDelete.m_bRefused);
        QCOMPARE(refusedDelete.m_strRefusal, noRight.errorMsg());

        const CAuditEntry& deleted = *trail[1];
        QVERIFY(!deleted.m_bRefused);
        // The record sent for the delete had no remark, so "r2" can only come from the database:
        // the fields before an operation are those that were stored, not those of the request.
        QCOMPARE(field(deleted.m_strBefore, "remark").toString(), QStringLiteral("r2"));
        QCOMPARE(deleted.m_strAfter, std::string("{}"));

        const CAuditEntry& notServed = *trail[0];
        QVERIFY(notServed.m_bRefused);
        QCOMPARE(notServed.m_nDataType, int(DATA_TYPE_AUDIT_TRAIL));
        QCOMPARE(notServed.m_strRefusal, readOnly.errorMsg());

        // Not even SQL of its own changes the trail.
        const QRegularExpression guard(QStringLiteral("audit_trail: rows are only ever added"));
        // Registered twice because each call covers one message, and the update and the delete
        // below are each expected to print one. The pattern holds the guard's own words, so a
        // statement failing for another reason does not pass.
        QTest::ignoreMessage(QtWarningMsg, guard);
        QTest::ignoreMessage(QtWarningMsg, guard);
        QVERIFY(!db.exec(QStringLiteral("UPDATE audit_trail SET user_name = 'x'")));
        QVERIFY(!db.exec(QStringLiteral("DELETE FROM audit_trail")));
        QCOMPARE(int(records<CAuditEntry>(store, DATA_TYPE_AUDIT_TRAIL).size()), 6);
    }

    // An insert must not rewrite the trail either: SQLite's REPLACE deletes the row it replaces
    // without firing the delete guard, and an upsert turns the insert into an update.
    void trailRefusesReplacingInserts_data()
    {
        // The first column marks forms only SQLite understands. The statements keep a %1 for the
        // id, which is filled in once the trail has an entry.
        QTest::addColumn<bool>("sqliteOnly");
        QTest::addColumn<QString>("statement");
        const QString columns = QStringLiteral("audit_trail(id, at, user_name, client, data_type, operation, entry_name, "
                                               "before_fields, after_fields, refused, refusal)");
        const QString values = QStringLiteral("VALUES(%1, 'x', 'forged', 'x', 0, 0, 'x', '{}', '{}', 0, '')");
        QTest::newRow("INSERT OR REPLACE") << true << QStringLiteral("INSERT OR REPLACE INTO ") + columns + QLatin1Char(' ') + values;
        QTest::newRow("REPLACE") << true << QStringLiteral("REPLACE INTO ") + columns + QLatin1Char(' ') + values;
        QTest::newRow("insert of an existing id") << false << QStringLiteral("INSERT INTO ") + columns + QLatin1Char(' ') + values;
        // The statement is an insert at first sight but would change the existing row once the id
        // collides, so a guard on inserts alone or on updates alone has to be tried with it.
        QTest::newRow("upsert") << false
                                << QStringLiteral("INSERT INTO ") + columns + QLatin1Char(' ') + values +
                                       QStringLiteral(" ON CONFLICT(id) DO UPDATE SET user_name = excluded.user_name");
    }

    void trailRefusesReplacingInserts()
    {
        QFETCH(bool, sqliteOnly);
        QFETCH(QString, statement);
        CTestDatabase db;
        if (sqliteOnly && db.backend() != CTestDatabase::Sqlite)
            QSKIP("SQLite's own form");
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("a", "10.0.0.1", "1")}).isSuccess());
        // Id, user and entry name of each row. A row replaced under the same id shows by its user,
        // "forged" in place of "admin".
        auto trail = [&] {
            QStringList out;
            for (const auto& e : records<CAuditEntry>(store, DATA_TYPE_AUDIT_TRAIL))
                out << QStringLiteral("%1 %2 %3").arg(e->m_nId).arg(QString::fromStdString(e->m_strUser),
                                                                    QString::fromStdString(e->m_strEntryName));
            return out;
        };
        const QStringList before = trail();
        QCOMPARE(before.size(), 1);
        // The id of the one existing entry, so that each statement collides with it.
        const qint64 id = db.value(QStringLiteral("SELECT max(id) FROM audit_trail")).toLongLong();

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        QVERIFY(!db.exec(statement.arg(id)));
        // The list is the same as before: the old entry was not replaced, and no forged one was
        // added beside it.
        QCOMPARE(trail(), before);
        // The store's own entries still go in.
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("b", "10.0.0.2", "2")}).isSuccess());
        QCOMPARE(trail().size(), 2);
    }

    // SQLite's driver reads U+FFFE and U+FFFF back as U+FFFD: an entry holding one in its name
    // could never be found again. Whatever would store one is refused, on both engines alike,
    // with the field named, and nothing is stored.
    void noncharactersAreRefused_data()
    {
        // field says which part of the record gets the text; the rest of the record is harmless,
        // so the message must name that part.
        QTest::addColumn<int>("dataType");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // One text ends with the character and the other begins with it, so both positions are
        // covered.
        const QString fffe = QStringLiteral("x") + QChar(0xFFFE), ffff = QChar(0xFFFF) + QStringLiteral("y");
        const QString tail = QStringLiteral("含有无法保存的字符 U+FFFE 或 U+FFFF, 请去掉后重试");
        QTest::newRow("endpoint name U+FFFE") << kNet << int(OPERATE_ADD) << "name" << fffe << QStringLiteral("网络连接的名称") + tail;
        QTest::newRow("endpoint name U+FFFF") << kNet << int(OPERATE_ADD) << "name" << ffff << QStringLiteral("网络连接的名称") + tail;
        QTest::newRow("endpoint user") << kNet << int(OPERATE_ADD) << "user" << fffe << QStringLiteral("网络连接的用户") + tail;
        QTest::newRow("endpoint remark, saved") << kNet << int(OPERATE_SAVE) << "remark" << ffff << QStringLiteral("网络连接的备注") + tail;
        QTest::newRow("module name") << kModule << int(OPERATE_ADD) << "name" << ffff << QStringLiteral("功能扩展模块的名称") + tail;
        QTest::newRow("module MD5, saved") << kModule << int(OPERATE_SAVE) << "md5" << fffe << QStringLiteral("功能扩展模块的MD5") + tail;
        QTest::newRow("user barred by a force stop")
            << kModule << int(OPERATE_FORCE_STOP) << "blacklist" << ffff << QStringLiteral("功能扩展模块的黑名单") + tail;
    }

    void noncharactersAreRefused()
    {
        QFETCH(int, dataType);
        QFETCH(int, op);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        const std::string t = text.toStdString();
        CTestDatabase db;
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("old", "10.0.0.1", "1")}).isSuccess());
        QVERIFY(operate(store, kModule, OPERATE_ADD, {testrec::module("old", "md5")}).isSuccess());
        const QString before = snapshot(db.path());

        // Unless the name itself is under test, an add needs a free name and a save or force stop
        // an existing one. Otherwise the store would object to the name being taken or missing
        // before the text matters.
        const std::string name = field == QLatin1String("name") ? t : op == OPERATE_ADD ? "new" : "old";
        IDataPtr rec;
        if (dataType == kNet) {
            rec = testrec::network(name, "10.0.0.2", "2", field == QLatin1String("user") ? std::vector<std::string>{t}
                                                                                          : std::vector<std::string>{},
                                   field == QLatin1String("remark") ? t : "");
        } else {
            rec = testrec::module(name, field == QLatin1String("md5") ? t : "md5", {}, "", {},
                                  field == QLatin1String("blacklist") ? std::vector<std::string>{t} : std::vector<std::string>{});
        }
        // Gives the record the stored revision where the entry exists, so a save or force stop is
        // not refused as out of date instead.
        const RKError err = operate(store, dataType, op, {loadedAny(db.path(), dataType, rec)});
        QCOMPARE(QString::fromStdString(err.errorMsg()), message);
        QCOMPARE(snapshot(db.path()), before);
    }

    // An entry stored before with such a name stays reachable: PostgreSQL gives it back as it
    // is; an SQLite file's names become what its driver reads back, at the upgrade to version 5.
    void entryWithANoncharacterInItsNameStaysReachable()
    {
        // On SQLite the database starts at schema version 4, because the names are converted by
        // the upgrade to version 5. On the other engine they stay as they are and the current
        // schema is used. The two need different constructors chosen at run time, hence the
        // pointer.
        const bool sqlite = CTestDatabase::defaultBackend() == CTestDatabase::Sqlite;
        const std::unique_ptr<CTestDatabase> made(sqlite ? new CTestDatabase(4, CTestDatabase::Sqlite) : new CTestDatabase());
        const CTestDatabase& db = *made;
        QVERIFY(db.isValid());
        const QString stored = QStringLiteral("a") + QChar(0xFFFE) + QStringLiteral("b") + QChar(0xFFFF);
        // The check depends on what the database was created with: admin is added when he is
        // missing. The four rights given to him are enough for the saves and deletes at the end.
        if (db.value(QStringLiteral("SELECT count(*) FROM users WHERE name = 'admin'")).toInt() == 0) {
            QVERIFY(db.exec(QStringLiteral("INSERT INTO users(name, real_name, kind, status) VALUES('admin', 'a', 91, 1)")));
            QVERIFY(db.exec(QStringLiteral("INSERT INTO user_rights(user_id, right_id) SELECT id, r FROM users, "
                                           "(SELECT 10674 AS r UNION SELECT 10676 UNION SELECT 12532 UNION SELECT 12533) rights")));
        }
        // Written with SQL, because the store itself refuses to save a name with such a character.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO network_white(name, address, port, remark) VALUES(?, '10.0.0.1', '1', '')"), {stored}));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO module_white(name, md5, remark) VALUES(?, 'md5', '')"), {stored}));
        if (sqlite) {
            // What the engine holds is the character itself; the driver turns it into U+FFFD.
            QVERIFY(db.value(QStringLiteral("SELECT hex(name) FROM network_white")).toString().contains(QLatin1String("EFBFBE")));
            QString error;
            QVERIFY2(CStoreSchema::prepare(db.path(), CStoreSchema::MustExist, &error), qPrintable(error));
        }
        // The name under which the entry must be found: with U+FFFD in both places after the
        // upgrade on SQLite, unchanged on PostgreSQL.
        const std::string shown = (sqlite ? QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b") + QChar(0xFFFD) : stored).toStdString();

        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        auto net = find<CNetworkConnectWhite>(store, kNet, shown);
        auto mod = find<CFrameWorkWhite>(store, kModule, shown);
        QVERIFY(net && mod);
        // Both records come straight from a read and so carry the current revision. They are sent
        // back under the name they were shown with, as a panel would do.
        net->m_strRemark = "edited";
        mod->m_strRemark = "edited";
        QVERIFY(operate(store, kNet, OPERATE_SAVE, {net}).isSuccess());
        QVERIFY(operate(store, kModule, OPERATE_SAVE, {mod}).isSuccess());
        QCOMPARE(find<CNetworkConnectWhite>(store, kNet, shown)->m_strRemark, std::string("edited"));
        // The entries are read again, since the saves gave them new revisions and a delete with
        // the earlier records would be refused.
        QVERIFY(operate(store, kNet, OPERATE_DELETE, {find<CNetworkConnectWhite>(store, kNet, shown)}).isSuccess());
        QVERIFY(operate(store, kModule, OPERATE_DELETE, {find<CFrameWorkWhite>(store, kModule, shown)}).isSuccess());
        QVERIFY(records<CNetworkConnectWhite>(store, kNet).empty());
        QVERIFY(records<CFrameWorkWhite>(store, kModule).empty());
    }
};

// Supplies main with a Qt application and runs the slots of TestStore. The class is defined in a
// source file and uses Q_OBJECT, so the code moc generates for it has to be included after it;
// without that the program does not link.
QTEST_MAIN(TestStore)
#include "tst_store.moc"
