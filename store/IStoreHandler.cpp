/*
 * Default answers for a data type that serves only part of the interface. Rights, names and fields
 * succeed with neutral values (0, an empty string or object), while taking, applying or reading
 * logged records fails, so a handler that overrides only the pure virtuals can be read and refuses
 * changes.
 */
#include "IStoreHandler.h"

#include "CStoreSql.h"

IStoreHandler::~IStoreHandler() = default;

int IStoreHandler::requiredRight(int) const
{
    return 0;
}

utils::RKError IStoreHandler::alternativeRight(const CStoreSql&, int, const rkservice::IData&, int& right) const
{
    // Set even here, so the caller never tests a leftover value; 0 with success means that no
    // second right exists, which is no error.
    right = 0;
    return utils::RKError::ok();
}

QString IStoreHandler::noun() const
{
    return QString();
}

QString IStoreHandler::operationName(int op) const
{
    return QStringLiteral("操作 %1").arg(op);
}

QString IStoreHandler::readName() const
{
    return QStringLiteral("查询数据类型 %1").arg(dataType());
}

utils::RKError IStoreHandler::takeRecords(int, const std::vector<rkservice::IDataPtr>&, std::vector<rkservice::IDataPtr>&) const
{
    return storesql::failure(QStringLiteral("不支持的数据类型 %1").arg(dataType()));
}

QJsonObject IStoreHandler::auditFields(const rkservice::IData&) const
{
    return QJsonObject();
}

utils::RKError IStoreHandler::storedFields(const CStoreSql&, const rkservice::IData&, QJsonObject& fields) const
{
    fields = QJsonObject();
    return utils::RKError::ok();
}

utils::RKError IStoreHandler::apply(const CStoreSql&, int, const rkservice::IData&) const
{
    return storesql::failure(QStringLiteral("不支持的数据类型 %1").arg(dataType()));
}

utils::RKError IStoreHandler::readLogged(const CStoreSql&, std::vector<qint64>&, std::vector<rkservice::IDataPtr>&) const
{
    // An error and not empty lists, which would pass for a table without entries.
    return utils::RKError::fail("no change log");
}

QString IStoreHandler::loggedRows(const IStoreDialect&, const QString&) const
{
    return QString();
}

void IStoreHandler::takeLoggedRow(const QSqlQuery&, std::vector<qint64>&, std::vector<rkservice::IDataPtr>&) const {}

void IStoreHandler::takeSelected(const QSqlQuery&, int, std::vector<rkservice::IDataPtr>&) const {}
