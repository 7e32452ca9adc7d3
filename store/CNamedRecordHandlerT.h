#pragma once

#include "CStoreSql.h"
#include "IStoreHandler.h"
#include "records/DataTypes.h"

#include <QSqlQuery>
#include <QVariant>
#include <boost/pointer_cast.hpp>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

    QString readName() const override { return QStringLiteral("查询") + listName(); }

    utils::RKError takeRecords(int op, const std::vector<rkservice::IDataPtr>& records,
                               std::vector<rkservice::IDataPtr>& copies) const override
    {
        for (const rkservice::IDataPtr& data : records) {
            auto rec = boost::dynamic_pointer_cast<Record>(data);
            if (!rec)
                return storesql::failure(QStringLiteral("请求中的记录不是%1记录").arg(listName()));
            if (rec->m_strName.empty())
                return storesql::failure(QStringLiteral("%1名称不能为空").arg(noun()));
            utils::RKError err = storable(op, *rec);
            if (!err.isSuccess())
                return err;
            copies.push_back(rkservice::IDataPtr(new Record(*rec)));
        }
        return utils::RKError::ok();
    }

    utils::RKError apply(const CStoreSql& sql, int op, const rkservice::IData& record) const override
    {
        return applyRecord(sql, op, static_cast<const Record&>(record));
    }

protected:
    virtual utils::RKError applyRecord(const CStoreSql& sql, int op, const Record& rec) const = 0;

    // The texts the operation writes, each with its field's name in messages ("名称"). A name
    // only looked up by a save, delete or force stop is not among them.
    virtual std::vector<std::pair<QString, const std::string*>> writtenTexts(int op, const Record& rec) const = 0;

    // SQLite's driver reads U+FFFE and U+FFFF back as U+FFFD, so an entry holding one in its
    // name could never be found again: refused on both engines, so that both take the same.
    utils::RKError storable(int op, const Record& rec) const
    {
        for (const auto& field : writtenTexts(op, rec)) {
            const std::string& text = *field.second;
            if (text.find("\xEF\xBF\xBE") != std::string::npos || text.find("\xEF\xBF\xBF") != std::string::npos)
                return storesql::failure(
                    QStringLiteral("%1的%2含有无法保存的字符 U+FFFE 或 U+FFFF, 请去掉后重试").arg(noun(), field.first));
        }
        return utils::RKError::ok();
    }

    // The existing row a save, delete or force stop works on, or the refusal.
    utils::RKError existing(const CStoreSql& sql, const char* table, const std::string& name, qint64& id) const
    {
        utils::RKError err = sql.findId(table, name, id);
        if (err.isSuccess() && id == 0)
            return storesql::failure(QStringLiteral("%1 \"%2\" 不存在").arg(noun(), storesql::qs(name)));
        return err;
    }

    // A save, delete or force stop must carry the revision it read: anything else undoes or
    // loses a change made since. Revisions never repeat for a name (see nextRevision()), so a
    // copy of an entry deleted and added again is refused too.
    utils::RKError unchangedSince(const CStoreSql& sql, const char* table, qint64 id, int revision) const
    {
        QSqlQuery q(sql.db());
        utils::RKError err =
            sql.exec(q, QStringLiteral("SELECT revision FROM %1 WHERE id = ?").arg(QLatin1String(table)), {id});
        if (err.isSuccess() && (!q.next() || q.value(0).toLongLong() != revision))
            return storesql::failure(QStringLiteral("该记录已被他人修改, 请刷新后重试"));
        return err;
    }

    // The revision of an entry added or changed now: the next value of the database's one
    // counter, inside the operation's transaction (whose write lock orders the writers).
    utils::RKError nextRevision(const CStoreSql& sql, int& revision) const
    {
        QSqlQuery q(sql.db());
        utils::RKError err = sql.exec(QStringLiteral("UPDATE store_revisions SET last = last + 1 WHERE id = 1"));
        if (err.isSuccess())
            err = sql.exec(q, QStringLiteral("SELECT last FROM store_revisions WHERE id = 1"));
        if (!err.isSuccess())
            return err;
        if (!q.next())
            return storesql::failure(QStringLiteral("数据库中缺少修订号计数 (store_revisions), 操作未执行"));
        const qint64 last = q.value(0).toLongLong();
        // Records carry an int: a counter beyond it would wrap into revisions given before.
        if (last <= 0 || last > std::numeric_limits<int>::max())
            return storesql::failure(QStringLiteral("修订号计数已用尽 (%1), 操作未执行").arg(last));
        revision = int(last);
        return err;
    }

    utils::RKError addNew(const CStoreSql& sql, const char* table, const std::string& name, qint64& id) const
    {
        utils::RKError err = sql.findId(table, name, id);
        if (err.isSuccess() && id != 0)
            return storesql::failure(QStringLiteral("%1 \"%2\" 已存在").arg(noun(), storesql::qs(name)));
        return err;
    }
};
