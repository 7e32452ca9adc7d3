/*
 * Reads the accounts table into records. The read method runs the same SELECT that singleSelect
 * hands out, ordered by id, and passes each row to takeSelected, so both ways of reading share one
 * column order.
 */
#include "CAccountHandler.h"

#include "CStoreSql.h"
#include "records/CItsmAccountInfo.h"
#include "records/DataTypes.h"

#include <QSqlQuery>
#include <QVariant>

using storesql::ss;

int CAccountHandler::dataType() const
{
    return rkservice::DATA_TYPE_ACCOUNT;
}

QString CAccountHandler::readName() const
{
    return QStringLiteral("查询账户");
}

utils::RKError CAccountHandler::read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq&,
                                     std::vector<rkservice::IDataPtr>& records) const
{
    QSqlQuery q(sql.db());
    utils::RKError err = sql.exec(q, singleSelect() + QStringLiteral(" ORDER BY id"));
    while (err.isSuccess() && q.next())
        takeSelected(q, 0, records);
    return err;
}

QString CAccountHandler::singleSelect() const
{
    return QStringLiteral("SELECT id, broker_type, broker_name, account_name, account_id FROM accounts");
}

// The argument first is the column at which this SELECT's id stands in the row: with first = 0 the
// account id comes from column 4. The id itself is not copied.
void CAccountHandler::takeSelected(const QSqlQuery& row, int first, std::vector<rkservice::IDataPtr>& records) const
{
    boost::shared_ptr<rkservice::CAccountInfo> a(new rkservice::CAccountInfo());
    a->m_nBrokerType = row.value(first + 1).toInt();
    a->m_strBrokerName = ss(row.value(first + 2));
    a->m_strAccountName = ss(row.value(first + 3));
    a->m_strAccountId = ss(row.value(first + 4));
    boost::shared_ptr<rkservice::CItsmAccountInfo> rec(new rkservice::CItsmAccountInfo());
    rec->m_accountInfo = a;
    records.push_back(rec);
}
