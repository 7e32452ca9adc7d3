/*
 * Gives the defaults of a handler that can only be read: it names no right for an operation and
 * refuses to take or apply records, so a writable handler must override these.
 */
#include "IStoreHandler.h"

#include "CStoreSql.h"

IStoreHandler::~IStoreHandler() = default;

int IStoreHandler::requiredRight(int) const
{
    return 0;
}

QString IStoreHandler::noun() const
{
    return QString();
}

QString IStoreHandler::operationName(int op) const
{
    return QStringLiteral("操作 %1").arg(op);
}

utils::RKError IStoreHandler::takeRecords(const std::vector<rkservice::IDataPtr>&, std::vector<rkservice::IDataPtr>&) const
{
    return storesql::failure(QStringLiteral("不支持的数据类型 %1").arg(dataType()));
}

utils::RKError IStoreHandler::apply(const CStoreSql&, int, const rkservice::IData&) const
{
    return storesql::failure(QStringLiteral("不支持的数据类型 %1").arg(dataType()));
}
