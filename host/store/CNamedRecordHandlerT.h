/*
 * Shared base for handlers whose records are identified by a name. takeRecords checks the incoming
 * records and copies them, and apply later hands one record to the derived class through
 * applyRecord. The protected helpers look up the row by name or compare its revision before a
 * derived class changes anything. They only read, and report a refusal as an error with a message
 * for the user.
 */
#pragma once

#include "CStoreSql.h"
#include "IStoreHandler.h"
#include "records/DataTypes.h"

#include <QSqlQuery>
#include <QVariant>
#include <boost/pointer_cast.hpp>

// A handler of records that are named by m_strName and added, saved and deleted one by one.
template <class Record>
class CNamedRecordHandlerT : public IStoreHandler
{
public:
    bool writable() const override { return true; }

    // "网络连接白名单": the list the records belong to, in messages.
    virtual QString listName() const = 0;

    QString operationName(int op) const override
    {
        switch (op) {
        case rkservice::OPERATE_ADD: return QStringLiteral("添加") + listName();
        case rkservice::OPERATE_SAVE: return QStringLiteral("编辑") + listName();
        case rkservice::OPERATE_DELETE: return QStringLiteral("删除") + listName();
        default: return IStoreHandler::operationName(op);
        }
    }

    utils::RKError takeRecords(const std::vector<rkservice::IDataPtr>& records,
                               std::vector<rkservice::IDataPtr>& copies) const override
    {
        for (const rkservice::IDataPtr& data : records) {
            // The cast gives null both for a null pointer and for a record of another type, so one
            // check refuses both. On a refusal, copies may already hold the records before the bad
            // one.
            auto rec = boost::dynamic_pointer_cast<Record>(data);
            if (!rec)
                return storesql::failure(QStringLiteral("请求中的记录不是%1记录").arg(listName()));
            if (rec->m_strName.empty())
                return storesql::failure(QStringLiteral("%1名称不能为空").arg(noun()));
            copies.push_back(rkservice::IDataPtr(new Record(*rec)));
        }
        return utils::RKError::ok();
    }

    utils::RKError apply(const CStoreSql& sql, int op, const rkservice::IData& record) const override
    {
        // This cast is unchecked: the record must be a Record, as the copies made by takeRecords
        // are.
        return applyRecord(sql, op, static_cast<const Record&>(record));
    }

protected:
    virtual utils::RKError applyRecord(const CStoreSql& sql, int op, const Record& rec) const = 0;

    // The existing row a save, delete or force stop works on, or the refusal.
    utils::RKError existing(const CStoreSql& sql, const char* table, const std::string& name, qint64& id) const
    {
        // An id of 0 stands for "no such name", so a successful lookup can still end in a refusal.
        utils::RKError err = sql.findId(table, name, id);
        if (err.isSuccess() && id == 0)
            return storesql::failure(QStringLiteral("%1 \"%2\" 不存在").arg(noun(), storesql::qs(name)));
        return err;
    }

    // A save must carry the revision it read: anything else undoes a change made since.
    utils::RKError unchangedSince(const CStoreSql& sql, const char* table, qint64 id, int revision) const
    {
        QSqlQuery q(sql.db());
        utils::RKError err =
            sql.exec(q, QStringLiteral("SELECT revision FROM %1 WHERE id = ?").arg(QLatin1String(table)), {id});
        // If no row has this id the result is success, so call existing first to get an id that
        // was found.
        if (err.isSuccess() && q.next() && q.value(0).toLongLong() != revision)
            return storesql::failure(QStringLiteral("该记录已被他人修改, 请刷新后重试"));
        return err;
    }

    // Inserts nothing: it only makes sure the name is free, leaving id at 0 on success. The insert
    // is up to the caller.
    utils::RKError addNew(const CStoreSql& sql, const char* table, const std::string& name, qint64& id) const
    {
        utils::RKError err = sql.findId(table, name, id);
        if (err.isSuccess() && id != 0)
            return storesql::failure(QStringLiteral("%1 \"%2\" 已存在").arg(noun(), storesql::qs(name)));
        return err;
    }
};
