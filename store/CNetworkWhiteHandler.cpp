/*
 * Reads and writes the network whitelist: a network_white row per entry and its users as ordered
 * rows in network_white_users. Reading merges the two tables in one pass. A write checks the name,
 * and for a save or delete the revision, before it changes the entry. The audit fields of a
 * request and of a stored entry come from the same function, so the two can be compared.
 */
#include "CNetworkWhiteHandler.h"

#include "CListCursor.h"

#include <boost/make_shared.hpp>

#include <QSqlQuery>
#include <QVariant>

using storesql::qs;
using storesql::ss;
using utils::RKError;

int CNetworkWhiteHandler::dataType() const
{
    return rkservice::DATA_TYPE_NETWORK_WHITE;
}

int CNetworkWhiteHandler::requiredRight(int op) const
{
    // store_check_entry() demands the same numbers for insert, update and delete on PostgreSQL, so
    // a change here needs one there.
    switch (op) {
    case rkservice::OPERATE_ADD: return 10672;
    case rkservice::OPERATE_SAVE: return 10674;
    case rkservice::OPERATE_DELETE: return 10676;
    default: return 0;
    }
}

QString CNetworkWhiteHandler::noun() const
{
    return QStringLiteral("网络连接");
}

QString CNetworkWhiteHandler::listName() const
{
    return QStringLiteral("网络连接白名单");
}

RKError CNetworkWhiteHandler::read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq&,
                                   std::vector<rkservice::IDataPtr>& records) const
{
    // The user lists merged into the entries as they are read (both in id order).
    CListCursor users(sql, QStringLiteral("SELECT entry_id, user_id FROM network_white_users ORDER BY entry_id, pos"));
    RKError err = users.error();
    CRowReader rows(sql, QStringLiteral("SELECT id, name, address, port, remark, revision FROM network_white ORDER BY id"));
    if (err.isSuccess())
        err = rows.error();
    while (err.isSuccess() && rows.next()) {
        boost::shared_ptr<rkservice::CNetworkConnectWhite> rec = boost::make_shared<rkservice::CNetworkConnectWhite>();
        rows.text(1, rec->m_strName);
        rows.text(2, rec->m_strAddress);
        rows.text(3, rec->m_strPort);
        rows.text(4, rec->m_strRemark);
        std::vector<std::string>& ids = rec->m_vecUserIds;
        // Column 0 of the user rows is the entry's id, column 1 the user. Their order by pos
        // carries over into m_vecUserIds.
        users.take(rows.integer(0), [&ids](const CRowReader& row) {
            ids.emplace_back();
            row.text(1, ids.back());
        });
        rec->m_nRevision = int(rows.integer(5));
        records.push_back(std::move(rec));
    }
    // A failure while reading on is no end of the list.
    if (err.isSuccess())
        err = rows.error();
    // Without this check, users that could not be read would look like an entry with fewer users.
    if (err.isSuccess())
        err = users.error();
    return err;
}

QJsonObject CNetworkWhiteHandler::auditFields(const rkservice::IData& record) const
{
    const auto* rec = dynamic_cast<const rkservice::CNetworkConnectWhite*>(&record);
    if (!rec)
        return QJsonObject();
    // The keys must match those of store_entry_fields(): at commit the server compares the trail's
    // JSON with its own, so a key changed on one side alone makes the commit fail. The revision is
    // in neither.
    return QJsonObject{{QStringLiteral("name"), qs(rec->m_strName)},
                       {QStringLiteral("address"), qs(rec->m_strAddress)},
                       {QStringLiteral("port"), qs(rec->m_strPort)},
                       {QStringLiteral("userIds"), storesql::jsonTexts(rec->m_vecUserIds)},
                       {QStringLiteral("remark"), qs(rec->m_strRemark)}};
}

RKError CNetworkWhiteHandler::storedFields(const CStoreSql& sql, const rkservice::IData& record, QJsonObject& fields) const
{
    // A name that is not stored gives success with empty fields, the '{}' that the server checks
    // expect as the state before an insert.
    fields = QJsonObject();
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT id, address, port, remark FROM network_white WHERE name = ?"),
                           {qs(record.getKey())});
    if (!err.isSuccess() || !q.next())
        return err;
    rkservice::CNetworkConnectWhite stored;
    stored.m_strName = record.getKey();
    stored.m_strAddress = ss(q.value(1));
    stored.m_strPort = ss(q.value(2));
    stored.m_strRemark = ss(q.value(3));
    const qint64 id = q.value(0).toLongLong();
    // The id and texts are copied out above because finish() drops the row they are read from.
    q.finish();
    err = sql.readTexts(QStringLiteral("SELECT user_id FROM network_white_users WHERE entry_id = ? ORDER BY pos"), {id},
                        stored.m_vecUserIds);
    if (err.isSuccess())
        fields = auditFields(stored);
    return err;
}

std::vector<std::pair<QString, const std::string*>> CNetworkWhiteHandler::writtenTexts(
    int op, const rkservice::CNetworkConnectWhite& rec) const
{
    std::vector<std::pair<QString, const std::string*>> out;
    if (op == rkservice::OPERATE_DELETE)
        return out;
    if (op == rkservice::OPERATE_ADD)
        out.emplace_back(QStringLiteral("名称"), &rec.m_strName);
    out.emplace_back(QStringLiteral("地址"), &rec.m_strAddress);
    out.emplace_back(QStringLiteral("端口"), &rec.m_strPort);
    out.emplace_back(QStringLiteral("备注"), &rec.m_strRemark);
    // By reference: the address of a loop copy would dangle once its turn ends.
    for (const std::string& id : rec.m_vecUserIds)
        out.emplace_back(QStringLiteral("用户"), &id);
    return out;
}

RKError CNetworkWhiteHandler::applyRecord(const CStoreSql& sql, int op, const rkservice::CNetworkConnectWhite& rec) const
{
    qint64 id = 0;
    int revision = 0;
    RKError err;
    switch (op) {
    case rkservice::OPERATE_ADD: {
        err = addNew(sql, "network_white", rec.m_strName, id);
        if (err.isSuccess())
            err = nextRevision(sql, revision);
        // With the server checks installed, the trigger takes a further number for a login that is
        // not exempt and stores that one: from a counter at 7, nextRevision() gives 8 and the row
        // gets 9.
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("INSERT INTO network_white(name, address, port, remark, revision) VALUES(?, ?, ?, ?, ?)"),
                           {qs(rec.m_strName), qs(rec.m_strAddress), qs(rec.m_strPort), qs(rec.m_strRemark), revision});
        // Read back by name: the new row's id without an engine-specific last-insert call.
        if (err.isSuccess())
            err = sql.findId("network_white", rec.m_strName, id);
        // The users follow the entry's row: they need its id, and store_check_part() refuses list
        // rows whose entry was not changed earlier in the same transaction.
        if (err.isSuccess())
            err = sql.replaceList("network_white_users", "entry_id", "user_id", id, rec.m_vecUserIds);
        break;
    }
    case rkservice::OPERATE_SAVE:
        err = existing(sql, "network_white", rec.m_strName, id);
        // If two clients read revision 5 and one saves, the row holds a higher number, and the
        // other's save, still carrying 5, is refused here.
        if (err.isSuccess())
            err = unchangedSince(sql, "network_white", id, rec.m_nRevision);
        if (err.isSuccess())
            err = nextRevision(sql, revision);
        // The name is left out, as it is what finds the row; a save cannot rename an entry. The
        // update runs even when only the users differ, so that the entry still gets a new
        // revision.
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("UPDATE network_white SET address = ?, port = ?, remark = ?, revision = ? WHERE id = ?"),
                           {qs(rec.m_strAddress), qs(rec.m_strPort), qs(rec.m_strRemark), revision, id});
        if (err.isSuccess())
            err = sql.replaceList("network_white_users", "entry_id", "user_id", id, rec.m_vecUserIds);
        break;
    default: // delete
        // No new revision is taken, since the row that would carry it goes away.
        err = existing(sql, "network_white", rec.m_strName, id);
        // A delete of an entry changed since it was read would throw away a change unseen.
        if (err.isSuccess())
            err = unchangedSince(sql, "network_white", id, rec.m_nRevision);
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("DELETE FROM network_white WHERE id = ?"), {id});
        break;
    }
    return err;
}
