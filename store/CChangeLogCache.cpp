#include "CChangeLogCache.h"

#include "CPreparedQueries.h"
#include "CStoreSql.h"
#include "IStoreDialect.h"
#include "IStoreHandler.h"

#include <QSqlQuery>
#include <QVariant>

using utils::RKError;

RKError CChangeLogCache::read(const CStoreSql& sql, const IStoreHandler& handler, std::vector<rkservice::IDataPtr>& records,
                              CPreparedQueries* kept)
{
    // The log's bounds (kind 0), the entries logged since the last read (kind 1) and those
    // entries' rows (the handler's kinds) in one statement: a statement costs the server
    // 60-100 us of CPU whatever it reads, and every client reloads on every push. Kept prepared
    // where it can be, and written so that PostgreSQL keeps one generic plan: with the bound value
    // in sight it planned anew on every run (0.22 ms for the bounds and ids alone; 0.13 ms with
    // the plan kept). The ordered, limited scan of the log keeps that plan on its index.
    const QString entries = handler.loggedRows(sql.dialect(), QStringLiteral("SELECT id FROM changed"));
    const bool listChanged = m_bPrimed && m_bValid && !entries.isEmpty();
    // The log's newest row, the newest at or before the one after the last read (none: the log
    // lost what came after it) and its floor. Not its oldest row: its index walks the rows the
    // log has dropped until they are vacuumed (0.1-0.2 ms of the server's 0.75 ms for the read
    // of a push at 10 000 modules).
    const QString bounds = QStringLiteral("SELECT 0, 0, COALESCE(MAX(id), 0), COALESCE((SELECT id FROM module_change_log "
                                          "WHERE id <= (SELECT CAST(? AS BIGINT)) + 1 ORDER BY id DESC LIMIT 1), 0), "
                                          "(SELECT floor FROM module_change_log_floor WHERE id = 1)%1 FROM module_change_log");
    const QString probe =
        !listChanged ? bounds.arg(QString())
                     : QStringLiteral("WITH changed AS (SELECT DISTINCT module_id AS id FROM (SELECT module_id FROM module_change_log "
                                      "WHERE id > (SELECT CAST(? AS BIGINT)) ORDER BY id LIMIT %1) AS logged) "
                                      "%2 UNION ALL SELECT 1, id, 0, 0, 0, NULL, NULL, NULL FROM changed UNION ALL %3 ORDER BY 2, 1, 3")
                           .arg(kMaxLogged)
                           .arg(bounds.arg(QStringLiteral(", NULL, NULL, NULL")), entries);
    const QVariantList values = listChanged ? QVariantList{m_nLast, m_nLast} : QVariantList{m_nLast};
    // Until the log is known to be there, in a savepoint: on PostgreSQL a failed statement would
    // end the read transaction. A log once read stays (schema changes only add); any failure
    // makes the next read ask again.
    RKError err = m_bLogKnown ? RKError::ok() : sql.exec(QStringLiteral("SAVEPOINT change_log"));
    QSqlQuery own(sql.db());
    QSqlQuery* q = &own;
    // Not kept before the log is known: a failed prepare would end the read transaction too.
    const RKError probed = !err.isSuccess() ? err
                           : kept && m_bLogKnown ? kept->exec(sql, probe, values, q)
                                                 : sql.exec(own, probe, values);
    const bool logged = probed.isSuccess() && q->next();
    const qint64 last = logged ? q->value(2).toLongLong() : 0;
    const qint64 nearLast = logged ? q->value(3).toLongLong() : 0;
    const qint64 floor = logged ? q->value(4).toLongLong() : 0;
    std::vector<qint64> changed, ids;
    std::vector<rkservice::IDataPtr> fresh;
    while (logged && q->next()) {
        if (q->value(0).toInt() == 1)
            changed.push_back(q->value(1).toLongLong());
        else
            handler.takeLoggedRow(*q, ids, fresh);
    }
    if (probed.isSuccess())
        q->finish();
    m_bAskAgain = m_bLogKnown && !probed.isSuccess();
    if (m_bAskAgain) {
        m_bLogKnown = false;
        m_bValid = false;
        m_vecIds.clear();
        m_vecRecords.clear();
        return probed;
    }
    if (!m_bLogKnown && err.isSuccess())
        err = sql.exec(logged ? QStringLiteral("RELEASE SAVEPOINT change_log") : QStringLiteral("ROLLBACK TO SAVEPOINT change_log"));
    if (!err.isSuccess())
        return err;
    m_bLogKnown = logged;
    if (!logged) {
        // No log (a database of an older schema, read as it is): every read is a full one.
        m_bValid = false;
        m_eLast = Full;
        std::vector<qint64> all;
        return handler.readLogged(sql, all, records);
    }
    // Rows after the last one read were dropped (the log keeps its newest rows), or the log
    // started again: what changed meanwhile cannot be told. A bulk change (an import) is read
    // whole: its list of ids would be longer than the read (and past kMaxLogged rows it was cut).
    const bool lost = last < m_nLast || floor > m_nLast || (nearLast == 0 && last > 0);
    const bool bulk = changed.size() > kMaxListed || last - m_nLast > kMaxLogged;
    if (!m_bPrimed) {
        // The first read keeps nothing: a client's start-up (both whitelists, one worker) is not
        // made to pay for the copies; the next read keeps them.
        m_bPrimed = true;
        m_eLast = Full;
        std::vector<qint64> all;
        return handler.readLogged(sql, all, records);
    }
    if (last == m_nLast && !lost && m_bValid)
        m_eLast = Unchanged;
    else if (listChanged && !lost && !bulk)
        merge(changed, ids, fresh, last);
    else
        err = readFull(sql, handler, last);
    if (!err.isSuccess()) {
        m_bValid = false;
        m_vecIds.clear();
        m_vecRecords.clear();
        return err;
    }
    // A record given back that only the spares hold is no one else's: the panel that had it
    // took a later list. Copied into, its texts and lists keep their memory, and mostly the
    // same entry comes at the same place. At 10 000 modules the copies' allocation and freeing
    // were three fifths of the worker's part of a push; at 100 000 modules on 2 cores a push
    // went from 116-139 to 83-98 ms median on PostgreSQL, together with the name map's merge in
    // place (run alternately with the code before).
    records.reserve(m_vecRecords.size());
    for (size_t i = 0; i < m_vecRecords.size(); ++i) {
        const bool reused = i < m_vecSpare.size() && m_vecSpare[i] && m_vecSpare[i].use_count() == 1 &&
                            m_vecRecords[i]->copyInto(*m_vecSpare[i]);
        records.push_back(reused ? std::move(m_vecSpare[i]) : m_vecRecords[i]->clone());
    }
    m_vecSpare.clear();
    return err;
}

RKError CChangeLogCache::readFull(const CStoreSql& sql, const IStoreHandler& handler, qint64 last)
{
    m_vecIds.clear();
    m_vecRecords.clear();
    const RKError err = handler.readLogged(sql, m_vecIds, m_vecRecords);
    m_bValid = err.isSuccess();
    m_nLast = last;
    m_eLast = Full;
    return err;
}

void CChangeLogCache::merge(const std::vector<qint64>& changed, const std::vector<qint64>& ids,
                            const std::vector<rkservice::IDataPtr>& fresh, qint64 last)
{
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
}
