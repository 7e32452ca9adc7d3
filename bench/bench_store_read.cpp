// The store's whitelist reads alone (no panel), against a bare QSqlQuery loop over the same rows
// of the same statements: what the read adds to the database's own cost.
//
//   QT_QPA_PLATFORM=offscreen taskset -c 2,3 build/bench/bench_store_read [count]
//   ITSM_TEST_BACKEND=postgresql ... (a throwaway server, as the tests make)

#include "BenchStoreData.h"
#include "CTestDatabase.h"
#include "records/CItsmQueryDataReq.h"
#include "records/DataTypes.h"
#include "store/CDatabaseStore.h"
#include "store/CSqlConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Rounds per whitelist; each round adds one sample to each of the four timings.
const int kRuns = 7;

// Disturbances on the machine only add time, so the smallest sample is the nearest to the real
// cost. The vector must not be empty, as the minimum is dereferenced unchecked.
double fastest(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

// Every value of every row, as the driver hands it over, and nothing else.
double bareLoop(const QString& path, const QStringList& selects)
{
    // Opened before the clock starts, so connecting is not part of the measured time.
    CSqlConnection conn(path, CSqlConnection::ReadOnly);
    QElapsedTimer t;
    t.start();
    // One transaction spans all the selects, so they don't each start their own; its BEGIN and
    // COMMIT are timed too.
    QSqlQuery begin(conn.db());
    begin.exec(QStringLiteral("BEGIN"));
    qint64 sink = 0;
    for (const QString& sql : selects) {
        QSqlQuery q(conn.db());
        // Has to come before exec: the driver then need not keep rows already passed, which would
        // add to the floor.
        q.setForwardOnly(true);
        q.exec(sql);
        // The commas before the first FROM give the column count: "SELECT module_id, run_key,
        // started" has two, so three columns. This holds for plain column lists only; a comma
        // inside a function call would count as a column.
        const int columns = sql.section(QLatin1String(" FROM "), 0, 0).count(QLatin1Char(',')) + 1;
        while (q.next())
            for (int c = 0; c < columns; ++c)
                sink += q.value(c).isNull() ? 0 : 1;
    }
    begin.exec(QStringLiteral("COMMIT"));
    const double ms = t.nsecsElapsed() / 1e6;
    // The sum of non-null values can't be negative, so this returns the time; testing it keeps the
    // loop's result in use.
    return sink < 0 ? -1 : ms;
}

// Times the query call alone: the request is built before the clock starts, and the records are
// released after it is read.
double storeRead(CDatabaseStore& store, int dataType, size_t* count)
{
    rkservice::CItsmQueryDataReq req;
    req.m_nDataType = dataType;
    std::vector<rkservice::IDataPtr> records;
    QElapsedTimer t;
    t.start();
    const utils::RKError err = store.query(req, records);
    const double ms = t.nsecsElapsed() / 1e6;
    if (!err.isSuccess())
        std::fprintf(stderr, "read failed: %s\n", err.errorMsg().c_str());
    *count = records.size();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    CTestDatabase db(true);
    if (!db.isValid() || !bench::fillWhitelists(db, count))
        return 1;

    // The selects must match what the store runs for the data type, or the ratio compares
    // different work.
    struct Case
    {
        const char* name;
        int dataType;
        QStringList selects;
    };
    const Case cases[] = {
        {"module whitelist", rkservice::DATA_TYPE_FRAMEWORK_WHITE,
         {QStringLiteral("SELECT module_id, user_id FROM module_white_users ORDER BY module_id, pos"),
          QStringLiteral("SELECT module_id, user_name FROM module_blacklist ORDER BY module_id, pos"),
          QStringLiteral("SELECT module_id, run_key, started FROM module_runs ORDER BY module_id"),
          QStringLiteral("SELECT id, name, md5, remark, revision FROM module_white ORDER BY id")}},
        {"network whitelist", rkservice::DATA_TYPE_NETWORK_WHITE,
         {QStringLiteral("SELECT entry_id, user_id FROM network_white_users ORDER BY entry_id, pos"),
          QStringLiteral("SELECT id, name, address, port, remark, revision FROM network_white ORDER BY id")}},
    };
    std::printf("%s, %d entries each, fastest of %d runs\n",
                db.backend() == CTestDatabase::Postgres ? "PostgreSQL" : "SQLite", count, kRuns);
    bool met = true;
    for (const Case& c : cases) {
        std::vector<double> read, bare, keeping, again;
        size_t records = 0;
        for (int i = 0; i < kRuns; ++i) {
            // A store of its own each time: the module reads of a store after its first come from its change log.
            CDatabaseStore store(db.path());
            store.setSignedInUser("admin");
            // The order matters: the first read of the new store is the one judged, the next two
            // show what repeated reads cost.
            read.push_back(storeRead(store, c.dataType, &records));
            keeping.push_back(storeRead(store, c.dataType, &records));
            again.push_back(storeRead(store, c.dataType, &records));
            bare.push_back(bareLoop(db.path(), c.selects));
        }
        // Only first reads count here: 150 ms against a bare 100 ms gives 1.5 and still meets the
        // target.
        const double ratio = fastest(read) / fastest(bare);
        const bool ok = ratio <= 1.5;
        met = met && ok;
        std::printf("%-18s store read %7.1f ms (%zu records) | bare QSqlQuery loop %7.1f ms | %.2fx  (target <= 1.5x: %s)"
                    " | 2nd read (keeps copies) %6.1f ms, 3rd, nothing changed %6.1f ms\n",
                    c.name, fastest(read), records, fastest(bare), ratio, ok ? "met" : "not met", fastest(keeping),
                    fastest(again));
    }
    // 1 is kept for a database that could not be set up, 2 for a missed target.
    return met ? 0 : 2;
}
