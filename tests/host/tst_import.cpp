/*
 * Qt Test cases for importing, exporting and parsing network and module whitelists, run against a
 * throwaway database and, in the last test, through the terminal program. The helpers build an
 * in-memory whitelist file and seed known entries; a test then plans the import with dryRun,
 * compares the plan as text, and where it applies the file checks both the stored records and the
 * audit trail. The token from a dry run is handed to apply, which must refuse once the store has
 * changed in between. Expected texts depend on what fill puts in, so a change there moves many
 * rows of the data tables.
 */
#include "store/CDatabaseStore.h"
#include "store/CRunRegistry.h"
#include "store/CWhitelistImport.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "records/CAuditEntry.h"
#include "records/DataTypes.h"

#include <QProcess>
#include <QtTest>

using namespace rkservice;
using Entry = CWhitelistFile::Entry;

namespace {

const char* const kMd5a = "0123456789abcdef0123456789abcdef";
const char* const kMd5b = "fedcba9876543210fedcba9876543210";

// Wraps one record in a request, so a test that makes several changes sends several operations,
// and gets the store's error back to check.
utils::RKError operate(CDatabaseStore& store, int dataType, int op, const IDataPtr& rec)
{
    COperateDataReq req;
    req.m_nDataType = dataType;
    req.m_nOperateType = op;
    req.m_vecDatas = {rec};
    return store.operate(req);
}

// Reads a whole list with no filter set on the request. The result of query is dropped here, so
// callers judge by the records alone.
std::vector<IDataPtr> list(CDatabaseStore& store, int dataType)
{
    CItsmQueryDataReq req;
    req.m_nDataType = dataType;
    std::vector<IDataPtr> recs;
    store.query(req, recs);
    return recs;
}

// Scans the list for the first record whose key equals the name. A missing record gives a null
// pointer, which is what the tests use to prove that an entry was not added or was removed.
IDataPtr stored(CDatabaseStore& store, int dataType, const std::string& name)
{
    for (const IDataPtr& r : list(store, dataType))
        if (r->getKey() == name)
            return r;
    return {};
}

// Leaves scope and line unset: fileOf fills in the line, and a test that needs a scope sets it on
// the entry itself.
Entry net(const QString& name, const QString& address, const QString& port, std::vector<CWhitelistFile::User> users = {},
          const QString& remark = QString())
{
    Entry e;
    e.kind = CWhitelistFile::Network;
    e.name = name;
    e.address = address;
    e.port = port;
    e.users = users;
    e.remark = remark;
    return e;
}

Entry mod(const QString& name, const QString& md5, std::vector<CWhitelistFile::User> users = {}, const QString& remark = QString())
{
    Entry e;
    e.kind = CWhitelistFile::Module;
    e.name = name;
    e.md5 = md5;
    e.users = users;
    e.remark = remark;
    return e;
}

// Sets the list flags from the kinds present, and these decide what a replace may remove: a file
// of network entries alone sets hasNetwork, so modules m and r stay untouched. An empty vector
// sets neither flag.
CWhitelistFile fileOf(const std::vector<Entry>& entries)
{
    CWhitelistFile f;
    f.entries = entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        f.entries[i].line = int(i) + 2;
        (entries[i].kind == CWhitelistFile::Network ? f.hasNetwork : f.hasModules) = true;
    }
    return f;
}

// "添加 c", "拒绝 c: reason": one line an item.
QStringList itemsOf(const CImportPlan& plan)
{
    QStringList out;
    for (const CImportPlan::Item& i : plan.items)
        out << CImportPlan::actionName(i.action) + QLatin1Char(' ') + i.name +
                   (i.reason.isEmpty() ? QString() : QStringLiteral(": ") + i.reason);
    return out;
}

// Network entries a (10.0.0.1:80, all users) and b (10.0.0.2:80, zhangsan); modules m and r,
// r run by zhangsan.
void fill(CDatabaseStore& store, const CTestDatabase& db)
{
    // The sign-in comes before the additions, because rights are judged by the signed-in user. It
    // also stays in force after fill returns, so tests run as admin until they sign in someone
    // else.
    store.setSignedInUser("admin");
    // QVERIFY returns from the function it stands in, so a failure here leaves fill early and
    // marks the test failed, but the calling test still goes on.
    QVERIFY(operate(store, DATA_TYPE_NETWORK_WHITE, OPERATE_ADD, testrec::network("a", "10.0.0.1", "80")).isSuccess());
    QVERIFY(operate(store, DATA_TYPE_NETWORK_WHITE, OPERATE_ADD, testrec::network("b", "10.0.0.2", "80", {"1001"})).isSuccess());
    QVERIFY(operate(store, DATA_TYPE_FRAMEWORK_WHITE, OPERATE_ADD, testrec::module("m", kMd5a)).isSuccess());
    QVERIFY(operate(store, DATA_TYPE_FRAMEWORK_WHITE, OPERATE_ADD, testrec::module("r", kMd5a)).isSuccess());
    // The run of r outlives this local registry object: later steps still find r running and
    // refuse to change or remove it.
    CRunRegistry terminal(db.path());
    QVERIFY(terminal.start(QStringLiteral("zhangsan"), QStringLiteral("r"), QStringLiteral("10.0.0.9"), QStringLiteral("1")));
}

// Tests take this count after fill and compare differences, so they do not depend on how many
// trail entries the setup itself leaves.
int trailRows(CDatabaseStore& store)
{
    return int(list(store, DATA_TYPE_AUDIT_TRAIL).size());
}

} // namespace

// QTest::addColumn and QFETCH carry values through QVariant, so these types must be declared as
// metatypes before the first data function uses them.
Q_DECLARE_METATYPE(CImportPlan::EMode)
Q_DECLARE_METATYPE(std::vector<Entry>)

class TestImport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    // The rows are judged against the entries of fill. Items lists changes and refusals in the
    // order of the plan, while entries that already match the store appear only in the unchanged
    // count.
    void dryRunListsEveryEntry_data()
    {
        QTest::addColumn<std::vector<Entry>>("entries");
        QTest::addColumn<CImportPlan::EMode>("mode");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("unchanged");
        const auto M = CImportPlan::Merge, R = CImportPlan::Replace;
        const QString md5b = QLatin1String(kMd5b);
        QTest::newRow("add") << std::vector<Entry>{net("c", "10.0.0.3", "81")} << M << QStringList{"添加 c"} << 0;
        // The user list takes part in the comparison: b matches because it names user 1001, the
        // one it was stored with.
        QTest::newRow("unchanged") << std::vector<Entry>{net("a", "10.0.0.1", "80"), net("b", "10.0.0.2", "80", {{"1001", "zhangsan"}})}
                                   << M << QStringList{} << 2;
        QTest::newRow("change") << std::vector<Entry>{net("a", "10.0.0.1", "8080")} << M << QStringList{"修改 a"} << 0;
        // A blank ID is looked up from the name: zhangsan becomes 1001, which b already has, so
        // nothing is left to change.
        QTest::newRow("user by name") << std::vector<Entry>{net("b", "10.0.0.2", "80", {{"", "zhangsan"}})} << M << QStringList{} << 1;
        QTest::newRow("invalid address") << std::vector<Entry>{net("c", "10.0.0", "81")} << M << QStringList{"拒绝 c: 连接地址无效"} << 0;
        QTest::newRow("address part over 255") << std::vector<Entry>{net("c", "10.0.0.256", "81")} << M
                                               << QStringList{"拒绝 c: 连接地址无效"} << 0;
        QTest::newRow("port 0") << std::vector<Entry>{net("c", "10.0.0.3", "0")} << M << QStringList{"拒绝 c: 连接端口无效"} << 0;
        QTest::newRow("no port") << std::vector<Entry>{net("c", "10.0.0.3", "")} << M << QStringList{"拒绝 c: 请输入连接端口"} << 0;
        QTest::newRow("bad md5") << std::vector<Entry>{mod("n", "0123")} << M << QStringList{"拒绝 n: md5值请输入32位16进制数"} << 0;
        QTest::newRow("unknown user id") << std::vector<Entry>{net("c", "10.0.0.3", "81", {{"999", ""}})} << M
                                         << QStringList{"拒绝 c: 用户 ID 999 不存在"} << 0;
        QTest::newRow("unknown user name") << std::vector<Entry>{mod("n", md5b, {{"", "ghost"}})} << M
                                           << QStringList{"拒绝 n: 用户 ghost 不存在"} << 0;
        // When both name and ID are given they must belong to the same user; neither one wins over
        // the other.
        QTest::newRow("name and id disagree") << std::vector<Entry>{net("c", "10.0.0.3", "81", {{"1001", "lisi"}})} << M
                                              << QStringList{"拒绝 c: 用户 ID 1001 是用户 zhangsan, 不是 lisi"} << 0;
        QTest::newRow("endpoint of a stored entry") << std::vector<Entry>{net("c", "10.0.0.2", "80")} << M
                                                    << QStringList{"拒绝 c: 该网络连接地址和端口在白名单中已存在 (b)"} << 0;
        QTest::newRow("endpoint twice in the file")
            << std::vector<Entry>{net("c", "10.0.0.3", "81"), net("d", "10.0.0.3", "81")} << M
            << QStringList{"添加 c", "拒绝 d: 该网络连接地址和端口在白名单中已存在 (c)"} << 0;
        QTest::newRow("endpoint freed by a change") << std::vector<Entry>{net("a", "10.0.0.9", "80"), net("c", "10.0.0.1", "80")}
                                                    << M << QStringList{"修改 a", "添加 c"} << 0;
        QTest::newRow("endpoint freed by a removal") << std::vector<Entry>{net("c", "10.0.0.2", "80"), net("a", "10.0.0.1", "80")}
                                                     << R << QStringList{"添加 c", "删除 b"} << 1;
        QTest::newRow("name twice in the file") << std::vector<Entry>{net("c", "10.0.0.3", "81"), net("c", "10.0.0.4", "81")} << M
                                                << QStringList{"添加 c", "拒绝 c: 网络连接 \"c\" 在导入文件中出现多次 (第 2 项)"} << 0;
        // Only a real change to a running module is refused; the next row has r with its stored
        // MD5 and counts it as unchanged.
        QTest::newRow("running module changed") << std::vector<Entry>{mod("r", md5b)} << M
                                                << QStringList{"拒绝 r: 功能扩展模块 r 正在运行, 请勿操作"} << 0;
        QTest::newRow("running module unchanged") << std::vector<Entry>{mod("r", kMd5a)} << M << QStringList{} << 1;
        // The lambda is needed because net cannot set a scope. A custom scope with no users
        // contradicts itself, while the blank scope of the other rows is accepted with or without
        // users.
        QTest::newRow("scope against users") << std::vector<Entry>{[] { Entry e = net("c", "10.0.0.3", "81"); e.scope = "自定义"; return e; }()}
                                             << M << QStringList{"拒绝 c: 范围 \"自定义\" 与用户不符: 全局不列用户, 自定义至少列一个用户"} << 0;
        QTest::newRow("unstorable character") << std::vector<Entry>{net("c", "10.0.0.3", "81", {}, QString::fromUtf8("x\xEF\xBF\xBE"))}
                                              << M << QStringList{"拒绝 c: 网络连接的备注含有无法保存的字符 U+FFFE 或 U+FFFF, 请去掉后重试"} << 0;
        QTest::newRow("merge keeps what the file leaves out") << std::vector<Entry>{net("a", "10.0.0.1", "80")} << M
                                                              << QStringList{} << 1;
        // Entry b is missing from the file and is removed, but m and r are missing too and stay,
        // since the file holds no module list.
        QTest::newRow("replace removes from the lists in the file") << std::vector<Entry>{net("a", "10.0.0.1", "80")} << R
                                                                    << QStringList{"删除 b"} << 1;
        // The file does hold a module list here and leaves out r, so the replace would remove r;
        // as r is running, this becomes a refusal in place of a removal.
        QTest::newRow("replace leaves a running module")
            << std::vector<Entry>{mod("m", kMd5a)} << R << QStringList{"拒绝 r: 功能扩展模块 r 正在运行, 请勿操作"} << 1;
    }

    // Each row gets a fresh database, so no row sees the changes of another. A refused entry does
    // not make dryRun fail: the call succeeds and the refusal is an item in the plan.
    void dryRunListsEveryEntry()
    {
        QFETCH(std::vector<Entry>, entries);
        QFETCH(CImportPlan::EMode, mode);
        QFETCH(QStringList, items);
        QFETCH(int, unchanged);
        CTestDatabase db;
        CDatabaseStore store(db.path());
        fill(store, db);
        const int trail = trailRows(store);
        CImportPlan plan;
        QVERIFY(CWhitelistImport(store).dryRun(fileOf(entries), mode, plan).isSuccess());
        QCOMPARE(itemsOf(plan), items);
        QCOMPARE(plan.unchanged, unchanged);
        QCOMPARE(trailRows(store), trail); // a dry run writes nothing
    }

    // The address is the same before and after, so it is left out of the text. User 1004 comes
    // without a name and is shown as zhaoliu, which means names are filled in from the store, and
    // an empty old remark leaves nothing before the arrow.
    void dryRunShowsEachFieldChanged()
    {
        CTestDatabase db;
        CDatabaseStore store(db.path());
        fill(store, db);
        CImportPlan plan;
        QVERIFY(CWhitelistImport(store)
                    .dryRun(fileOf({net("b", "10.0.0.2", "81", {{"1002", "lisi"}, {"1004", ""}}, "new")}), CImportPlan::Merge, plan)
                    .isSuccess());
        QCOMPARE(plan.items.size(), size_t(1));
        QCOMPARE(CImportPlan::fieldsText(plan.items[0]),
                 QStringLiteral("端口: 80 -> 81; 用户: zhangsan(1001) -> lisi(1002), zhaoliu(1004); 备注:  -> new"));
    }

    void applyMergeAndReplace_data()
    {
        QTest::addColumn<CImportPlan::EMode>("mode");
        QTest::addColumn<QStringList>("network");
        QTest::newRow("merge") << CImportPlan::Merge << QStringList{"a 10.0.0.1:8080", "b 10.0.0.2:80", "c 10.0.0.3:81"};
        QTest::newRow("replace") << CImportPlan::Replace << QStringList{"a 10.0.0.1:8080", "c 10.0.0.3:81"};
    }

    // Runs the full sequence of dry run, apply with its token, and second dry run. Entry b is not
    // in the file, so it tells the two modes apart: a merge keeps it and a replace removes it.
    void applyMergeAndReplace()
    {
        QFETCH(CImportPlan::EMode, mode);
        QFETCH(QStringList, network);
        CTestDatabase db;
        CDatabaseStore store(db.path());
        fill(store, db);
        const int trail = trailRows(store);
        const CWhitelistFile file = fileOf({net("a", "10.0.0.1", "8080"), net("c", "10.0.0.3", "81", {{"1001", ""}})});
        CImportPlan dry, done;
        CWhitelistImport import(store);
        QVERIFY(import.dryRun(file, mode, dry).isSuccess());
        const utils::RKError err = import.apply(file, mode, dry.token, done);
        QVERIFY2(err.isSuccess(), err.errorMsg().c_str());
        // The plan that apply carried out must be the one the user was shown.
        QCOMPARE(itemsOf(done), itemsOf(dry));
        QStringList now;
        for (const IDataPtr& r : list(store, DATA_TYPE_NETWORK_WHITE)) {
            const auto n = boost::dynamic_pointer_cast<CNetworkConnectWhite>(r);
            now << QStringLiteral("%1 %2:%3").arg(QString::fromStdString(n->m_strName), QString::fromStdString(n->m_strAddress),
                                                  QString::fromStdString(n->m_strPort));
        }
        // Sorting keeps the comparison independent of the order in which the store returns
        // records.
        now.sort();
        QCOMPARE(now, network);
        QCOMPARE(boost::dynamic_pointer_cast<CNetworkConnectWhite>(stored(store, DATA_TYPE_NETWORK_WHITE, "c"))->m_vecUserIds,
                 std::vector<std::string>{"1001"});
        QCOMPARE(int(list(store, DATA_TYPE_FRAMEWORK_WHITE).size()), 2); // the file holds no module list
        // One trail entry an entry, by the operation the panels would have sent.
        const auto entries = list(store, DATA_TYPE_AUDIT_TRAIL);
        // A merge adds two trail entries, for the change of a and the addition of c; a replace
        // adds a third for the removal of b.
        QCOMPARE(int(entries.size()) - trail, int(done.items.size()));
        // The trail is read newest first, so front is the entry written last.
        const auto* last = dynamic_cast<const CAuditEntry*>(entries.front().get());
        QVERIFY(!last->m_bRefused);
        QCOMPARE(last->m_strUser, std::string("admin"));
        // The same file again changes nothing.
        CImportPlan again;
        QVERIFY(import.dryRun(file, mode, again).isSuccess());
        QCOMPARE(itemsOf(again), QStringList{});
    }

    // One bad entry must stop the two good ones. No dry run comes first, so apply gets a default
    // QString in place of a token, and the refusal expected is the one about the record with the
    // bad MD5.
    void applyIsAllOrNothing()
    {
        CTestDatabase db;
        CDatabaseStore store(db.path());
        fill(store, db);
        const int trail = trailRows(store);
        const CWhitelistFile file = fileOf({net("a", "10.0.0.1", "8080"), net("c", "10.0.0.3", "81"), mod("n", "bad")});
        CImportPlan plan;
        const utils::RKError err = CWhitelistImport(store).apply(file, CImportPlan::Merge, QString(), plan);
        QVERIFY(!err.isSuccess());
        QCOMPARE(QString::fromStdString(err.errorMsg()), QStringLiteral("导入被拒绝: 1 条记录不能导入, 未做任何修改"));
        QVERIFY(!stored(store, DATA_TYPE_NETWORK_WHITE, "c"));
        QCOMPARE(boost::dynamic_pointer_cast<CNetworkConnectWhite>(stored(store, DATA_TYPE_NETWORK_WHITE, "a"))->m_strPort,
                 std::string("80"));
        // The refusal is in the trail, with the store's reason.
        const auto entries = list(store, DATA_TYPE_AUDIT_TRAIL);
        // Only the refused entry n is recorded; a and c, which would have passed by themselves,
        // leave no trace.
        QCOMPARE(int(entries.size()), trail + 1);
        const auto* e = dynamic_cast<const CAuditEntry*>(entries.front().get());
        QVERIFY(e->m_bRefused);
        QCOMPARE(e->m_strEntryName, std::string("n"));
        QCOMPARE(e->m_strRefusal, std::string("md5值请输入32位16进制数"));
    }

    void changeBetweenDryRunAndApplyIsRefused_data()
    {
        QTest::addColumn<CImportPlan::EMode>("mode");
        QTest::addColumn<int>("change"); // 0 save of a, 1 delete of a, 2 add of d (unseen by a replace)
        QTest::newRow("entry saved") << CImportPlan::Merge << 0;
        QTest::newRow("entry deleted") << CImportPlan::Merge << 1;
        QTest::newRow("entry added, replace would remove it") << CImportPlan::Replace << 2;
    }

    // Makes a change through a second store between dry run and apply. The old token must then be
    // refused, and a new dry run must give one that works.
    void changeBetweenDryRunAndApplyIsRefused()
    {
        QFETCH(CImportPlan::EMode, mode);
        QFETCH(int, change);
        CTestDatabase db;
        CDatabaseStore store(db.path());
        fill(store, db);
        const CWhitelistFile file = fileOf({net("a", "10.0.0.1", "8080"), net("b", "10.0.0.2", "80", {{"1001", ""}})});
        CWhitelistImport import(store);
        CImportPlan dry, plan;
        QVERIFY(import.dryRun(file, mode, dry).isSuccess());

        // A second store on the same database file plays the part of another user's session.
        CDatabaseStore other(db.path());
        other.setSignedInUser("admin");
        // The record is read through the second store, so its save or delete starts from the
        // current state and is not itself refused as outdated.
        IDataPtr a = stored(other, DATA_TYPE_NETWORK_WHITE, "a");
        // Only the remark changes, not the port the import is about to set; that is enough to make
        // the token stale.
        if (change == 0)
            boost::dynamic_pointer_cast<CNetworkConnectWhite>(a)->m_strRemark = "changed";
        const utils::RKError otherErr =
            change == 2 ? operate(other, DATA_TYPE_NETWORK_WHITE, OPERATE_ADD, testrec::network("d", "10.0.0.4", "80"))
                        : operate(other, DATA_TYPE_NETWORK_WHITE, change == 0 ? OPERATE_SAVE : OPERATE_DELETE, a);
        QVERIFY(otherErr.isSuccess());

        const utils::RKError err = import.apply(file, mode, dry.token, plan);
        QCOMPARE(QString::fromStdString(err.errorMsg()), QStringLiteral("该记录已被他人修改, 请刷新后重试"));
        // In the third case d must still be there, which shows that the refused replace removed
        // nothing. In the other two it never existed.
        QCOMPARE(bool(stored(store, DATA_TYPE_NETWORK_WHITE, "d")), change == 2); // nothing of the import done
        const std::vector<IDataPtr> trail = list(store, DATA_TYPE_AUDIT_TRAIL);
        const auto* e = dynamic_cast<const CAuditEntry*>(trail.front().get());
        QVERIFY(e && e->m_bRefused);

        // A new dry run sees the change, and its apply goes through.
        QVERIFY(import.dryRun(file, mode, dry).isSuccess());
        // The same file now gives different work in each case: a is changed if it was saved, added
        // again if it was deleted, and d is removed by the replace.
        QVERIFY(import.apply(file, mode, dry.token, plan).isSuccess());
        QCOMPARE(boost::dynamic_pointer_cast<CNetworkConnectWhite>(stored(store, DATA_TYPE_NETWORK_WHITE, "a"))->m_strPort,
                 std::string("8080"));
        QVERIFY(!stored(store, DATA_TYPE_NETWORK_WHITE, "d"));
    }

    // The expected items follow the order of the plan: the file's entries a and c first, then the
    // removal of b. With 10672 alone only the addition of c passes, and rights for modules do not
    // help with network entries.
    void rightsAreThePanels_data()
    {
        QTest::addColumn<QList<int>>("rights");
        QTest::addColumn<QStringList>("items");
        const QString noAdd = "拒绝 c: 用户 u 没有添加网络连接白名单的权限";
        const QString noSave = "拒绝 a: 用户 u 没有编辑网络连接白名单的权限";
        const QString noDelete = "拒绝 b: 用户 u 没有删除网络连接白名单的权限";
        QTest::newRow("none") << QList<int>{} << QStringList{noSave, noAdd, noDelete};
        QTest::newRow("add only") << QList<int>{10672} << QStringList{noSave, "添加 c", noDelete};
        QTest::newRow("add, edit, delete") << QList<int>{10672, 10674, 10676} << QStringList{"修改 a", "添加 c", "删除 b"};
        QTest::newRow("module rights only") << QList<int>{12531, 12532, 12533} << QStringList{noSave, noAdd, noDelete};
    }

    void rightsAreThePanels()
    {
        QFETCH(QList<int>, rights);
        QFETCH(QStringList, items);
        CTestDatabase db;
        CDatabaseStore store(db.path());
        fill(store, db);
        // The user is added and signed in after fill, whose additions need the rights of admin.
        db.addUser(QStringLiteral("u"), std::set<int>(rights.begin(), rights.end()));
        store.setSignedInUser("u");
        const CWhitelistFile file = fileOf({net("a", "10.0.0.1", "8080"), net("c", "10.0.0.3", "81")});
        CWhitelistImport import(store);
        CImportPlan dry, plan;
        QVERIFY(import.dryRun(file, CImportPlan::Replace, dry).isSuccess());
        QCOMPARE(itemsOf(dry), items);
        const utils::RKError err = import.apply(file, CImportPlan::Replace, dry.token, plan);
        // Missing rights show up as items, so the dry run still succeeds, but a single one makes
        // apply fail. In the "add only" row c is accepted in the plan and still must not be
        // stored, because a and b are refused.
        QCOMPARE(err.isSuccess(), !dry.hasRefusals());
        QCOMPARE(bool(stored(store, DATA_TYPE_NETWORK_WHITE, "c")), !dry.hasRefusals());
    }

    // An unknown signed-in user fails the whole call, dry run and export included, unlike a known
    // user without rights, who gets a plan with refusals.
    void unknownUserIsRefused()
    {
        CTestDatabase db;
        CDatabaseStore store(db.path());
        fill(store, db);
        store.setSignedInUser("ghost");
        CImportPlan plan;
        CWhitelistFile exported;
        QVERIFY(!CWhitelistImport(store).dryRun(fileOf({net("c", "10.0.0.3", "81")}), CImportPlan::Merge, plan).isSuccess());
        QVERIFY(!CWhitelistImport(store).apply(fileOf({net("c", "10.0.0.3", "81")}), CImportPlan::Merge, QString(), plan).isSuccess());
        QVERIFY(!CWhitelistImport(store).exportTo(exported).isSuccess());
        // Signing admin in again matters for the next check: list ignores errors from query, so an
        // empty answer given to an unknown user would look like proof that c was not stored.
        store.setSignedInUser("admin");
        QVERIFY(!stored(store, DATA_TYPE_NETWORK_WHITE, "c"));
    }

    void roundTripChangesNothing_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("csv") << "w.csv";
        QTest::newRow("json") << "w.json";
    }

    // Exports both lists, writes and reads them back, and expects an empty plan. A character lost
    // or altered on the way would show as a change, and a lost entry as a removal in the replace
    // pass.
    void roundTripChangesNothing()
    {
        QFETCH(QString, fileName);
        CTestDatabase db(false); // the demo whitelists
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");
        // Texts a spreadsheet would compute, quotes, commas, line breaks.
        QVERIFY(operate(store, DATA_TYPE_NETWORK_WHITE, OPERATE_ADD,
                        testrec::network("-odd, \"name\"", "10.9.9.9", "99", {"1001", "1002"}, "=SUM(A1)\nline 2"))
                    .isSuccess());
        QVERIFY(operate(store, DATA_TYPE_FRAMEWORK_WHITE, OPERATE_ADD, testrec::module("plus", kMd5b, {}, "+1; @x")).isSuccess());
        CWhitelistImport import(store);
        CWhitelistFile out, in;
        QVERIFY(import.exportTo(out).isSuccess());
        // Only two entries are added above, so this proves that the demo lists were exported too
        // and the round trip does not pass on a nearly empty file.
        QVERIFY(out.entries.size() > 10);
        QString error;
        const QString path = db.dir() + QLatin1Char('/') + fileName;
        QVERIFY2(out.write(path, &error), qPrintable(error));
        QVERIFY2(in.read(path, &error), qPrintable(error));
        // Both modes can run on the same store because a dry run writes nothing.
        for (CImportPlan::EMode mode : {CImportPlan::Merge, CImportPlan::Replace}) {
            CImportPlan plan;
            QVERIFY(import.dryRun(in, mode, plan).isSuccess());
            QCOMPARE(itemsOf(plan), QStringList{});
            QCOMPARE(plan.unchanged, int(out.entries.size()));
        }
        // The leading apostrophe belongs to the CSV form only. The empty plans above show that
        // reading takes it off again, so it never reaches the stored remark.
        if (!CWhitelistFile::isJsonName(fileName)) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll().contains("'=SUM(A1)")); // formulas written as text
        }
    }

    // The error column holds a fragment that must occur in the message, not the full text. The
    // malformed rows each break one rule: the unknown kind, for example, has eight commas and so
    // the full nine columns, which lets it get past the column count.
    void fileErrorsNameWhere_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");
        const QByteArray header = "类型,名称,地址,端口,MD5,范围,用户,用户ID,备注\r\n";
        QTest::newRow("not the header") << "f.csv" << QByteArray("a,b\r\n") << "CSV 文件的第 1 行不是白名单导出的表头";
        QTest::newRow("short row") << "f.csv" << header + "网络连接,x\r\n" << "CSV 文件第 2 行有 2 列, 应为 9 列";
        QTest::newRow("unknown kind") << "f.csv" << header + "x,a,,,,,,,\r\n" << "CSV 文件第 2 行的类型 \"x\"";
        QTest::newRow("names and ids apart") << "f.csv" << header + "网络连接,a,1.1.1.1,1,,,a;b,1,\r\n" << "有 2 个用户名, 却有 1 个用户ID";
        QTest::newRow("open quote") << "f.csv" << header + "网络连接,\"a\r\n" << "未结束的引号";
        QTest::newRow("not json") << "f.json" << QByteArray("{") << "JSON 文件无法解析";
        QTest::newRow("other json") << "f.json" << QByteArray("{\"a\":1}") << "JSON 文件不是白名单导出";
        QTest::newRow("list not array") << "f.json" << QByteArray("{\"format\":\"itsm-whitelists\",\"network\":1}")
                                        << "JSON 文件的 network 不是数组";
    }

    void fileErrorsNameWhere()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, data);
        QFETCH(QString, error);
        CWhitelistFile f;
        QString text;
        // The data is parsed from memory; the file name only selects the format, by its extension.
        QVERIFY(!f.parse(data, fileName, &text));
        QVERIFY2(text.contains(error), qPrintable(text));
    }

    // Entries hold the port as text, but the JSON has it as a number, while user IDs stay strings.
    // The scope was never set on this entry, so the custom scope in the output comes from its
    // having a user.
    void jsonIsTyped()
    {
        CWhitelistFile f = fileOf({net("a", "10.0.0.1", "80", {{"1001", "zhangsan"}})});
        const QJsonObject root = QJsonDocument::fromJson(f.toJson()).object();
        const QJsonObject a = root.value("network").toArray().at(0).toObject();
        QVERIFY(a.value("port").isDouble());
        QCOMPARE(a.value("scope").toString(), QStringLiteral("自定义"));
        QCOMPARE(a.value("users").toArray().at(0).toObject().value("id").toString(), QStringLiteral("1001"));
        QVERIFY(!root.contains("modules")); // a list the file does not hold: a replace leaves it
    }

    void terminalExportsEditsAndImports()
    {
        CTestDatabase db;
        {
            // The inner block ends the life of this store before the terminal process opens the
            // same database.
            CDatabaseStore store(db.path());
            fill(store, db);
        }
        const QString file = db.dir() + "/w.csv";
        // Runs the terminal on the test database and waits up to 30 seconds for it to end. Error
        // output is appended to standard output, so a check on the text works whichever stream a
        // message went to.
        const auto run = [&](const QStringList& args, QString* out = nullptr) {
            QProcess p;
            p.start(QStringLiteral(ITSM_TERMINAL), QStringList{"--db", db.path()} + args);
            p.waitForFinished(30000);
            if (out)
                *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            return p.exitCode();
        };
        QString out;
        QCOMPARE(run({"export", file}, &out), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray csv = f.readAll();
        f.close();
        // Address and port are neighbouring columns, so this edits the port of a alone; b has
        // another address.
        csv.replace("10.0.0.1,80", "10.0.0.1,8080");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(csv);
        // Closing flushes the edited text to disk, which must happen before the next process reads
        // the file.
        f.close();

        QCOMPARE(run({"import", "--dry-run", file}, &out), 0);
        QVERIFY2(out.contains(QStringLiteral("修改\t网络连接\ta\t端口: 80 -> 8080\t")), qPrintable(out));
        // Takes all the text after the first "token: ", so the token has to be the last thing
        // printed; anything after it would break the length check that follows.
        const QString token = out.section(QStringLiteral("token: "), 1).trimmed();
        QCOMPARE(token.size(), 16);
        QCOMPARE(run({"import", "--merge", "--expect", token, file}, &out), 0);
        QVERIFY2(out.contains(QStringLiteral("import (合并): 添加 0, 修改 1")), qPrintable(out));
        // The store moved on since that dry run.
        QCOMPARE(run({"import", "--replace", "--expect", token, file}, &out), 1);
        QVERIFY2(out.contains(QStringLiteral("该记录已被他人修改, 请刷新后重试")), qPrintable(out));
        // Without a mode or a dry run the command does not choose one itself. It ends with 2,
        // apart from the 1 given for a refused import.
        QCOMPARE(run({"import", file}, &out), 2);
        // The port must change again, since a already has 8080 after the merge. With nothing to
        // change there would be no edit for the missing right to refuse.
        csv.replace("10.0.0.1,8080", "10.0.0.1,9090");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(csv);
        f.close();
        QCOMPARE(run({"--user", "operator", "import", "--merge", file}, &out), 1);
        QVERIFY2(out.contains(QStringLiteral("用户 operator 没有编辑网络连接白名单的权限")), qPrintable(out));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_MAIN(TestImport)
#include "tst_import.moc"
