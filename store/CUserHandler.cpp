/*
 * Lists the users as records: one select in id order, one CItsmUserInfo for each row, appended to
 * the caller's vector. The request is not looked at, so nothing narrows the list.
 */
#include "CUserHandler.h"

#include "CStoreSql.h"
#include "records/CItsmUserInfo.h"
#include "records/DataTypes.h"

#include <QSqlQuery>
#include <QVariant>

using storesql::ss;

int CUserHandler::dataType() const
{
    return rkservice::DATA_TYPE_USER;
}

QString CUserHandler::readName() const
{
    return QStringLiteral("查询用户");
}

utils::RKError CUserHandler::read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq&,
                                  std::vector<rkservice::IDataPtr>& records) const
{
    QSqlQuery q(sql.db());
    utils::RKError err = sql.exec(q, QStringLiteral("SELECT id, name, real_name, kind, status FROM users ORDER BY id"));
    while (err.isSuccess() && q.next()) {
        // The value indexes follow the column order of the SELECT above; change both together.
        boost::shared_ptr<rkservice::CItsmUserInfo> u(new rkservice::CItsmUserInfo());
        u->m_nUserId = q.value(0).toInt();
        u->m_strUserName = ss(q.value(1));
        u->m_strRealName = ss(q.value(2));
        u->m_nUserType = q.value(3).toInt();
        u->m_nUserStatus = q.value(4).toInt();
        records.push_back(u);
    }
    return err;
}
