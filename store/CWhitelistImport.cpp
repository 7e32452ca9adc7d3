/*
 * Exports the stored whitelists to a file object and imports one back, all or nothing. An import
 * reads the store into a State, and makePlan compares the file with it, giving items for the
 * administrator and steps for the store. dryRun stops there; apply takes a write transaction,
 * makes the plan again, compares its token with the expected one and then runs the steps. A single
 * refused item stops the whole import. Refusals from apply go through refuse, which writes them to
 * the audit trail.
 */
#include "CWhitelistImport.h"

#include "CSqlStore.h"
#include "CStoreHandlers.h"
#include "CStoreSql.h"
#include "CWhitelistRules.h"
#include "IStoreDialect.h"
#include "IStoreHandler.h"
#include "records/CFrameWorkWhite.h"
#include "records/CNetworkConnectWhite.h"
#include "records/DataTypes.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <map>
#include <set>

using rkservice::CFrameWorkWhite;
using rkservice::CNetworkConnectWhite;
using rkservice::IDataPtr;
using storesql::failure;
using storesql::qs;
using utils::RKError;

namespace {

using NetPtr = boost::shared_ptr<CNetworkConnectWhite>;
using ModPtr = boost::shared_ptr<CFrameWorkWhite>;

// The answer when the plan's token no longer matches the one apply was given.
const QString kRevisionChanged = QStringLiteral("该记录已被他人修改, 请刷新后重试");

int dataTypeOf(CWhitelistFile::EKind kind)
{
    return kind == CWhitelistFile::Network ? rkservice::DATA_TYPE_NETWORK_WHITE : rkservice::DATA_TYPE_FRAMEWORK_WHITE;
}

// Change falls to the default. Refused must not be passed: callers give the wanted action of a
// refused item instead.
int opOf(CImportPlan::EAction action)
{
    switch (action) {
    case CImportPlan::Add: return rkservice::OPERATE_ADD;
    case CImportPlan::Remove: return rkservice::OPERATE_DELETE;
    default: return rkservice::OPERATE_SAVE;
    }
}

} // namespace

// The stored lists as read once for a plan or an export. The vectors keep the order for output and
// the maps serve lookups by name; both point to the same records, so altering one alters the
// other.
struct CWhitelistImport::State
{
    std::vector<NetPtr> network; // in the store's order
    std::vector<ModPtr> modules;
    std::map<std::string, NetPtr> networkByName;
    std::map<std::string, ModPtr> modulesByName;
    std::map<std::string, std::string> userNameById;
    std::map<std::string, std::string> userIdByName;

    // "zhangsan(1001), lisi(1002)", or "全局" for all users.
    QString usersText(const std::vector<std::string>& ids) const
    {
        if (ids.empty())
            return QStringLiteral("全局");
        QStringList parts;
        for (const std::string& id : ids) {
            const auto it = userNameById.find(id);
            parts << (it == userNameById.end() ? qs(id) : QStringLiteral("%1(%2)").arg(qs(it->second), qs(id)));
        }
        return parts.join(QStringLiteral(", "));
    }

    // An id without a known user is kept with an empty name, so it still reaches the file.
    std::vector<CWhitelistFile::User> fileUsers(const std::vector<std::string>& ids) const
    {
        std::vector<CWhitelistFile::User> users;
        for (const std::string& id : ids) {
            const auto it = userNameById.find(id);
            users.push_back({qs(id), it == userNameById.end() ? QString() : qs(it->second)});
        }
        return users;
    }
};

// One write that apply makes: the handler is found by dataType, and `record` is the new state, or
// the stored one for a delete.
struct CWhitelistImport::Step
{
    int dataType = 0;
    int op = 0;
    IDataPtr record;
};

CWhitelistImport::CWhitelistImport(CSqlStore& store) : m_store(store) {}

// Reads both lists through their own handlers, then the users. After an error the state may be
// partly filled and must not be used.
RKError CWhitelistImport::readState(const CStoreSql& sql, State& state) const
{
    rkservice::CItsmQueryDataReq req;
    std::vector<IDataPtr> records;
    RKError err = CStoreHandlers::find(rkservice::DATA_TYPE_NETWORK_WHITE)->read(sql, req, records);
    for (const IDataPtr& r : records) {
        if (NetPtr n = boost::dynamic_pointer_cast<CNetworkConnectWhite>(r)) {
            state.network.push_back(n);
            state.networkByName[n->m_strName] = n;
        }
    }
    records.clear();
    if (err.isSuccess())
        err = CStoreHandlers::find(rkservice::DATA_TYPE_FRAMEWORK_WHITE)->read(sql, req, records);
    for (const IDataPtr& r : records) {
        if (ModPtr m = boost::dynamic_pointer_cast<CFrameWorkWhite>(r)) {
            state.modules.push_back(m);
            state.modulesByName[m->m_strName] = m;
        }
    }
    QSqlQuery q(sql.db());
    if (err.isSuccess())
        err = sql.exec(q, QStringLiteral("SELECT id, name FROM users"));
    while (err.isSuccess() && q.next()) {
        const std::string id = storesql::ss(q.value(0)), name = storesql::ss(q.value(1));
        state.userNameById[id] = name;
        state.userIdByName[name] = id;
    }
    return err;
}

// Reads in one transaction and fills `file` only after every check and read has passed; on an
// error it stays empty.
RKError CWhitelistImport::exportTo(CWhitelistFile& file)
{
    file = CWhitelistFile();
    QSqlDatabase* db = nullptr;
    RKError err = m_store.begin(m_store.dialect().beginRead(), QString(), db);
    if (!err.isSuccess())
        return err;
    const CStoreSql sql(*db, m_store.dialect(), m_store.busyTimeoutMs());
    const std::string user = m_store.signedInUser();
    State state;
    // Both lists are checked before either is read, so a user who may read only one gets no
    // export. A right of 0 means the handler asks for none.
    for (int dt : {rkservice::DATA_TYPE_NETWORK_WHITE, rkservice::DATA_TYPE_FRAMEWORK_WHITE}) {
        const IStoreHandler* h = CStoreHandlers::find(dt);
        if (err.isSuccess())
            err = m_store.checkUser(sql, user, h->readName());
        if (err.isSuccess() && h->readRight() != 0)
            err = m_store.checkRight(sql, user, h->readRight(), h->readName());
    }
    if (err.isSuccess())
        err = readState(sql, state);
    // Ends the read transaction on failure as well; the outcome that counts is already in err.
    sql.exec(m_store.dialect().commit());
    if (!err.isSuccess())
        return err;
    // Set even when a list is empty, so that toJson still writes its key.
    file.hasNetwork = file.hasModules = true;
    for (const NetPtr& n : state.network) {
        CWhitelistFile::Entry e;
        e.kind = CWhitelistFile::Network;
        e.name = qs(n->m_strName);
        e.address = qs(n->m_strAddress);
        e.port = qs(n->m_strPort);
        e.users = state.fileUsers(n->m_vecUserIds);
        e.scope = CWhitelistFile::scopeText(e.users);
        e.remark = qs(n->m_strRemark);
        file.entries.push_back(e);
    }
    for (const ModPtr& m : state.modules) {
        CWhitelistFile::Entry e;
        e.kind = CWhitelistFile::Module;
        e.name = qs(m->m_strName);
        e.md5 = qs(m->m_strMd5);
        e.users = state.fileUsers(m->m_vecUserIds);
        e.scope = CWhitelistFile::scopeText(e.users);
        e.remark = qs(m->m_strRemark);
        file.entries.push_back(e);
    }
    return err;
}

// Decides for every file entry, and when replacing for every stored entry the file leaves out,
// whether it is added, changed, removed or refused. It writes nothing to the lists. Checks on an
// entry run in a fixed order and the first reason found is the one shown: duplicates, users,
// scope, field rules, the handler's own check, a running module, then rights. Clashing endpoints
// are looked for last, once all other decisions are known.
RKError CWhitelistImport::makePlan(const CStoreSql& sql, const std::string& user, const State& state,
                                   const CWhitelistFile& file, CImportPlan::EMode mode, CImportPlan& plan,
                                   std::vector<Step>& steps) const
{
    plan = CImportPlan();
    plan.mode = mode;
    steps.clear();
    std::vector<IDataPtr> records; // aligned with plan.items
    QStringList seen;              // kind, name and revision of every entry the plan depends on
    std::map<std::pair<int, int>, RKError> rights;
    RKError err;
    // Asks the store once for each pair of kind and operation and remembers the answer, so 500
    // added modules cost one check.
    const auto rightFor = [&](CWhitelistFile::EKind kind, int op) -> RKError {
        const auto key = std::make_pair(int(kind), op);
        auto it = rights.find(key);
        if (it == rights.end())
            it = rights.emplace(key, m_store.checkOperateRight(sql, *CStoreHandlers::find(dataTypeOf(kind)), op, user, {}))
                     .first;
        return it->second;
    };
    const auto see = [&](CWhitelistFile::EKind kind, const std::string& name, int revision) {
        seen << QStringLiteral("%1\t%2\t%3").arg(int(kind)).arg(qs(name)).arg(revision);
    };

    std::map<std::pair<int, std::string>, int> lineOf;
    for (const CWhitelistFile::Entry& e : file.entries) {
        const bool net = e.kind == CWhitelistFile::Network;
        const std::string name = e.name.toStdString();
        const IStoreHandler* handler = CStoreHandlers::find(dataTypeOf(e.kind));
        CImportPlan::Item item;
        item.kind = e.kind;
        item.name = e.name;
        item.line = e.line;
        NetPtr storedNet;
        ModPtr storedMod;
        if (net) {
            const auto it = state.networkByName.find(name);
            if (it != state.networkByName.end())
                storedNet = it->second;
        } else {
            const auto it = state.modulesByName.find(name);
            if (it != state.modulesByName.end())
                storedMod = it->second;
        }
        const bool stored = storedNet || storedMod;
        const int revision = storedNet ? storedNet->m_nRevision : storedMod ? storedMod->m_nRevision : 0;
        // Noted before any decision, so unchanged and refused entries count in the token too. A
        // name not in the store has revision 0.
        see(e.kind, name, revision);
        item.wanted = stored ? CImportPlan::Change : CImportPlan::Add;

        QString reason;
        const auto firstLine = lineOf.emplace(std::make_pair(int(e.kind), name), e.line);
        if (!firstLine.second)
            reason = QStringLiteral("%1 \"%2\" 在导入文件中出现多次 (第 %3 项)").arg(handler->noun(), e.name).arg(firstLine.first->second);

        std::vector<std::string> ids;
        for (const CWhitelistFile::User& u : e.users) {
            if (!reason.isEmpty())
                break;
            // The id leads, and a name beside it must agree with the stored one. Only a user
            // without an id is looked up by name.
            if (!u.id.isEmpty()) {
                const auto it = state.userNameById.find(u.id.toStdString());
                if (it == state.userNameById.end())
                    reason = QStringLiteral("用户 ID %1 不存在").arg(u.id);
                else if (!u.name.isEmpty() && u.name.toStdString() != it->second)
                    reason = QStringLiteral("用户 ID %1 是用户 %2, 不是 %3").arg(u.id, qs(it->second), u.name);
                else
                    ids.push_back(u.id.toStdString());
            } else {
                const auto it = state.userIdByName.find(u.name.toStdString());
                if (it == state.userIdByName.end())
                    reason = QStringLiteral("用户 %1 不存在").arg(u.name);
                else
                    ids.push_back(it->second);
            }
        }
        // The users as the file names them where they cannot all be found.
        QString fileUsers = state.usersText(ids);
        // ids falls short as soon as one user fails, and showing it would present a partial list,
        // or even "全局", as the file's wish.
        if (!reason.isEmpty() || ids.size() != e.users.size()) {
            QStringList parts;
            for (const CWhitelistFile::User& u : e.users)
                parts << (u.id.isEmpty() ? u.name : u.name.isEmpty() ? u.id : QStringLiteral("%1(%2)").arg(u.name, u.id));
            fileUsers = parts.isEmpty() ? QStringLiteral("全局") : parts.join(QStringLiteral(", "));
        }
        // A file may leave the scope out, but a stated one must fit the users. "全局" next to a user
        // is refused rather than guessed at.
        if (reason.isEmpty() && !e.scope.isEmpty() && e.scope != (ids.empty() ? QStringLiteral("全局") : QStringLiteral("自定义")))
            reason = QStringLiteral("范围 \"%1\" 与用户不符: 全局不列用户, 自定义至少列一个用户").arg(e.scope);

        IDataPtr record;
        if (net) {
            NetPtr rec(new CNetworkConnectWhite());
            rec->m_strName = name;
            rec->m_strAddress = e.address.toStdString();
            rec->m_strPort = e.port.toStdString();
            rec->m_vecUserIds = ids;
            rec->m_strRemark = e.remark.toStdString();
            // Carries the revision the plan was made from, 0 for a new entry.
            rec->m_nRevision = revision;
            if (reason.isEmpty())
                reason = CWhitelistRules::addressError(e.address);
            if (reason.isEmpty())
                reason = CWhitelistRules::portError(e.port);
            const QString before[] = {storedNet ? qs(storedNet->m_strAddress) : QString(),
                                      storedNet ? qs(storedNet->m_strPort) : QString(),
                                      storedNet ? state.usersText(storedNet->m_vecUserIds) : QString(),
                                      storedNet ? qs(storedNet->m_strRemark) : QString()};
            const QString after[] = {e.address, e.port, fileUsers, e.remark};
            const QString names[] = {QStringLiteral("地址"), QStringLiteral("端口"), QStringLiteral("用户"), QStringLiteral("备注")};
            // The three arrays run in parallel. A new entry lists all four fields, a stored one
            // only those that differ.
            for (int i = 0; i < 4; ++i)
                if (!stored || before[i] != after[i])
                    item.fields.push_back({names[i], before[i], after[i]});
            record = rec;
        } else {
            ModPtr rec(new CFrameWorkWhite());
            rec->m_strName = name;
            rec->m_strMd5 = e.md5.toStdString();
            rec->m_vecUserIds = ids;
            rec->m_strRemark = e.remark.toStdString();
            rec->m_nRevision = revision;
            // The file holds no blacklist: an import keeps the module's own.
            if (storedMod)
                rec->m_vecBlackList = storedMod->m_vecBlackList;
            // Only new names are tested against the name rule; a module already stored keeps its
            // name.
            if (reason.isEmpty() && !stored)
                reason = CWhitelistRules::moduleNameError(e.name);
            if (reason.isEmpty())
                reason = CWhitelistRules::md5Error(e.md5);
            const QString before[] = {storedMod ? qs(storedMod->m_strMd5) : QString(),
                                      storedMod ? state.usersText(storedMod->m_vecUserIds) : QString(),
                                      storedMod ? qs(storedMod->m_strRemark) : QString()};
            const QString after[] = {e.md5, fileUsers, e.remark};
            const QString names[] = {QStringLiteral("MD5"), QStringLiteral("用户"), QStringLiteral("备注")};
            for (int i = 0; i < 3; ++i)
                if (!stored || before[i] != after[i])
                    item.fields.push_back({names[i], before[i], after[i]});
            record = rec;
        }
        // takeRecords is called for its verdict alone: the copies are dropped and the step uses
        // `record`.
        if (reason.isEmpty()) {
            std::vector<IDataPtr> copies;
            const RKError taken = handler->takeRecords(opOf(item.wanted), {record}, copies);
            if (!taken.isSuccess())
                reason = qs(taken.errorMsg());
        }
        // Comes before the checks for running modules and rights, so a full export imported again
        // isn't refused because of entries it doesn't touch.
        if (reason.isEmpty() && stored && item.fields.empty()) {
            ++plan.unchanged;
            continue;
        }
        if (reason.isEmpty() && storedMod && !storedMod->m_mapRunInfo.empty())
            reason = QStringLiteral("功能扩展模块 %1 正在运行, 请勿操作").arg(e.name);
        if (reason.isEmpty()) {
            const RKError right = rightFor(e.kind, opOf(item.wanted));
            if (!right.isSuccess())
                reason = qs(right.errorMsg());
        }
        // `wanted` keeps what the entry asked for, which refuse needs to write the audit row under
        // the right operation.
        item.reason = reason;
        item.action = reason.isEmpty() ? item.wanted : CImportPlan::Refused;
        plan.items.push_back(item);
        records.push_back(record);
    }

    // Replacing: what the file leaves out of a list it holds goes.
    const auto removal = [&](CWhitelistFile::EKind kind, const std::string& name, int revision, IDataPtr record,
                             const std::vector<CImportPlan::Field>& fields, bool running) {
        // Being named in the file is enough to stay, even if that file entry was refused.
        if (lineOf.count(std::make_pair(int(kind), name)))
            return;
        // Entries to be removed join the token, so a change to one of them after the dry run is
        // noticed.
        see(kind, name, revision);
        CImportPlan::Item item;
        item.kind = kind;
        item.name = qs(name);
        item.wanted = CImportPlan::Remove;
        item.fields = fields;
        if (running)
            item.reason = QStringLiteral("功能扩展模块 %1 正在运行, 请勿操作").arg(qs(name));
        if (item.reason.isEmpty()) {
            const RKError right = rightFor(kind, rkservice::OPERATE_DELETE);
            if (!right.isSuccess())
                item.reason = qs(right.errorMsg());
        }
        item.action = item.reason.isEmpty() ? CImportPlan::Remove : CImportPlan::Refused;
        plan.items.push_back(item);
        records.push_back(record);
    };
    // A list the file doesn't hold is left alone: a file with modules only never removes network
    // entries.
    if (mode == CImportPlan::Replace && file.hasNetwork)
        for (const NetPtr& n : state.network)
            removal(CWhitelistFile::Network, n->m_strName, n->m_nRevision, n,
                    {{QStringLiteral("地址"), qs(n->m_strAddress), QString()},
                     {QStringLiteral("端口"), qs(n->m_strPort), QString()},
                     {QStringLiteral("用户"), state.usersText(n->m_vecUserIds), QString()},
                     {QStringLiteral("备注"), qs(n->m_strRemark), QString()}},
                    false);
    if (mode == CImportPlan::Replace && file.hasModules)
        for (const ModPtr& m : state.modules)
            removal(CWhitelistFile::Module, m->m_strName, m->m_nRevision, m,
                    {{QStringLiteral("MD5"), qs(m->m_strMd5), QString()},
                     {QStringLiteral("用户"), state.usersText(m->m_vecUserIds), QString()},
                     {QStringLiteral("备注"), qs(m->m_strRemark), QString()}},
                    !m->m_mapRunInfo.empty());

    // An endpoint belongs to one entry of the list as it will be: the entries kept as they are
    // hold theirs first, then those added or changed, in file order.
    std::map<std::string, std::string> owner; // "address:port" -> name
    std::set<std::string> moving;             // names whose endpoint the plan sets or drops
    // Refused items aren't included, so their stored endpoint stays taken. Because movers give
    // theirs up first, A on h:80 and B on h:81 can swap in one file.
    for (const CImportPlan::Item& item : plan.items)
        if (item.kind == CWhitelistFile::Network && item.action != CImportPlan::Refused)
            moving.insert(item.name.toStdString());
    for (const NetPtr& n : state.network)
        if (!moving.count(n->m_strName))
            owner.emplace(n->m_strAddress + ":" + n->m_strPort, n->m_strName);
    for (size_t i = 0; i < plan.items.size(); ++i) {
        CImportPlan::Item& item = plan.items[i];
        if (item.kind != CWhitelistFile::Network || (item.action != CImportPlan::Add && item.action != CImportPlan::Change))
            continue;
        const auto* rec = static_cast<const CNetworkConnectWhite*>(records[i].get());
        // emplace changes nothing if the endpoint is taken, and then returns the holder. Of two
        // new entries with the same endpoint the first in the file gets it and the second is
        // refused.
        const auto taken = owner.emplace(rec->m_strAddress + ":" + rec->m_strPort, rec->m_strName);
        if (!taken.second && taken.first->second != rec->m_strName) {
            item.action = CImportPlan::Refused;
            item.reason = QStringLiteral("该网络连接地址和端口在白名单中已存在 (%1)").arg(qs(taken.first->second));
        }
    }

    // Built only now, because the endpoint pass above can still refuse items. The steps keep the
    // order of the plan.
    for (size_t i = 0; i < plan.items.size(); ++i)
        if (plan.items[i].action != CImportPlan::Refused)
            steps.push_back({dataTypeOf(plan.items[i].kind), opOf(plan.items[i].action), records[i]});
    // Sorting makes the token independent of the order in the file. The first 16 hex digits of the
    // hash are kept; a network entry "db" at revision 3 that moves to 4 gives another token.
    seen.sort();
    plan.token = QString::fromLatin1(
        QCryptographicHash::hash(seen.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return err;
}

// Makes the plan in a read transaction and changes nothing. Passing plan.token to apply as the
// expected token ties the later import to the state shown here.
RKError CWhitelistImport::dryRun(const CWhitelistFile& file, CImportPlan::EMode mode, CImportPlan& plan)
{
    QSqlDatabase* db = nullptr;
    RKError err = m_store.begin(m_store.dialect().beginRead(), QString(), db);
    if (!err.isSuccess())
        return err;
    const CStoreSql sql(*db, m_store.dialect(), m_store.busyTimeoutMs());
    const std::string user = m_store.signedInUser();
    // Refusals in a dry run are only returned; nothing is written to the trail.
    err = m_store.checkUser(sql, user, QStringLiteral("导入白名单"));
    State state;
    std::vector<Step> steps;
    if (err.isSuccess())
        err = readState(sql, state);
    if (err.isSuccess())
        err = makePlan(sql, user, state, file, mode, plan, steps);
    sql.exec(m_store.dialect().commit());
    return err;
}

// Writes the refusal to the trail inside the open transaction and ends that transaction, so the
// caller must have undone its changes first. With itemReasons only refused items get a row, each
// with its own reason; otherwise every item gets one with the common text.
RKError CWhitelistImport::refuse(const CStoreSql& sql, const std::string& user, const CImportPlan& plan,
                                 const RKError& refusal, bool itemReasons) const
{
    RKError err;
    for (const CImportPlan::Item& item : plan.items) {
        if (itemReasons && item.action != CImportPlan::Refused)
            continue;
        CSqlStore::AuditRow row;
        row.name = item.name.toStdString();
        const QString text = itemReasons ? item.reason : qs(refusal.errorMsg());
        const CImportPlan::EAction wanted = item.action == CImportPlan::Refused ? item.wanted : item.action;
        if (err.isSuccess())
            err = m_store.writeAudit(sql, dataTypeOf(item.kind), opOf(wanted), user, {row}, text);
    }
    // A plan without items would leave no trace, so one row without entry details records the
    // attempt.
    if (err.isSuccess() && plan.items.empty())
        err = m_store.writeAudit(sql, rkservice::DATA_TYPE_NETWORK_WHITE, rkservice::OPERATE_SAVE, user,
                                 {CSqlStore::AuditRow()}, qs(refusal.errorMsg()));
    // Notice of the trail is given only once its rows are committed; otherwise everything is
    // rolled back.
    if (err.isSuccess() && sql.exec(m_store.dialect().commit()).isSuccess())
        m_store.notifyTrail();
    else
        sql.exec(m_store.dialect().rollback());
    // The caller gets the original refusal, even if it could not be written to the trail.
    return refusal;
}

// Every way out after a successful begin ends the transaction, through refuse, rollback or
// commitWrite. `plan` tells the caller what was decided, also after a refusal.
RKError CWhitelistImport::apply(const CWhitelistFile& file, CImportPlan::EMode mode, const QString& expectedToken,
                                CImportPlan& plan)
{
    QSqlDatabase* db = nullptr;
    // The write transaction starts before the state is read, so planning and writing happen within
    // the same one.
    RKError err = m_store.begin(m_store.dialect().beginWrite(), m_store.dialect().lockForWrite(), db);
    if (!err.isSuccess())
        return err;
    const CStoreSql sql(*db, m_store.dialect(), m_store.busyTimeoutMs());
    const std::string user = m_store.signedInUser();
    const auto rollback = [&](const RKError& e) {
        sql.exec(m_store.dialect().rollback());
        return e;
    };
    err = m_store.checkUser(sql, user, QStringLiteral("导入白名单"));
    if (!err.isSuccess()) {
        // An emptied plan makes refuse write its single general row, and no old items of the
        // caller remain.
        plan = CImportPlan();
        return refuse(sql, user, plan, err, false);
    }
    State state;
    std::vector<Step> steps;
    err = readState(sql, state);
    if (err.isSuccess())
        err = makePlan(sql, user, state, file, mode, plan, steps);
    if (!err.isSuccess())
        return rollback(err);
    // An empty expected token skips the comparison. It comes before the test for refusals, so a
    // changed store is reported as such and not as faulty entries.
    if (!expectedToken.isEmpty() && plan.token != expectedToken)
        return refuse(sql, user, plan, failure(kRevisionChanged), false);
    if (plan.hasRefusals())
        return refuse(sql, user, plan,
                      failure(QStringLiteral("导入被拒绝: %1 条记录不能导入, 未做任何修改").arg(plan.count(CImportPlan::Refused))),
                      true);

    // The trail keeps each entry as it was and as imported, written with the change.
    err = sql.exec(QStringLiteral("SAVEPOINT import"));
    // Changes and their audit rows are made after the savepoint, so both can be undone together
    // without ending the transaction.
    const int total = int(steps.size());
    for (int i = 0; err.isSuccess() && i < total; ++i) {
        const Step& step = steps[size_t(i)];
        const IStoreHandler* handler = CStoreHandlers::find(step.dataType);
        CSqlStore::AuditRow row;
        row.name = step.record->getKey();
        // Must run before handler->apply, which would overwrite or delete the values to be kept as
        // `before`.
        err = handler->storedFields(sql, *step.record, row.before);
        // After a delete there is nothing to show, so `after` stays as the row was created.
        if (step.op != rkservice::OPERATE_DELETE)
            row.after = handler->auditFields(*step.record);
        if (err.isSuccess())
            err = handler->apply(sql, step.op, *step.record);
        if (err.isSuccess())
            err = m_store.writeAudit(sql, step.dataType, step.op, user, {row}, QString());
        // Reports after every 200 steps and after the last one: 450 steps report 200, 400 and 450.
        if (m_progress && (i % 200 == 199 || i + 1 == total))
            m_progress(i + 1, total);
    }
    if (!err.isSuccess()) {
        // Going back to the savepoint drops the changes but leaves the transaction open, so refuse
        // can still record the failure and commit it. If even that fails, everything is rolled
        // back without a trail.
        if (sql.exec(QStringLiteral("ROLLBACK TO SAVEPOINT import")).isSuccess())
            return refuse(sql, user, plan, err, false);
        return rollback(err);
    }
    return m_store.commitWrite(*db, sql);
}
