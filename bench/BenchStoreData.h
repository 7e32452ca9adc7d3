#pragma once

// Large whitelists in a store database for the store benchmarks, written by SQL alone (one
// statement a table) so that 100 000 entries take a second, not minutes.

#include "CTestDatabase.h"

#include <QString>

namespace bench {

// `count` modules (by id, every third with two users, every fifth with a blacklisted user, every
// seventh with a run) and `count` network entries (every fourth with a user), after what the
// database holds.
inline bool fillWhitelists(const CTestDatabase& db, int count)
{
    const QString numbers =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(count);
    const QString statements[] = {
        QStringLiteral("INSERT INTO module_white(name, md5, remark, revision) %1"
                       "SELECT 'bench_module_' || i, 'd41d8cd98f00b204e9800998ecf8427e', '压力测试模块 ' || i, i FROM n")
            .arg(numbers),
        QStringLiteral("INSERT INTO module_white_users(module_id, pos, user_id) SELECT id, p, CAST(1000 + p AS TEXT) "
                       "FROM module_white, (SELECT 0 AS p UNION ALL SELECT 1) ps WHERE id % 3 = 0 AND name LIKE 'bench_%'"),
        QStringLiteral("INSERT INTO module_blacklist(module_id, pos, user_name) SELECT id, 0, 'lisi' FROM module_white WHERE id % 5 = 0 AND name LIKE 'bench_%'"),
        QStringLiteral("INSERT INTO module_runs(module_id, run_key, started) SELECT id, 'zhangsan:192.168.1.20:1', "
                       "'2026-01-05 09:30:00' FROM module_white WHERE id % 7 = 0 AND name LIKE 'bench_%'"),
        QStringLiteral("INSERT INTO network_white(name, address, port, remark, revision) %1"
                       "SELECT 'bench_endpoint_' || i, '10.' || (i / 65536) || '.' || ((i / 256) % 256) || '.' || (i % 256), "
                       "'443', '压力测试连接 ' || i, i FROM n")
            .arg(numbers),
        QStringLiteral("INSERT INTO network_white_users(entry_id, pos, user_id) SELECT id, 0, '1001' FROM network_white WHERE id % 4 = 0 AND name LIKE 'bench_%'"),
    };
    for (const QString& sql : statements)
        if (!db.exec(sql))
            return false;
    return true;
}

} // namespace bench
