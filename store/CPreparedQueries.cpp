#include "CPreparedQueries.h"

#include "CStoreSql.h"

#include <QSqlError>

CPreparedQueries::CPreparedQueries(QSqlDatabase& db) : m_db(db) {}

CPreparedQueries::~CPreparedQueries() = default;

utils::RKError CPreparedQueries::exec(const CStoreSql& sql, const QString& statement, const QVariantList& values,
                                      QSqlQuery*& q)
{
    std::unique_ptr<QSqlQuery>& kept = m_mapQueries[statement];
    if (!kept) {
        std::unique_ptr<QSqlQuery> fresh(new QSqlQuery(m_db));
        fresh->setForwardOnly(true);
        if (!fresh->prepare(statement))
            return sql.error(fresh->lastError());
        kept = std::move(fresh);
    }
    q = kept.get();
    for (int i = 0; i < values.size(); ++i)
        q->bindValue(i, values[i]);
    if (q->exec())
        return utils::RKError::ok();
    const utils::RKError err = sql.error(q->lastError());
    // Prepared again next time: a failure may have taken the server's statement with it.
    q = nullptr;
    kept.reset();
    return err;
}
