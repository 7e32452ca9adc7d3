#pragma once

#include "utils/RKError.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <map>
#include <memory>

class CStoreSql;
class QSqlError;
class QSqlDatabase;

// The bound statements a connection runs on every request, each prepared once and run again with
// new values. On PostgreSQL a QSqlQuery prepared anew costs the server a PREPARE and a
// DEALLOCATE around each EXECUTE: three statements of 60-100 us of server CPU where one does.
// Belongs to one connection and goes before it.
class CPreparedQueries
{
public:
    explicit CPreparedQueries(QSqlDatabase& db);
    ~CPreparedQueries();

    // Runs `sql` with `values`; *q is the query to read the rows from. The caller finishes it
    // before the connection's next statement. On a failure, *error (when given) is the driver's.
    utils::RKError exec(const CStoreSql& sql, const QString& statement, const QVariantList& values, QSqlQuery*& q,
                        QSqlError* error = nullptr);

private:
    QSqlDatabase& m_db;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_mapQueries;
};
