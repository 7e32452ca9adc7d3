/*
 * Tests the database store's trade records at three levels: upgrading a version 1 SQLite file,
 * matching record fields to table columns, and querying by module and day. The upgrade tests work
 * on a private copy of a stored file and compare text dumps, and in places raw bytes, taken before
 * and after CStoreSchema::prepare. The query tests put rows in with plain SQL and read them back
 * through CDatabaseStore, which needs a signed-in user with the right to see them. The last test
 * pins the cases that the demo data has to contain.
 */
#include "store/CSqlConnection.h"
#include "store/CDatabaseStore.h"
#include "store/CStoreSchema.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"

#include "records/CDealDetail.h"
#include "records/COrderDetail.h"
#include "records/CTradeStatsDetail.h"
#include "records/DataTypes.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

using namespace rkservice;
using utils::RKError;

namespace {

const char* const kVersion1Tables[] = {"users", "user_rights", "accounts", "network_white", "network_white_users",
                                       "module_white", "module_white_users", "module_blacklist", "module_runs",
                                       "module_changes"};

// Every row of the version 1 tables, in a fixed order, and the schema version.
QString dump(const QString& path)
{
    // Read-only, so that taking a dump does not itself alter the file whose bytes are compared
    // later.
    CSqlConnection conn(path, CSqlConnection::ReadOnly);
    QStringList out;
    QSqlQuery q(conn.db());
    q.exec(QStringLiteral("PRAGMA user_version"));
    out << (q.next() ? q.value(0).toString() : QStringLiteral("?"));
    for (const char* table : kVersion1Tables) {
        // Sorting by the first two columns fixes the order of the rows, so that dumps taken before
        // and after an upgrade can be compared as text.
        q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(table)));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i) {
                // Added later to whitelist entries, each given one by the upgrade (checked apart).
                if (q.record().fieldName(i) == QLatin1String("revision"))
                    continue;
                row << q.value(i).toString();
            }
            out << QLatin1String(table) + QLatin1Char(':') + row.join(QLatin1Char(','));
        }
    }
    return out.join(QLatin1Char('\n'));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of the database the version 1 program made (its demo data and a run started with
// the terminal tool), in a folder of its own.
QString version1Copy(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("v1.db"));
    QFile::copy(QStringLiteral(ITSM_TEST_DATA "/store-v1.db"), path);
    // QFile::copy carries the permissions over, and the test data may be read-only, while the
    // upgrade has to write to the copy.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// A null tableName picks the table that goes with the data type, and none for statistics. A name
// given by the caller is used as it is, even one that does not fit, which is how the refusal test
// asks for the wrong table.
RKError query(CDatabaseStore& store, int dataType, const std::string& module, const std::string& from,
              const std::string& to, std::vector<IDataPtr>& out, const char* tableName = nullptr)
{
    CItsmQueryDataReq req;
    req.m_nDataType = dataType;
    req.m_strParam = module;
    req.m_strBeginDate = from;
    req.m_strEndDate = to;
    req.m_strTableName = tableName ? tableName
                                   : dataType == DATA_TYPE_DEAL ? "DealTradeFrameWork"
                                   : dataType == DATA_TYPE_ORDER ? "OrderTradeFrameWork" : "";
    return store.query(req, out);
}

// Every deal is alike except for module, day, number and terminal mark, so a test can tell rows
// apart by these alone. A null mark stores NULL, meaning no terminal is known. The amount fits the
// price and quantity: 300 at 23.456 make 7036.8.
void addDeal(const CTestDatabase& db, const QString& module, const QString& date, const QString& no, const QVariant& mark)
{
    QVERIFY(db.exec(QStringLiteral("INSERT INTO trade_deals(module_name, deal_date, deal_time, sec_code, sec_name, direction, "
                                   "deal_price, deal_qty, deal_amount, commission, deal_no, order_no, fund_account, "
                                   "terminal_mark, terminal_address) VALUES(?, ?, '093001', '600101', '示例科技', 1, 23.456, "
                                   "300, 7036.8, 5, ?, 77, '100200300', ?, '192.168.1.20')"),
                    {module, date, no, mark}));
}

} // namespace

class TestTradeStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    void upgradesAVersion1FileInPlaceKeepingEveryRow()
    {
        if (CTestDatabase::defaultBackend() != CTestDatabase::Sqlite)
            QSKIP("the version 1 database is a file");
        QTemporaryDir dir;
        const QString path = version1Copy(dir);
        const QString before = dump(path);
        QVERIFY(before.startsWith(QLatin1String("1\n")));
        QVERIFY(before.contains(QStringLiteral("module_runs:")));

        QString error;
        QVERIFY2(CStoreSchema::prepare(path, CStoreSchema::MustExist, &error), qPrintable(error));
        const QString after = dump(path);
        QCOMPARE(after.section(QLatin1Char('\n'), 0, 0), QString::number(CStoreSchema::kVersion));
        // Every row as it was, but the module change counter: the upgrade gives each module a new
        // revision, which its triggers count as a change (a watcher reloads, which is right).
        const QRegularExpression counter(QStringLiteral("^module_changes:1,(\\d+)$"), QRegularExpression::MultilineOption);
        const int countedBefore = counter.match(before).captured(1).toInt();
        const int countedAfter = counter.match(after).captured(1).toInt();
        QVERIFY(countedBefore > 0);
        QVERIFY(countedAfter > countedBefore);
        // Section 1 onward drops the version line, and remove blanks the counter line in both
        // dumps; everything left has to match exactly.
        QCOMPARE(QString(after).remove(counter).section(QLatin1Char('\n'), 1), QString(before).remove(counter).section(QLatin1Char('\n'), 1));
        // Bytes 18 and 19 of an SQLite header hold the write and read format versions: 2 means
        // write-ahead log, 1 the rollback journal.
        QCOMPARE(fileBytes(path).mid(18, 2), QByteArray("\x02\x02", 2)); // taken over: write-ahead log
        {
            // Every whitelist entry has a revision of its own, none of them 0 (what an older copy carries).
            CSqlConnection conn(path, CSqlConnection::ReadOnly);
            QSqlQuery q(conn.db());
            QVERIFY(q.exec(QStringLiteral("SELECT count(*), count(DISTINCT revision), min(revision) FROM "
                                          "(SELECT revision FROM network_white UNION ALL SELECT revision FROM module_white) r")) &&
                    q.next());
            QVERIFY(q.value(0).toInt() > 0);
            // The count runs over both whitelists together, so a network entry and a module may
            // not share a revision either. Revisions 1, 2 and 2 would give 3 rows but 2 distinct
            // values. NULL is not counted as a value, so an entry without a revision fails too.
            QCOMPARE(q.value(1).toInt(), q.value(0).toInt());
            QVERIFY(q.value(2).toInt() > 0);
        }

        // The new tables are there and empty: an upgrade adds no demo trades to a user's data.
        CDatabaseStore store(path);
        store.setSignedInUser("admin");
        // The range spans more than a century, so an empty result means no rows, not rows outside
        // the days asked.
        for (int type : {DATA_TYPE_TRADE_STATS, DATA_TYPE_DEAL, DATA_TYPE_ORDER}) {
            std::vector<IDataPtr> out;
            const RKError err = query(store, type, "grid_trading", "19900101", "20991231", out);
            QVERIFY2(err.isSuccess(), err.errorMsg().c_str());
            QVERIFY(out.empty());
        }
        // Prepared again: nothing left to do.
        QVERIFY(CStoreSchema::prepare(path, CStoreSchema::MustExist, &error));
        // The change counter is compared as well this time: a second run must not hand out new
        // revisions.
        QCOMPARE(dump(path), after);
    }

    void aFailedUpgradeLeavesTheFileAsItWas_data()
    {
        // With DELETE, a switch to the write-ahead log made before the upgrade fails would show in
        // the header; with WAL the file is in that mode already.
        QTest::addColumn<QString>("journalMode");
        QTest::newRow("rollback journal") << "DELETE";
        QTest::newRow("write-ahead log") << "WAL";
    }

    void aFailedUpgradeLeavesTheFileAsItWas()
    {
        QFETCH(QString, journalMode);
        if (CTestDatabase::defaultBackend() != CTestDatabase::Sqlite)
            QSKIP("the version 1 database is a file");
        QTemporaryDir dir;
        const QString path = version1Copy(dir);
        {
            // A table in the way of the upgrade's first step.
            CSqlConnection conn(path);
            QVERIFY(QSqlQuery(conn.db()).exec(QStringLiteral("CREATE TABLE trade_deals(x)")));
            QVERIFY(QSqlQuery(conn.db()).exec(QStringLiteral("PRAGMA journal_mode = %1").arg(journalMode)));
        }
        // Taken once the connection above is gone. In write-ahead mode SQLite moves the log into
        // the main file when the last connection closes, so the bytes read here already hold the
        // table in the way.
        const QString before = dump(path);
        const QByteArray bytes = fileBytes(path);
        QString error;
        QVERIFY(!CStoreSchema::prepare(path, CStoreSchema::MustExist, &error));
        QVERIFY2(error.contains(QStringLiteral("无法升级")), qPrintable(error));
        QCOMPARE(dump(path), before);
        // Byte for byte: not even the header's journal mode changed.
        QVERIFY(fileBytes(path) == bytes);
        CSqlConnection conn(path, CSqlConnection::ReadOnly);
        QSqlQuery q(conn.db());
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'trade_stats'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    void everyStoredFieldIsAColumnOfItsTable_data()
    {
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QString>("table");
        QTest::newRow("statistics") << int(DATA_TYPE_TRADE_STATS) << "trade_stats";
        QTest::newRow("deals") << int(DATA_TYPE_DEAL) << "trade_deals";
        QTest::newRow("orders") << int(DATA_TYPE_ORDER) << "trade_orders";
    }

    void everyStoredFieldIsAColumnOfItsTable()
    {
        QFETCH(int, dataType);
        QFETCH(QString, table);
        CTestDatabase db;
        QVERIFY(db.isValid());
        CSqlConnection conn(db.path(), CSqlConnection::ReadOnly);
        QStringList columns;
        QSqlQuery q(conn.db());
        // A condition that is never true returns no rows but still describes the columns, so the
        // test works on empty tables.
        QVERIFY(q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table)));
        for (int i = 0; i < q.record().count(); ++i)
            columns << q.record().fieldName(i);
        const std::vector<CFieldDesc>& fields = dataType == DATA_TYPE_DEAL ? CDealDetail::fields()
                                                : dataType == DATA_TYPE_ORDER ? COrderDetail::fields()
                                                                              : CTradeStatsDetail::fields();
        // The comparison works both ways: a field marked as stored must have a column of its name,
        // and a field not so marked must have none. Adding a stored field therefore means changing
        // the schema as well, or the test fails with the field's name.
        for (const CFieldDesc& f : fields)
            QVERIFY2(columns.contains(QLatin1String(f.name)) == f.stored, f.name);
    }

    void servesAModulesRecordsOfTheDaysAsked()
    {
        CTestDatabase db;
        QVERIFY(db.isValid());
        // Module A has a deal on each side of the days asked, 2 and 3 June, and module B has one
        // on 2 June. A limit that is off by a day or a missing module filter would thus return
        // more or fewer than two rows. The marks cover 0, 9 and NULL.
        addDeal(db, QStringLiteral("A"), QStringLiteral("20200601"), QStringLiteral("d1"), 0);
        addDeal(db, QStringLiteral("A"), QStringLiteral("20200602"), QStringLiteral("d2"), 9);
        addDeal(db, QStringLiteral("A"), QStringLiteral("20200603"), QStringLiteral("d3"), QVariant(QVariant::LongLong));
        addDeal(db, QStringLiteral("A"), QStringLiteral("20200604"), QStringLiteral("d4"), 0);
        addDeal(db, QStringLiteral("B"), QStringLiteral("20200602"), QStringLiteral("b1"), 0);
        CDatabaseStore store(db.path());
        store.setSignedInUser("admin");

        std::vector<IDataPtr> out;
        QVERIFY(query(store, DATA_TYPE_DEAL, "A", "20200602", "20200603", out).isSuccess());
        QCOMPARE(int(out.size()), 2); // both days included, not the other module's
        auto first = boost::dynamic_pointer_cast<CDealDetail>(out[0]);
        auto second = boost::dynamic_pointer_cast<CDealDetail>(out[1]);
        QVERIFY(first && second);
        QCOMPARE(first->m_strDealNo, std::string("d2"));
        QCOMPARE(first->m_strDealDate, std::string("20200602"));
        QCOMPARE(first->m_strSecName, std::string("示例科技"));
        QCOMPARE(first->m_dDealPrice, 23.456);
        QCOMPARE(first->m_nDealQty, 300);
        QCOMPARE(first->m_nOrderNo, 77);
        QVERIFY(first->m_ptrTerminalInfo);
        QCOMPARE(first->m_ptrTerminalInfo->m_nTerminalMark, int64_t(9));
        QVERIFY(!second->m_ptrTerminalInfo); // no terminal known
        QVERIFY(first->m_strTerminal.empty()); // written by the client

        QVERIFY(query(store, DATA_TYPE_DEAL, "A", "20200604", "20200604", out).isSuccess());
        QCOMPARE(int(out.size()), 1);
        // Days in the wrong order are no error but match nothing. The list still holds the deal of
        // the query before, so this also shows that a query replaces its contents instead of
        // adding to them.
        QVERIFY(query(store, DATA_TYPE_DEAL, "A", "20200605", "20200601", out).isSuccess());
        QVERIFY(out.empty());

        // An order without an order number comes as not set.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO trade_orders(module_name, order_date, order_time, seq_no, sec_code, "
                                       "sec_name, direction, order_price, order_qty, filled_qty, order_status, order_no, "
                                       "fund_account) VALUES('A', '20200601', '093000', 1, '600101', 'x', 2, 1.5, 100, 0, "
                                       "48, NULL, '1')")));
        QVERIFY(query(store, DATA_TYPE_ORDER, "A", "20200601", "20200601", out).isSuccess());
        QCOMPARE(int(out.size()), 1);
        // NULL has to arrive as kNoOrderNo. The order page leaves such an order out whatever its
        // status, but one numbered 0 only in status 56.
        QCOMPARE(boost::dynamic_pointer_cast<COrderDetail>(out[0])->m_nOrderNo, COrderDetail::kNoOrderNo);
        QCOMPARE(boost::dynamic_pointer_cast<COrderDetail>(out[0])->m_nOrderStatus, 48);
    }

    void refusesWhatTheServiceWouldNot_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("centre");
        QTest::addColumn<QString>("tableName");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("message");
        // Each row breaks one condition and meets the others, so the message shows which check
        // refused. 20200231 has the right form but is no day in the calendar, which a test of
        // length and digits alone would let through.
        QTest::newRow("named client") << "admin" << false << "DealTradeFrameWork" << "20200601"
                                      << QStringLiteral("数据类型 544 只由服务中心提供");
        QTest::newRow("without the right") << "noright" << true << "DealTradeFrameWork" << "20200601"
                                           << QStringLiteral("用户 noright 没有查询成交明细的权限");
        QTest::newRow("nobody signed in") << "" << true << "DealTradeFrameWork" << "20200601"
                                          << QStringLiteral("没有登录用户, 不能查询成交明细");
        QTest::newRow("another table") << "admin" << true << "OrderTradeFrameWork" << "20200601"
                                       << QStringLiteral("数据类型 544 不支持数据表 \"OrderTradeFrameWork\"");
        QTest::newRow("not a day") << "admin" << true << "DealTradeFrameWork" << "2020-06-01"
                                   << QStringLiteral("查询日期 \"2020-06-01\" - \"20200601\" 无效, 应为 yyyyMMdd");
        QTest::newRow("no such day") << "admin" << true << "DealTradeFrameWork" << "20200231"
                                     << QStringLiteral("查询日期 \"20200231\" - \"20200601\" 无效, 应为 yyyyMMdd");
    }

    void refusesWhatTheServiceWouldNot()
    {
        QFETCH(QString, user);
        QFETCH(bool, centre);
        QFETCH(QString, tableName);
        QFETCH(QString, from);
        QFETCH(QString, message);
        CTestDatabase db;
        QVERIFY(db.isValid());
        // This user has one right, but not the one for deals, so the refusal depends on the
        // particular right and not on having none.
        db.addUser(QStringLiteral("noright"), {12538});
        addDeal(db, QStringLiteral("A"), QStringLiteral("20200601"), QStringLiteral("d1"), 0);
        CDatabaseStore store(db.path());
        store.setSignedInUser(user.toStdString());
        store.setServesCentre(centre);
        std::vector<IDataPtr> out;
        const RKError err = query(store, DATA_TYPE_DEAL, "A", from.toStdString(), "20200601", out,
                                  tableName.toUtf8().constData());
        QVERIFY(!err.isSuccess());
        QCOMPARE(QString::fromStdString(err.errorMsg()), message);
        QVERIFY(out.empty());
    }

    // The dialog test relies on these rows: orders that must be left out and statistics without a
    // listed account have to exist for its checks to mean anything.
    void demoDataShowsEveryRule()
    {
        CTestDatabase db(false);
        QVERIFY(db.isValid());
        auto count = [&](const QString& where) {
            return db.value(QStringLiteral("SELECT count(*) FROM trade_orders WHERE ") + where).toInt();
        };
        // The status is stored as the character code of a digit, so the loop runs from 48 to 57;
        // the 56 used below is the digit 8.
        for (int status = '0'; status <= '9'; ++status)
            QVERIFY2(count(QStringLiteral("order_status = %1").arg(status)) > 0, qPrintable(QString::number(status)));
        QVERIFY(count(QStringLiteral("order_no IS NULL")) > 0);
        QVERIFY(count(QStringLiteral("order_no = 0 AND order_status = 56")) > 0);
        QVERIFY(count(QStringLiteral("terminal_mark IS NULL")) > 0);
        QVERIFY(count(QStringLiteral("terminal_mark = 0")) > 0);
        // In SQL, NULL <> 0 is not true, so rows without a mark do not count here and the three
        // cases stay apart.
        QVERIFY(count(QStringLiteral("terminal_mark <> 0")) > 0);
        // The account key joins broker type and account id with an underscore, so type 1 and id
        // 200 give 1_200. At least one statistic must have a key that no account yields.
        QVERIFY(db.value(QStringLiteral("SELECT count(*) FROM trade_stats WHERE account_key NOT IN "
                                        "(SELECT broker_type || '_' || account_id FROM accounts)")).toInt() > 0);
        QVERIFY(db.value(QStringLiteral("SELECT count(DISTINCT module_name) FROM trade_deals")).toInt() >= 5);
        QVERIFY(db.value(QStringLiteral("SELECT count(DISTINCT deal_date) FROM trade_deals")).toInt() >= 15);
    }
};

QTEST_MAIN(TestTradeStore)
#include "tst_trade_store.moc"
