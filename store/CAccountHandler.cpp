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
    utils::RKError err =
        sql.exec(q, QStringLiteral("SELECT broker_type, broker_name, account_name, account_id FROM accounts ORDER BY id"));
    while (err.isSuccess() && q.next()) {
        boost::shared_ptr<rkservice::CAccountInfo> a(new rkservice::CAccountInfo());
        a->m_nBrokerType = q.value(0).toInt();
        a->m_strBrokerName = ss(q.value(1));
        a->m_strAccountName = ss(q.value(2));
        a->m_strAccountId = ss(q.value(3));
        boost::shared_ptr<rkservice::CItsmAccountInfo> rec(new rkservice::CItsmAccountInfo());
        rec->m_accountInfo = a;
        records.push_back(rec);
    }
    return err;
}
