#include "CChangeLogCache.h"

#include "CStoreSql.h"
#include "IStoreHandler.h"

#include <QSqlQuery>
#include <QVariant>

using utils::RKError;

RKError CChangeLogCache::read(const CStoreSql& sql, const IStoreHandler& handler, std::vector<rkservice::IDataPtr>& records)
{
    // In a savepoint: on PostgreSQL a failed statement would end the read transaction.
    RKError err = sql.exec(QStringLiteral("SAVEPOINT change_log"));
    QSqlQuery q(sql.db());
    const bool logged = err.isSuccess() &&
                        sql.exec(q, QStringLiteral("SELECT COALESCE(MAX(id), 0), COALESCE(MIN(id), 0), "
                                                   "(SELECT floor FROM module_change_log_floor WHERE id = 1) FROM module_change_log"))
                            .isSuccess() &&
                        q.next();
    const qint64 last = logged ? q.value(0).toLongLong() : 0;
    const qint64 first = logged ? q.value(1).toLongLong() : 0;
    const qint64 floor = logged ? q.value(2).toLongLong() : 0;
    q.finish();
    if (err.isSuccess())
        err = sql.exec(logged ? QStringLiteral("RELEASE SAVEPOINT change_log") : QStringLiteral("ROLLBACK TO SAVEPOINT change_log"));
    if (!err.isSuccess())
        return err;
    if (!logged) {
        // No log (a database of an older schema, read as it is): every read is a full one.
        m_bValid = false;
        m_eLast = Full;
        std::vector<qint64> ids;
        return handler.readLogged(sql, nullptr, ids, records);
    }
    // Rows after the last one read were dropped (the log keeps its newest rows), or the log
    // started again: what changed meanwhile cannot be told.
    const bool lost = last < m_nLast || floor > m_nLast || (first > m_nLast + 1 && last > 0);
    if (!m_bPrimed) {
        // The first read keeps nothing: a client's start-up (both whitelists at once) is not
        // made to pay for the copies; the next read keeps them.
        m_bPrimed = true;
        m_eLast = Full;
        std::vector<qint64> ids;
        return handler.readLogged(sql, nullptr, ids, records);
    }
    if (!m_bValid || lost)
        err = readFull(sql, handler, last);
    else if (last != m_nLast)
        err = readChanged(sql, handler, last);
    else
        m_eLast = Unchanged;
    if (!err.isSuccess()) {
        m_bValid = false;
        m_vecIds.clear();
        m_vecRecords.clear();
        return err;
    }
    records.reserve(m_vecRecords.size());
    for (const rkservice::IDataPtr& rec : m_vecRecords)
        records.push_back(rec->clone());
    return err;
}

RKError CChangeLogCache::readFull(const CStoreSql& sql, const IStoreHandler& handler, qint64 last)
{
    m_vecIds.clear();
    m_vecRecords.clear();
    const RKError err = handler.readLogged(sql, nullptr, m_vecIds, m_vecRecords);
    m_bValid = err.isSuccess();
    m_nLast = last;
    m_eLast = Full;
    return err;
}

RKError CChangeLogCache::readChanged(const CStoreSql& sql, const IStoreHandler& handler, qint64 last)
{
    std::vector<qint64> changed, ids;
    std::vector<rkservice::IDataPtr> fresh;
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT DISTINCT module_id FROM module_change_log WHERE id > %1 ORDER BY module_id")
                                  .arg(m_nLast));
    while (err.isSuccess() && q.next())
        changed.push_back(q.value(0).toLongLong());
    q.finish();
    // A bulk change (an import) is read whole: its list of ids would be longer than the read.
    if (err.isSuccess() && changed.size() > kMaxListed)
        return readFull(sql, handler, last);
    if (err.isSuccess())
        err = handler.readLogged(sql, &changed, ids, fresh);
    if (!err.isSuccess())
        return err;
    // One pass over the three id-ordered lists: a fresh row replaces or adds its entry, a
    // changed entry without one is gone, every other entry stays.
    std::vector<qint64> mergedIds;
    std::vector<rkservice::IDataPtr> merged;
    mergedIds.reserve(m_vecIds.size() + ids.size());
    merged.reserve(m_vecIds.size() + ids.size());
    size_t i = 0, j = 0, k = 0;
    while (i < m_vecIds.size() || k < ids.size()) {
        const qint64 id = k >= ids.size() || (i < m_vecIds.size() && m_vecIds[i] < ids[k]) ? m_vecIds[i] : ids[k];
        while (j < changed.size() && changed[j] < id)
            ++j;
        const bool isChanged = j < changed.size() && changed[j] == id;
        const bool inCache = i < m_vecIds.size() && m_vecIds[i] == id;
        if (k < ids.size() && ids[k] == id) {
            mergedIds.push_back(id);
            merged.push_back(fresh[k++]);
        } else if (inCache && !isChanged) {
            mergedIds.push_back(id);
            merged.push_back(std::move(m_vecRecords[i]));
        }
        if (inCache)
            ++i;
    }
    m_vecIds.swap(mergedIds);
    m_vecRecords.swap(merged);
    m_nLast = last;
    m_eLast = Changed;
    return err;
}
