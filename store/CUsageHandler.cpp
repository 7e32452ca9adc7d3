/*
 * Builds the usage list from three selects on one query object: network entries with what each
 * client saw, then the runs in progress, then the modules. The runs must be read before the
 * modules, because each module row looks up its newest run in the map they fill. A failed
 * statement stops all later steps and its error is returned.
 */
#include "CUsageHandler.h"

#include "CStoreSql.h"
#include "records/CUsageEntry.h"
#include "records/DataTypes.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

using rkservice::CUsageEntry;
using storesql::ss;

int CUsageHandler::dataType() const
{
    return rkservice::DATA_TYPE_WHITELIST_USAGE;
}

QString CUsageHandler::readName() const
{
    return QStringLiteral("查询白名单使用情况");
}

QString CUsageHandler::noun() const
{
    return QStringLiteral("使用情况");
}

utils::RKError CUsageHandler::read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq&,
                                   std::vector<rkservice::IDataPtr>& records) const
{
    QSqlQuery q(sql.db());
    // The LEFT JOIN keeps entries without usage; their null columns become empty texts and a count
    // of 0.
    utils::RKError err = sql.exec(q, QStringLiteral("SELECT w.name, w.address, w.port, u.client, u.last_seen, u.seen_count "
                                                    "FROM network_white w LEFT JOIN network_usage u ON u.entry_name = w.name "
                                                    "ORDER BY w.id, u.client"));
    while (err.isSuccess() && q.next()) {
        boost::shared_ptr<CUsageEntry> e(new CUsageEntry());
        e->m_nKind = CUsageEntry::Network;
        e->m_strName = ss(q.value(0));
        e->m_strTarget = ss(q.value(1)) + ":" + ss(q.value(2));
        e->m_strClient = ss(q.value(3));
        e->m_strLastUsed = ss(q.value(4));
        e->m_nCount = q.value(5).toLongLong();
        records.push_back(e);
    }
    // A module that runs now is used now: its latest run start, beside what the ended runs left.
    struct Run
    {
        std::string started, user, address;
    };
    // Newest run for each module name, needed only while this read lasts.
    std::map<std::string, Run> latest;
    if (err.isSuccess())
        err = sql.exec(q, QStringLiteral("SELECT m.name, r.run_key, r.started FROM module_runs r JOIN module_white m ON m.id = r.module_id"));
    while (err.isSuccess() && q.next()) {
        const QString key = q.value(1).toString();
        Run& run = latest[ss(q.value(0))];
        // Times are compared as texts. On equal starts the row read later wins. A run_key
        // "u1:host1:7" gives user "u1" and address "host1"; further parts are ignored.
        if (ss(q.value(2)) >= run.started)
            run = {ss(q.value(2)), key.section(QLatin1Char(':'), 0, 0).toStdString(),
                   key.section(QLatin1Char(':'), 1, 1).toStdString()};
    }
    if (err.isSuccess())
        err = sql.exec(q, QStringLiteral("SELECT w.name, w.md5, u.last_used, u.user_name, u.address "
                                         "FROM module_white w LEFT JOIN module_usage u ON u.module_name = w.name ORDER BY w.id"));
    while (err.isSuccess() && q.next()) {
        boost::shared_ptr<CUsageEntry> e(new CUsageEntry());
        e->m_nKind = CUsageEntry::Module;
        e->m_strName = ss(q.value(0));
        e->m_strTarget = ss(q.value(1));
        e->m_strLastUsed = ss(q.value(2));
        e->m_strUser = ss(q.value(3));
        e->m_strAddress = ss(q.value(4));
        const auto run = latest.find(e->m_strName);
        // The running mark is set whenever a run exists, but time, user and address change
        // together and only if the run started after the recorded last use, so they always
        // describe the same use.
        if (run != latest.end()) {
            e->m_bRunning = true;
            if (run->second.started > e->m_strLastUsed) {
                e->m_strLastUsed = run->second.started;
                e->m_strUser = run->second.user;
                e->m_strAddress = run->second.address;
            }
        }
        records.push_back(e);
    }
    return err;
}
