/*
 * Reads the audit trail, highest id first, into one record per row. Data type and operation are
 * stored as numbers; the handler that CStoreHandlers finds for the type turns them into names, and
 * the numbers serve as text where no name comes back.
 */
#include "CAuditTrailHandler.h"

#include "CStoreHandlers.h"
#include "CStoreSql.h"
#include "records/CAuditEntry.h"
#include "records/DataTypes.h"

#include <QSqlQuery>
#include <QVariant>

using storesql::ss;

int CAuditTrailHandler::dataType() const
{
    return rkservice::DATA_TYPE_AUDIT_TRAIL;
}

QString CAuditTrailHandler::readName() const
{
    return QStringLiteral("查询操作记录");
}

QString CAuditTrailHandler::noun() const
{
    return QStringLiteral("操作记录");
}

utils::RKError CAuditTrailHandler::read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq&,
                                        std::vector<rkservice::IDataPtr>& records) const
{
    QSqlQuery q(sql.db());
    utils::RKError err = sql.exec(q, QStringLiteral("SELECT id, at, user_name, client, data_type, operation, entry_name, "
                                                    "before_fields, after_fields, refused, refusal FROM audit_trail "
                                                    "ORDER BY id DESC"));
    // Values are taken by position, so the indexes below must follow the SELECT list. A failed
    // query skips the loop and leaves records as passed in.
    while (err.isSuccess() && q.next()) {
        boost::shared_ptr<rkservice::CAuditEntry> e(new rkservice::CAuditEntry());
        e->m_nId = q.value(0).toLongLong();
        e->m_strTime = ss(q.value(1));
        e->m_strUser = ss(q.value(2));
        e->m_strClient = ss(q.value(3));
        e->m_nDataType = q.value(4).toInt();
        e->m_nOperation = q.value(5).toInt();
        e->m_strEntryName = ss(q.value(6));
        e->m_strBefore = ss(q.value(7));
        e->m_strAfter = ss(q.value(8));
        e->m_bRefused = q.value(9).toInt() != 0;
        e->m_strRefusal = ss(q.value(10));
        // An entry whose type has no handler is still listed, with both names left to the
        // fallbacks below.
        if (const IStoreHandler* h = CStoreHandlers::find(e->m_nDataType)) {
            e->m_strDataTypeName = h->noun().toStdString();
            e->m_strOperationName = h->operationName(e->m_nOperation).toStdString();
        }
        if (e->m_strDataTypeName.empty())
            e->m_strDataTypeName = std::to_string(e->m_nDataType);
        // Also covers a handler that returns an empty name: operation 7 would then show as "7".
        if (e->m_strOperationName.empty())
            e->m_strOperationName = std::to_string(e->m_nOperation);
        records.push_back(e);
    }
    return err;
}
