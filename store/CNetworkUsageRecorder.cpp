/*
 * Adds a batch of sightings to the usage rows of the matching network entries, kept per entry name
 * and client. The user check, the read of the entries, the upserts and the commit share one write
 * transaction, and the first error rolls all of it back.
 */
#include "CNetworkUsageRecorder.h"

#include "CSqlStore.h"
#include "CStoreSql.h"
#include "IStoreDialect.h"

#include <QSqlQuery>
#include <QVariant>
#include <vector>

using storesql::qs;
using storesql::ss;

utils::RKError CNetworkUsageRecorder::record(const std::map<std::string, Sighting>& sightings)
{
    if (sightings.empty())
        return utils::RKError::ok();
    QSqlDatabase* db = nullptr;
    utils::RKError err = m_store.begin(m_store.dialect().beginWrite(), m_store.dialect().lockForWrite(), db);
    if (!err.isSuccess())
        return err;
    const CStoreSql sql(*db, m_store.dialect(), m_store.busyTimeoutMs());
    err = m_store.checkUser(sql, m_store.signedInUser(), QStringLiteral("记录网络连接的使用情况"));
    std::string client;
    {
        // Copied under the mutex, so that the lock is not held while the statements run.
        std::lock_guard<std::mutex> lock(m_store.m_userMutex);
        client = m_store.m_strClient;
    }
    std::vector<std::pair<std::string, const Sighting*>> rows;
    QSqlQuery q(*db);
    if (err.isSuccess())
        err = sql.exec(q, QStringLiteral("SELECT name, address, port FROM network_white"));
    while (err.isSuccess() && q.next()) {
        // Address "host" and port "80" look up "host:80". A sighting whose endpoint is in no entry
        // is dropped.
        const auto it = sightings.find(ss(q.value(1)) + ":" + ss(q.value(2)));
        if (it != sightings.end())
            rows.emplace_back(ss(q.value(0)), &it->second);
    }
    q.finish();
    // A stored count of 5 and a batch of 3 give 8; last_seen becomes the batch's.
    for (size_t i = 0; err.isSuccess() && i < rows.size(); ++i)
        err = sql.exec(QStringLiteral("INSERT INTO network_usage(entry_name, client, last_seen, seen_count) VALUES(?, ?, ?, ?) "
                                      "ON CONFLICT(entry_name, client) DO UPDATE SET last_seen = excluded.last_seen, "
                                      "seen_count = network_usage.seen_count + excluded.seen_count"),
                       {qs(rows[i].first), qs(client), qs(rows[i].second->lastSeen), rows[i].second->count});
    if (!err.isSuccess()) {
        // The rollback's own result is ignored: the caller gets the error that caused it.
        sql.exec(m_store.dialect().rollback());
        return err;
    }
    return m_store.commitWrite(*db, sql);
}
