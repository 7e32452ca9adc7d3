/*
 * Runs statements through queries kept by their exact text, so a second call with the same text
 * skips prepare() and only binds and executes.
 */
#include "CPreparedQueries.h"

#include "CStoreSql.h"

#include <QSqlError>

CPreparedQueries::CPreparedQueries(QSqlDatabase& db) : m_db(db) {}

CPreparedQueries::~CPreparedQueries() = default;

utils::RKError CPreparedQueries::exec(const CStoreSql& sql, const QString& statement, const QVariantList& values,
                                      QSqlQuery*& q, QSqlError* error)
{
    // The slot is empty on a first call and after a failure. A failed prepare() leaves it empty,
    // so the next call tries again instead of running a broken query.
    std::unique_ptr<QSqlQuery>& kept = m_mapQueries[statement];
    if (!kept) {
        std::unique_ptr<QSqlQuery> fresh(new QSqlQuery(m_db));
        fresh->setForwardOnly(true);
        if (!fresh->prepare(statement)) {
            if (error)
                *error = fresh->lastError();
            return sql.error(fresh->lastError());
        }
        kept = std::move(fresh);
    }
    q = kept.get();
    for (int i = 0; i < values.size(); ++i)
        q->bindValue(i, values[i]);
    if (q->exec())
        return utils::RKError::ok();
    if (error)
        *error = q->lastError();
    const utils::RKError err = sql.error(q->lastError());
    // Prepared again next time: a failure may have taken the server's statement with it.
    q = nullptr;
    kept.reset();
    return err;
}
