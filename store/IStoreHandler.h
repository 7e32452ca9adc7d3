#pragma once

#include "records/CItsmQueryDataReq.h"
#include "utils/RKError.h"

#include <QJsonObject>
#include <QString>
#include <vector>

class CStoreSql;
class IStoreDialect;
class QSqlQuery;

// Everything the store knows about one data type: how it is read, which operations it serves,
// the right each needs and the names its messages use. A data type is added with one handler
// (and one line in CStoreHandlers).
class IStoreHandler
{
public:
    virtual ~IStoreHandler();

    virtual int dataType() const = 0;

    // Reads the records the request asks for; runs inside one read transaction.
    virtual utils::RKError read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq& req,
                                std::vector<rkservice::IDataPtr>& records) const = 0;

    // A type whose rows the schema's triggers log by entry id (module_change_log): a store keeps
    // its last result and reads again only the entries logged since (CChangeLogCache).
    virtual bool hasChangeLog() const { return false; }
    // Every record with its id, both in id order; inside the read transaction.
    virtual utils::RKError readLogged(const CStoreSql& sql, std::vector<qint64>& ids,
                                      std::vector<rkservice::IDataPtr>& records) const;
    // Selects, to be joined by UNION ALL to the log's own rows, of the entries whose id is one of
    // those the select `ids` gives (in its column id; see IStoreDialect::rowsWithIds) and of their
    // lists: eight columns, a kind from 2 up, the entry's id, a number to order by within the
    // entry and kind, two numbers and three texts. Ordered by the entry, then the kind, then that
    // number, each row goes to takeLoggedRow().
    virtual QString loggedRows(const IStoreDialect& dialect, const QString& ids) const;
    // Adds a row of loggedRows() to the records read so far (their ids beside them).
    virtual void takeLoggedRow(const QSqlQuery& row, std::vector<qint64>& ids, std::vector<rkservice::IDataPtr>& records) const;

    // A read that is one unbound select, ordered by its first column (never NULL): the store
    // runs it with the user's checks in one statement, a transaction of its own, where a read
    // transaction would cost the server three statements more. Empty: read().
    virtual QString singleSelect() const { return QString(); }
    // Adds the record of a row of singleSelect(), whose columns start at `first`.
    virtual void takeSelected(const QSqlQuery& row, int first, std::vector<rkservice::IDataPtr>& records) const;

    // Only the service centre serves the type, never a named client.
    virtual bool centreOnly() const { return false; }
    // The right a query needs; 0 for a type every signed-in user may read.
    virtual int readRight() const { return 0; }
    // "查询成交明细": the query, in messages.
    virtual QString readName() const;

    // False for a type that is only read.
    virtual bool writable() const { return false; }
    // The right an operation needs; 0 for an operation not served.
    virtual int requiredRight(int op) const;
    // A second right that allows the operation on this record, for a user without
    // requiredRight(op); 0 for none. Asked inside the operation's transaction.
    virtual utils::RKError alternativeRight(const CStoreSql& sql, int op, const rkservice::IData& record,
                                            int& right) const;
    // "网络连接": what one record is, in messages.
    virtual QString noun() const;
    // "删除网络连接白名单": the operation, in messages.
    virtual QString operationName(int op) const;

    // Checks the records of an operate request and copies them, before any transaction:
    // the caller keeps its own.
    virtual utils::RKError takeRecords(int op, const std::vector<rkservice::IDataPtr>& records,
                                       std::vector<rkservice::IDataPtr>& copies) const;
    // Applies the operation to one copied record, inside the operation's transaction.
    virtual utils::RKError apply(const CStoreSql& sql, int op, const rkservice::IData& record) const;

    // The fields of a record as the operation trail keeps them (empty for another record type).
    virtual QJsonObject auditFields(const rkservice::IData& record) const;
    // The stored fields of the entry the record names, empty when none is stored; inside the
    // operation's transaction, before it applies.
    virtual utils::RKError storedFields(const CStoreSql& sql, const rkservice::IData& record, QJsonObject& fields) const;
};
