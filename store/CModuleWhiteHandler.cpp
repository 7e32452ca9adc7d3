/*
 * Stores, reads and audits the whitelist's modules with their users, blacklist and current runs.
 * Reading has two paths to the same records: readLogged() merges four ordered results for a full
 * list, while loggedRows() and takeLoggedRow() handle selected ids through one combined statement.
 * Writing goes through applyRecord(), which checks the sent revision before a save, delete or
 * force stop changes a module. The methods keep no state between calls; what they share is the
 * connection passed in and, on the reading side, the pairing of ids with records by position.
 */
#include "CModuleWhiteHandler.h"

#include "CListCursor.h"
#include "IStoreDialect.h"

#include <boost/make_shared.hpp>

#include <QSqlQuery>
#include <QVariant>
#include <set>

using storesql::qs;
using storesql::ss;
using utils::RKError;

namespace {
// Required for a force stop, and offered as the alternative for a save that leaves the MD5, remark
// and users as stored.
const int RIGHT_RUN_MONITOR = 12534;
}

int CModuleWhiteHandler::dataType() const
{
    return rkservice::DATA_TYPE_FRAMEWORK_WHITE;
}

int CModuleWhiteHandler::requiredRight(int op) const
{
    switch (op) {
    case rkservice::OPERATE_ADD: return 12531;
    case rkservice::OPERATE_SAVE: return 12532;
    case rkservice::OPERATE_DELETE: return 12533;
    case rkservice::OPERATE_FORCE_STOP: return RIGHT_RUN_MONITOR;
    default: return 0;
    }
}

// Compares the sent record with the stored one and sets right only if MD5, remark and users all
// match; otherwise it stays 0. The blacklist is left out of the comparison, so a save that changes
// nothing but the blacklist qualifies. A new editable field must be compared here too, or changing
// it would need only the monitor right.
RKError CModuleWhiteHandler::alternativeRight(const CStoreSql& sql, int op, const rkservice::IData& record,
                                              int& right) const
{
    right = 0;
    if (op != rkservice::OPERATE_SAVE)
        return RKError::ok();
    // The cast is unchecked: callers must pass a record of this handler's own type.
    const rkservice::CFrameWorkWhite& rec = static_cast<const rkservice::CFrameWorkWhite&>(record);
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT id, md5, remark FROM module_white WHERE name = ?"),
                           {qs(rec.m_strName)});
    if (!err.isSuccess() || !q.next())
        return err; // an unknown module: the save needs its own right, and fails on its own
    const qint64 id = q.value(0).toLongLong();
    if (ss(q.value(1)) != rec.m_strMd5 || ss(q.value(2)) != rec.m_strRemark)
        return RKError::ok();
    // The id is already copied out, so the first result can be closed before q runs the next
    // statement.
    q.finish();
    std::vector<std::string> users;
    // The vectors are compared in order, so pos matters: stored {a, b} against sent {b, a} counts
    // as a change.
    err = sql.exec(q, QStringLiteral("SELECT user_id FROM module_white_users WHERE module_id = ? ORDER BY pos"), {id});
    while (err.isSuccess() && q.next())
        users.push_back(ss(q.value(0)));
    // A failed read may leave a partial list that happens to match, hence the check of err first.
    if (err.isSuccess() && users == rec.m_vecUserIds)
        right = RIGHT_RUN_MONITOR;
    return err;
}

QString CModuleWhiteHandler::noun() const
{
    return QStringLiteral("功能扩展模块");
}

QString CModuleWhiteHandler::listName() const
{
    return QStringLiteral("功能扩展模块白名单");
}

QString CModuleWhiteHandler::operationName(int op) const
{
    if (op == rkservice::OPERATE_FORCE_STOP)
        return QStringLiteral("强制停止功能扩展模块");
    return CNamedRecordHandlerT::operationName(op);
}

// The request's conditions are not used: the whole list is read, and the ids are dropped.
RKError CModuleWhiteHandler::read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq&,
                                  std::vector<rkservice::IDataPtr>& records) const
{
    std::vector<qint64> ids;
    return readLogged(sql, ids, records);
}

// Appends to both vectors in step, so after a call on empty vectors ids[i] is the id of
// records[i]. On a failure the records read so far stay in them, and the caller must go by the
// error.
RKError CModuleWhiteHandler::readLogged(const CStoreSql& sql, std::vector<qint64>& ids,
                                        std::vector<rkservice::IDataPtr>& records) const
{
    // Every list in module order, merged into the modules as they are read: no map of the lists,
    // one allocation for each record and text.
    CListCursor users(sql, QStringLiteral("SELECT module_id, user_id FROM module_white_users ORDER BY module_id, pos"));
    CListCursor blacklist(sql, QStringLiteral("SELECT module_id, user_name FROM module_blacklist ORDER BY module_id, pos"));
    // Runs need no pos: they go into a map, which orders them by key.
    CListCursor runs(sql, QStringLiteral("SELECT module_id, run_key, started FROM module_runs ORDER BY module_id"));
    RKError err = users.error();
    if (err.isSuccess())
        err = blacklist.error();
    if (err.isSuccess())
        err = runs.error();
    // Ascending ids are what take() relies on. With child rows for 3, 3, 5, 7 and modules 3 and 7,
    // take(3) uses two rows and take(7) passes over 5; asking for 7 first would lose the rows of
    // 3.
    CRowReader rows(sql, QStringLiteral("SELECT id, name, md5, remark, revision FROM module_white ORDER BY id"));
    if (err.isSuccess())
        err = rows.error();
    // The returned function holds a reference to the list, so it must not outlive the record.
    // Column 0 is the owner id, the text is column 1.
    const auto appendText = [](std::vector<std::string>& list) {
        return [&list](const CRowReader& row) {
            list.emplace_back();
            row.text(1, list.back());
        };
    };
    std::string key;
    while (err.isSuccess() && rows.next()) {
        const qint64 id = rows.integer(0);
        boost::shared_ptr<rkservice::CFrameWorkWhite> rec = boost::make_shared<rkservice::CFrameWorkWhite>();
        rows.text(1, rec->m_strName);
        rows.text(2, rec->m_strMd5);
        rows.text(3, rec->m_strRemark);
        users.take(id, appendText(rec->m_vecUserIds));
        blacklist.take(id, appendText(rec->m_vecBlackList));
        // The key is read first because it selects the map entry that the start time is written
        // into.
        runs.take(id, [&](const CRowReader& row) {
            row.text(1, key);
            row.text(2, rec->m_mapRunInfo[key]);
        });
        rec->m_nRevision = int(rows.integer(4));
        ids.push_back(id);
        records.push_back(std::move(rec));
    }
    // A failure while reading on is no end of the list.
    for (const utils::RKError* more : {&rows.error(), &users.error(), &blacklist.error(), &runs.error()})
        if (err.isSuccess())
            err = *more;
    return err;
}

// The four selects must keep the same eight columns, as takeLoggedRow() reads them by position:
// kind, module id, pos, revision, a zero, then three texts. A list row uses the first text, a run
// the first two. The union sets no order itself; the statement around it has to.
QString CModuleWhiteHandler::loggedRows(const IStoreDialect& dialect, const QString& ids) const
{
    // The few modules of a push with their lists, in the log's statement: each statement costs
    // the server its round of parse, plan and reply whatever it reads. Kind 2 is the module, 3 its
    // users, 4 its blacklist, 5 its runs.
    return QStringLiteral("SELECT 2, id, 0, revision, 0, name, md5, remark FROM %1"
                          " UNION ALL SELECT 3, module_id, pos, 0, 0, user_id, NULL, NULL FROM %2"
                          " UNION ALL SELECT 4, module_id, pos, 0, 0, user_name, NULL, NULL FROM %3"
                          " UNION ALL SELECT 5, module_id, 0, 0, 0, run_key, started, NULL FROM %4")
        .arg(dialect.rowsWithIds(QStringLiteral("module_white"), QStringLiteral("id"), ids),
             dialect.rowsWithIds(QStringLiteral("module_white_users"), QStringLiteral("module_id"), ids),
             dialect.rowsWithIds(QStringLiteral("module_blacklist"), QStringLiteral("module_id"), ids),
             dialect.rowsWithIds(QStringLiteral("module_runs"), QStringLiteral("module_id"), ids));
}

// Builds records from rows that must come grouped by module, the module's own row first and its
// list rows in pos order. With rows (kind 2, id 5), (3, 5), (2, 9), (3, 8), the user of 5 is added
// to its record, and the row of 8 is dropped because the last id is 9. Sorting by kind before id
// would drop the lists of all modules but the last.
void CModuleWhiteHandler::takeLoggedRow(const QSqlQuery& row, std::vector<qint64>& ids,
                                        std::vector<rkservice::IDataPtr>& records) const
{
    const int kind = row.value(0).toInt();
    const qint64 id = row.value(1).toLongLong();
    if (kind == 2) {
        boost::shared_ptr<rkservice::CFrameWorkWhite> rec = boost::make_shared<rkservice::CFrameWorkWhite>();
        rec->m_nRevision = row.value(3).toInt();
        storesql::assignText(rec->m_strName, row.value(5));
        storesql::assignText(rec->m_strMd5, row.value(6));
        storesql::assignText(rec->m_strRemark, row.value(7));
        ids.push_back(id);
        records.push_back(std::move(rec));
        return;
    }
    // A list comes after its module's row; the rows of a module gone meanwhile have none.
    if (ids.empty() || ids.back() != id)
        return;
    // ids and records grow together in the branch above, so a matching last id means the last
    // record is this module's, and its type is known.
    auto& rec = static_cast<rkservice::CFrameWorkWhite&>(*records.back());
    if (kind == 5) {
        std::string key;
        storesql::assignText(key, row.value(5));
        storesql::assignText(rec.m_mapRunInfo[key], row.value(6));
        return;
    }
    // Any kind other than 2, 3 and 5 ends up in the blacklist, so a new kind needs its own branch
    // before this.
    std::vector<std::string>& list = kind == 3 ? rec.m_vecUserIds : rec.m_vecBlackList;
    list.emplace_back();
    storesql::assignText(list.back(), row.value(5));
}

// Deletes the module's runs whose user is on the blacklist. The user is the part of the run key
// before the first colon: "li:7" is checked as "li", a key without a colon as a whole. The match
// is exact, including case.
RKError CModuleWhiteHandler::endBlacklistedRuns(const CStoreSql& sql, qint64 id, const std::vector<std::string>& blacklist) const
{
    const std::set<std::string> barred(blacklist.begin(), blacklist.end());
    std::vector<QString> ended;
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT run_key FROM module_runs WHERE module_id = ?"), {id});
    while (err.isSuccess() && q.next()) {
        const QString key = q.value(0).toString();
        if (barred.count(key.section(QLatin1Char(':'), 0, 0).toStdString()))
            ended.push_back(key);
    }
    // Keys are collected first and the result closed, so no row is deleted from the table while it
    // is still being read.
    q.finish();
    for (size_t i = 0; err.isSuccess() && i < ended.size(); ++i)
        err = sql.exec(QStringLiteral("DELETE FROM module_runs WHERE module_id = ? AND run_key = ?"), {id, ended[i]});
    return err;
}

// Gives an empty object for a record of another type. Revision and runs are left out.
// storedFields() uses this too, so stored and sent values have the same keys and can be compared.
QJsonObject CModuleWhiteHandler::auditFields(const rkservice::IData& record) const
{
    const auto* rec = dynamic_cast<const rkservice::CFrameWorkWhite*>(&record);
    if (!rec)
        return QJsonObject();
    return QJsonObject{{QStringLiteral("name"), qs(rec->m_strName)},
                       {QStringLiteral("md5"), qs(rec->m_strMd5)},
                       {QStringLiteral("userIds"), storesql::jsonTexts(rec->m_vecUserIds)},
                       {QStringLiteral("remark"), qs(rec->m_strRemark)},
                       {QStringLiteral("blackList"), storesql::jsonTexts(rec->m_vecBlackList)}};
}

// An unknown name is no error: it returns success with empty fields. The fields are filled only
// after all three reads succeed, so a failure never leaves half a record in them.
RKError CModuleWhiteHandler::storedFields(const CStoreSql& sql, const rkservice::IData& record, QJsonObject& fields) const
{
    fields = QJsonObject();
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT id, md5, remark FROM module_white WHERE name = ?"), {qs(record.getKey())});
    if (!err.isSuccess() || !q.next())
        return err;
    rkservice::CFrameWorkWhite stored;
    stored.m_strName = record.getKey();
    stored.m_strMd5 = ss(q.value(1));
    stored.m_strRemark = ss(q.value(2));
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    err = sql.readTexts(QStringLiteral("SELECT user_id FROM module_white_users WHERE module_id = ? ORDER BY pos"), {id},
                        stored.m_vecUserIds);
    if (err.isSuccess())
        err = sql.readTexts(QStringLiteral("SELECT user_name FROM module_blacklist WHERE module_id = ? ORDER BY pos"), {id},
                            stored.m_vecBlackList);
    if (err.isSuccess())
        fields = auditFields(stored);
    return err;
}

// The pointers lead into rec, so it must outlive the result and its lists must not change
// meanwhile. A delete writes no text; a save omits the name, which only finds the module; a force
// stop gives just the blacklist.
std::vector<std::pair<QString, const std::string*>> CModuleWhiteHandler::writtenTexts(
    int op, const rkservice::CFrameWorkWhite& rec) const
{
    std::vector<std::pair<QString, const std::string*>> out;
    if (op == rkservice::OPERATE_DELETE)
        return out;
    if (op == rkservice::OPERATE_ADD)
        out.emplace_back(QStringLiteral("名称"), &rec.m_strName);
    if (op != rkservice::OPERATE_FORCE_STOP) {
        out.emplace_back(QStringLiteral("MD5"), &rec.m_strMd5);
        out.emplace_back(QStringLiteral("备注"), &rec.m_strRemark);
        // Taken by reference: the address of a copy would dangle after the loop step.
        for (const std::string& id : rec.m_vecUserIds)
            out.emplace_back(QStringLiteral("用户"), &id);
    }
    for (const std::string& user : rec.m_vecBlackList)
        out.emplace_back(QStringLiteral("黑名单"), &user);
    return out;
}

// Each step runs only if those before it succeeded, and the first error is returned. Statements
// already done are not undone here, so the caller needs a transaction around the call. Add and
// save leave the switch for the shared list writes at the end; delete and force stop return from
// inside it.
RKError CModuleWhiteHandler::applyRecord(const CStoreSql& sql, int op, const rkservice::CFrameWorkWhite& rec) const
{
    qint64 id = 0;
    int revision = 0;
    RKError err;
    switch (op) {
    case rkservice::OPERATE_ADD:
        err = addNew(sql, "module_white", rec.m_strName, id);
        if (err.isSuccess())
            err = nextRevision(sql, revision);
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("INSERT INTO module_white(name, md5, remark, revision) VALUES(?, ?, ?, ?)"),
                           {qs(rec.m_strName), qs(rec.m_strMd5), qs(rec.m_strRemark), revision});
        // Read back by name: the new row's id without an engine-specific last-insert call.
        if (err.isSuccess())
            err = sql.findId("module_white", rec.m_strName, id);
        break;
    // The revision check comes before the new revision is drawn and before any write, so a stale
    // save changes nothing. The name is only looked up, so a save cannot rename a module.
    case rkservice::OPERATE_SAVE:
        err = existing(sql, "module_white", rec.m_strName, id);
        if (err.isSuccess())
            err = unchangedSince(sql, "module_white", id, rec.m_nRevision);
        if (err.isSuccess())
            err = nextRevision(sql, revision);
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("UPDATE module_white SET md5 = ?, remark = ?, revision = ? WHERE id = ?"),
                           {qs(rec.m_strMd5), qs(rec.m_strRemark), revision, id});
        break;
    case rkservice::OPERATE_DELETE:
        err = existing(sql, "module_white", rec.m_strName, id);
        // A delete of a module changed since it was read would throw away a change unseen.
        if (err.isSuccess())
            err = unchangedSince(sql, "module_white", id, rec.m_nRevision);
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("DELETE FROM module_white WHERE id = ?"), {id});
        return err;
    // Catches whatever is not add, save or delete, so a new operation needs its own case or it
    // would run as a force stop.
    default: // force stop
        err = existing(sql, "module_white", rec.m_strName, id);
        // It stores the blacklist as sent, so a stale one would lift bars set meanwhile.
        if (err.isSuccess())
            err = unchangedSince(sql, "module_white", id, rec.m_nRevision);
        // It changes the blacklist: a save that read the entry before is out of date now.
        if (err.isSuccess())
            err = nextRevision(sql, revision);
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("UPDATE module_white SET revision = ? WHERE id = ?"), {revision, id});
        // MD5, remark and users stay as stored, whatever the record holds. The runs are then ended
        // against this same new list.
        if (err.isSuccess())
            err = sql.replaceList("module_blacklist", "module_id", "user_name", id, rec.m_vecBlackList);
        if (err.isSuccess())
            err = endBlacklistedRuns(sql, id, rec.m_vecBlackList);
        return err;
    }
    // Here id is set on both ways in: read back after an add, looked up for a save.
    if (err.isSuccess())
        err = sql.replaceList("module_white_users", "module_id", "user_id", id, rec.m_vecUserIds);
    if (err.isSuccess())
        err = sql.replaceList("module_blacklist", "module_id", "user_name", id, rec.m_vecBlackList);
    return err;
}
