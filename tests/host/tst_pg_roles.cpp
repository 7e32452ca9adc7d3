// A store on a PostgreSQL server set up with roles: each administrator's login can do no more
// with SQL of his own than the store lets him, and is the user the server says.
#include "CPgTestServer.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"
#include "StoreRightsCases.h"
#include "TestRecords.h"

#include "store/CDatabaseStore.h"
#include "store/CDbLocation.h"
#include "store/CNetworkUsageRecorder.h"
#include "store/CPgDialect.h"
#include "store/CRunRegistry.h"
#include "store/CSqlConnection.h"
#include "store/CStoreHandlers.h"
#include "store/CStoreRoles.h"
#include "store/CStoreSchema.h"
#include "store/CStoreSql.h"
#include "store/CWhitelistImport.h"
#include "store/IStoreHandler.h"

#include "records/CAuditEntry.h"
#include "records/DataTypes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

using namespace rkservice;
using utils::RKError;

namespace {

const int kNet = DATA_TYPE_NETWORK_WHITE;
const int kModule = DATA_TYPE_FRAMEWORK_WHITE;
const std::set<int> kAllRights = {10672, 10674, 10676, 12531, 12532, 12533, 12534, 12536};
// The network entry "old" of addEntries(), as the trail keeps it.
const char* const kOldFields = R"({"name": "old", "address": "10.0.0.1", "port": "1", "remark": "", "userIds": ["1001"]})";

RKError operate(CDatabaseStore& store, int dataType, int op, const std::vector<IDataPtr>& data)
{
    COperateDataReq req;
    req.m_nDataType = dataType;
    req.m_nOperateType = op;
    req.m_vecDatas = data;
    return store.operate(req);
}

RKError query(CDatabaseStore& store, int dataType, std::vector<IDataPtr>& data, const std::string& module = std::string())
{
    CItsmQueryDataReq req;
    req.m_nDataType = dataType;
    req.m_strParam = module;
    req.m_strBeginDate = "20000101";
    req.m_strEndDate = "20991231";
    return store.query(req, data);
}

QString errorOf(const QSqlError& e)
{
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

// Runs the statements as one transaction on a connection of the login's; the server's refusal,
// empty when all went through.
QString runAs(const QString& uri, const QStringList& statements)
{
    CSqlConnection conn(uri);
    if (!conn.isOpen())
        return conn.openError();
    QSqlQuery q(conn.db());
    if (!q.exec(QStringLiteral("BEGIN")))
        return errorOf(q.lastError());
    for (const QString& sql : statements) {
        if (!q.exec(sql)) {
            const QString e = errorOf(q.lastError());
            q.exec(QStringLiteral("ROLLBACK"));
            return e;
        }
    }
    if (!conn.db().commit())
        return errorOf(conn.db().lastError());
    return QString();
}

// A database on the test server with the store's roles, and logins on it.
class CSecuredDatabase
{
public:
    CSecuredDatabase() : m_db(true, CTestDatabase::Postgres)
    {
        QString error;
        m_bValid = m_db.isValid() && CStoreRoles::secure(m_db.path(), &error);
        if (!m_bValid)
            qWarning("cannot secure the test database: %s", qPrintable(error));
    }

    bool isValid() const { return m_bValid; }
    const CTestDatabase& db() const { return m_db; }
    QString path() const { return m_db.path(); }
    QString name() const { return CDbLocation::parse(m_db.path()).databaseName(); }

    QString uriOf(const QString& role) const
    {
        const CDbLocation l = CDbLocation::parse(m_db.path());
        return QStringLiteral("postgresql://%1@%2:%3/%4").arg(role, l.host()).arg(l.port()).arg(l.databaseName());
    }
    // A user with these rights and his login (named after both); its URI.
    QString login(const QString& user, const std::set<int>& rights) const
    {
        m_db.addUser(user, rights);
        const QString role = name() + QLatin1Char('_') + user;
        QString error;
        if (!CStoreRoles::addLogin(m_db.path(), role, user, &error))
            qWarning("cannot add the login %s: %s", qPrintable(role), qPrintable(error));
        return uriOf(role);
    }
    QString terminalLogin() const
    {
        const QString role = name() + QStringLiteral("_term");
        QString error;
        if (!CStoreRoles::addTerminalLogin(m_db.path(), role, &error))
            qWarning("cannot add the terminal login: %s", qPrintable(error));
        return uriOf(role);
    }

    // Everything the database holds that a login could want to change, read as the owner.
    QString state() const
    {
        QStringList out;
        for (const char* table : {"users", "user_rights", "accounts", "network_white", "network_white_users", "module_white",
                                  "module_white_users", "module_blacklist", "module_runs", "audit_trail", "store_revisions",
                                  "store_version", "store_logins", "trade_stats"})
            out << m_db.value(QStringLiteral("SELECT count(*) || ':' || COALESCE(string_agg(t::text, ';' ORDER BY t::text), '') "
                                             "FROM %1 t")
                                  .arg(QLatin1String(table)))
                       .toString();
        return out.join(QLatin1Char('\n'));
    }

    // A network entry "old" and a module "old" (users 1001, blacklist "u", one run), by the owner.
    void addEntries() const
    {
        CDatabaseStore own(m_db.path());
        own.setSignedInUser("admin");
        QVERIFY(operate(own, kNet, OPERATE_ADD, {testrec::network("old", "10.0.0.1", "1", {"1001"})}).isSuccess());
        QVERIFY(operate(own, kModule, OPERATE_ADD, {testrec::module("old", "md5", {"1001"}, "rem", {}, {"u"})}).isSuccess());
        QVERIFY(m_db.exec(QStringLiteral("INSERT INTO module_runs(module_id, run_key, started) "
                                         "SELECT id, 'zhangsan:10.0.0.8:1', 't' FROM module_white")));
    }
    int revision(const char* table) const
    {
        return m_db.value(QStringLiteral("SELECT revision FROM %1 WHERE name = 'old'").arg(QLatin1String(table))).toInt();
    }

private:
    CTestDatabase m_db;
    bool m_bValid = false;
};

// Hands every table and function of the database to `role`.
QString handTo(const QString& role)
{
    return QStringLiteral("DO $$ DECLARE r record; BEGIN"
                          " FOR r IN SELECT tablename FROM pg_tables WHERE schemaname = 'public' LOOP"
                          "  EXECUTE format('ALTER TABLE %I OWNER TO %I', r.tablename, '%1'); END LOOP;"
                          " FOR r IN SELECT oid::regprocedure AS f FROM pg_proc WHERE pronamespace = 'public'::regnamespace LOOP"
                          "  EXECUTE format('ALTER FUNCTION %s OWNER TO %I', r.f, '%1'); END LOOP; END $$")
        .arg(role);
}

// The record as loaded, with the revision stored.
IDataPtr loaded(const CSecuredDatabase& db, int dataType, const IDataPtr& rec)
{
    const int revision = db.revision(dataType == kNet ? "network_white" : "module_white");
    if (auto net = boost::dynamic_pointer_cast<CNetworkConnectWhite>(rec))
        net->m_nRevision = revision;
    if (auto mod = boost::dynamic_pointer_cast<CFrameWorkWhite>(rec))
        mod->m_nRevision = revision;
    return rec;
}

QString json(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The store's own statements of the operation and its trail entry, in one transaction as the
// login, with none of the client's checks: only the server's stand in the way. Its refusal, or empty.
QString applyUnchecked(const QString& uri, int dataType, int op, const IDataPtr& rec)
{
    CSqlConnection conn(uri);
    if (!conn.isOpen())
        return conn.openError();
    const IStoreDialect& dialect = CPgDialect::instance();
    const CStoreSql sql(conn.db(), dialect, 2000);
    const IStoreHandler* handler = CStoreHandlers::find(dataType);
    std::vector<IDataPtr> copies;
    RKError err = handler->takeRecords(op, {rec}, copies);
    if (err.isSuccess())
        err = sql.exec(dialect.beginWrite());
    if (err.isSuccess())
        err = sql.exec(dialect.lockForWrite());
    QJsonObject before;
    if (err.isSuccess())
        err = handler->storedFields(sql, *copies.front(), before);
    if (err.isSuccess())
        err = handler->apply(sql, op, *copies.front());
    const QJsonObject after = op == OPERATE_DELETE ? QJsonObject() : handler->auditFields(*copies.front());
    if (err.isSuccess())
        err = sql.exec(dialect.insertAudit(), {QStringLiteral("2000-01-01T00:00:00.000Z"), QStringLiteral("limited"),
                                               QStringLiteral("test"), dataType, op, QString::fromStdString(rec->getKey()),
                                               json(before), json(after), 0, QStringLiteral("")});
    if (!err.isSuccess()) {
        sql.exec(dialect.rollback());
        return QString::fromStdString(err.errorMsg());
    }
    if (!conn.db().commit())
        return errorOf(conn.db().lastError());
    return QString();
}

IDataPtr recordFor(int dataType, int op)
{
    const std::string name = op == OPERATE_ADD ? "new" : "old";
    if (dataType == kNet)
        return testrec::network(name, "10.0.0.2", "2", {"1001"});
    // A force stop bars zhangsan, whose run it ends.
    return testrec::module(name, op == OPERATE_FORCE_STOP ? "md5" : "md5x", {"1001"}, "rem", {}, {"u", "zhangsan"});
}

} // namespace

class TestPgRoles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CTestEnvironment::initProcess();
        if (!CPgTestServer::shared())
            QSKIP("no PostgreSQL server for the tests");
    }

    // Everything the store does, it does as a login too: the server's checks stand in the way of
    // nothing the store itself allows, and a refused operation leaves nothing behind.
    void storeWorksAsALogin()
    {
        CSecuredDatabase db;
        QVERIFY(db.isValid());
        db.addEntries();
        const QString keeper = db.login(QStringLiteral("keeper"), kAllRights);
        const QString monitor = db.login(QStringLiteral("monitor2"), {12534});
        CDatabaseStore store(keeper), watcher(monitor);
        store.setSignedInUser("keeper");
        watcher.setSignedInUser("monitor2");
        auto net = [&](const std::string& name, const std::string& address) {
            return loaded(db, kNet, testrec::network(name, address, "1", {"1001", "1002"}, "r"));
        };
        auto mod = [&](const std::string& md5, const std::vector<std::string>& users, const std::vector<std::string>& blacklist) {
            return loaded(db, kModule, testrec::module("old", md5, users, "rem", {}, blacklist));
        };
        QVERIFY(operate(store, kNet, OPERATE_ADD, {testrec::network("new", "10.0.0.5", "5", {"1001"})}).isSuccess());
        QVERIFY(operate(store, kNet, OPERATE_SAVE, {net("old", "10.0.0.9")}).isSuccess());
        QVERIFY(operate(store, kModule, OPERATE_SAVE, {mod("md5y", {"1002"}, {"u"})}).isSuccess());
        QVERIFY(operate(watcher, kModule, OPERATE_SAVE, {mod("md5y", {"1002"}, {"u", "w"})}).isSuccess());
        QVERIFY(operate(watcher, kModule, OPERATE_FORCE_STOP, {mod("md5y", {"1002"}, {"u", "w", "zhangsan"})}).isSuccess());
        QCOMPARE(db.db().value(QStringLiteral("SELECT count(*) FROM module_runs")).toInt(), 0);
        QCOMPARE(db.db().value(QStringLiteral("SELECT string_agg(user_id, ',' ORDER BY pos) FROM network_white_users "
                                              "WHERE entry_id = (SELECT id FROM network_white WHERE name = 'old')")).toString(),
                 QStringLiteral("1001,1002"));

        // Done whole or not at all: the second add fails, the first is undone with it.
        const int trail = db.db().value(QStringLiteral("SELECT count(*) FROM audit_trail")).toInt();
        QCOMPARE(QString::fromStdString(operate(store, kNet, OPERATE_ADD,
                                                {testrec::network("fresh", "10.0.0.6", "6", {"1001"}), testrec::network("old", "1", "1")})
                                            .errorMsg()),
                 QStringLiteral("网络连接 \"old\" 已存在"));
        QCOMPARE(db.db().value(QStringLiteral("SELECT count(*) FROM network_white WHERE name = 'fresh'")).toInt(), 0);
        QCOMPARE(db.db().value(QStringLiteral("SELECT count(*) FROM audit_trail")).toInt(), trail + 2);

        QVERIFY(operate(store, kModule, OPERATE_DELETE, {mod("md5y", {}, {})}).isSuccess());
        QVERIFY(operate(store, kNet, OPERATE_DELETE, {net("old", "")}).isSuccess());
        QCOMPARE(db.db().value(QStringLiteral("SELECT (SELECT count(*) FROM module_white) + (SELECT count(*) FROM module_blacklist) "
                                              "+ (SELECT count(*) FROM network_white_users WHERE entry_id NOT IN "
                                              "(SELECT id FROM network_white))")).toInt(),
                 0);
        QCOMPARE(db.db().value(QStringLiteral("SELECT string_agg(DISTINCT user_name, ',' ORDER BY user_name) FROM audit_trail "
                                              "WHERE user_name <> 'admin'")).toString(),
                 QStringLiteral("keeper,monitor2"));
        // What the transactions noted for their commit checks is gone with them.
        QCOMPARE(db.db().value(QStringLiteral("SELECT count(*) FROM store_touched")).toInt(), 0);
    }

    // An import and the usage a check hands over go through as a login: the server's checks take
    // the import's trail entries, and the usage tables are the login's to write.
    void importAndUsageAsALogin()
    {
        CSecuredDatabase db;
        QVERIFY(db.isValid());
        db.addEntries();
        CDatabaseStore store(db.login(QStringLiteral("keeper"), kAllRights));
        store.setSignedInUser("keeper");
        CWhitelistFile file;
        CWhitelistFile::Entry added;
        added.kind = CWhitelistFile::Network;
        added.name = QStringLiteral("new2");
        added.address = QStringLiteral("10.0.0.8");
        added.port = QStringLiteral("8");
        added.line = 2;
        file.entries = {added};
        file.hasNetwork = true;
        CImportPlan plan;
        const utils::RKError err = CWhitelistImport(store).apply(file, CImportPlan::Replace, QString(), plan);
        QVERIFY2(err.isSuccess(), err.errorMsg().c_str());
        QCOMPARE(db.db().value(QStringLiteral("SELECT string_agg(name, ',') FROM network_white")).toString(), QStringLiteral("new2"));
        QCOMPARE(db.db().value(QStringLiteral("SELECT count(*) FROM module_white WHERE name = 'old'")).toInt(), 1);
        QCOMPARE(db.db().value(QStringLiteral("SELECT count(*) FROM audit_trail WHERE user_name = 'keeper'")).toInt(), 2);

        std::map<std::string, CNetworkUsageRecorder::Sighting> sightings;
        sightings["10.0.0.8:8"] = {3, "2026-12-25 10:00:00"};
        const utils::RKError used = CNetworkUsageRecorder(store).record(sightings);
        QVERIFY2(used.isSuccess(), used.errorMsg().c_str());
        QCOMPARE(db.db().value(QStringLiteral("SELECT seen_count FROM network_usage WHERE entry_name = 'new2'")).toInt(), 3);

        // A read after a change takes the changed modules from the change log, as a login too.
        std::vector<IDataPtr> before, after;
        QVERIFY(query(store, kModule, before).isSuccess());
        QVERIFY(operate(store, kModule, OPERATE_ADD, {testrec::module("m2", "md5")}).isSuccess());
        QVERIFY(query(store, kModule, after).isSuccess());
        QCOMPARE(after.size(), before.size() + 1);
    }

    // With every right, SQL of one's own still changes nothing the store would not: no change
    // without its trail entry, no list apart from its entry, no trail, rights, mapping or runs.
    void plainSqlChangesNothing_data()
    {
        QTest::addColumn<QStringList>("statements");
        const QString audit = QStringLiteral("SELECT store_write_audit('x', 'keeper', 'x', %1, %2, '%3', '{}', '{}', 0, '')");
        auto row = [](const char* name, const QStringList& statements) { QTest::newRow(name) << statements; };
        row("entry added without the trail", {"INSERT INTO network_white(name, address, port, remark) VALUES('x', '1', '1', '')"});
        row("entry changed without the trail", {"UPDATE network_white SET address = '9' WHERE name = 'old'"});
        row("entry deleted without the trail", {"DELETE FROM module_white WHERE name = 'old'"});
        row("trail of another entry", {audit.arg(kNet).arg(0).arg("other"), "UPDATE network_white SET port = '9' WHERE name = 'old'"});
        row("trail of another operation", {audit.arg(kNet).arg(2).arg("old"), "DELETE FROM network_white WHERE name = 'old'"});
        const QString update = QStringLiteral("UPDATE network_white SET port = '9' WHERE name = 'old'");
        const QString told = QStringLiteral("SELECT store_write_audit('x', 'x', 'x', %1, 0, 'old', '%2', '%3', 0, '')").arg(kNet);
        const QString old = QLatin1String(kOldFields), changed = QString(old).replace(QLatin1String("\"port\": \"1\""), QLatin1String("\"port\": \"9\""));
        QTest::newRow("trail that says another change") << QStringList{told.arg(old, QString(old).replace(QLatin1String("10.0.0.1"), QLatin1String("10.0.0.2"))), update};
        QTest::newRow("trail that hides what was there") << QStringList{told.arg(QStringLiteral("{}"), changed), update};
        QTest::newRow("trail that is no JSON") << QStringList{told.arg(QStringLiteral("x"), changed), update};
        row("entry renamed", {audit.arg(kNet).arg(0).arg("old"), "UPDATE network_white SET name = 'new' WHERE name = 'old'"});
        row("scope cleared", {"DELETE FROM network_white_users"});
        row("user added to a scope", {"INSERT INTO module_white_users(module_id, pos, user_id) SELECT id, 5, '1002' FROM module_white"});
        row("scope row changed", {"UPDATE module_white_users SET user_id = '1002'"});
        row("blacklist lifted", {"DELETE FROM module_blacklist"});
        row("run recorded by an administrator",
            {"INSERT INTO module_runs(module_id, run_key, started) SELECT id, 'lisi:1:1', 't' FROM module_white"});
        row("run ended without a force stop", {"DELETE FROM module_runs"});
        row("counter pushed on", {"UPDATE store_revisions SET last = last + 100"});
        row("trail forged", {"INSERT INTO audit_trail(at, user_name, client, data_type, operation, entry_name, before_fields, "
                             "after_fields, refused, refusal) VALUES('x', 'admin', 'x', 0, 0, 'x', '{}', '{}', 0, '')"});
        row("trail rewritten", {"UPDATE audit_trail SET user_name = 'admin'"});
        row("trail deleted", {"DELETE FROM audit_trail"});
        row("trail truncated", {"TRUNCATE audit_trail"});
        row("trail's triggers disabled", {"ALTER TABLE audit_trail DISABLE TRIGGER ALL"});
        row("entry checks disabled", {"ALTER TABLE network_white DISABLE TRIGGER network_white_check"});
        row("read policy dropped", {"DROP POLICY audit_trail_read ON audit_trail"});
        row("check replaced", {"CREATE OR REPLACE FUNCTION store_exempt() RETURNS boolean LANGUAGE sql AS $$ SELECT true $$"});
        row("own function beside the store's", {"CREATE FUNCTION store_mine() RETURNS int LANGUAGE sql AS $$ SELECT 1 $$"});
        row("owner's role taken", {"SET ROLE @OWNER"});
        row("right granted to oneself", {"INSERT INTO user_rights(user_id, right_id) SELECT id, 99999 FROM users WHERE name = 'keeper'"});
        row("user disabled", {"UPDATE users SET status = 0 WHERE name = 'admin'"});
        row("login mapped to another user", {"UPDATE store_logins SET user_id = 1"});
        row("account added", {"INSERT INTO accounts(broker_type, broker_name, account_name, account_id) VALUES(1, 'b', 'n', 'x')"});
        row("schema version changed", {"UPDATE store_version SET version = 1"});
        row("trade added", {"INSERT INTO trade_stats(module_name, trade_date, account_key) VALUES('m', '20240101', 'k')"});
    }

    void plainSqlChangesNothing()
    {
        QFETCH(QStringList, statements);
        CSecuredDatabase db;
        QVERIFY(db.isValid());
        db.addEntries();
        const QString keeper = db.login(QStringLiteral("keeper"), kAllRights);
        for (QString& sql : statements)
            sql.replace(QLatin1String("@OWNER"), CStoreRoles::ownerRole(db.name()));
        const QString before = db.state();
        const QString refusal = runAs(keeper, statements);
        QVERIFY2(!refusal.isEmpty(), qPrintable(statements.join(QLatin1String("; "))));
        QCOMPARE(db.state(), before);
    }

    // What the store does, SQL of one's own may do as well, within the same rights and with its
    // trail entry; the revision is the server's, whatever the statement says, and the trail's
    // user and time are the server's.
    void plainSqlWithItsTrailIsTheStoresWay()
    {
        CSecuredDatabase db;
        QVERIFY(db.isValid());
        db.addEntries();
        const QString keeper = db.login(QStringLiteral("keeper"), kAllRights);
        const int revision = db.revision("network_white");
        QCOMPARE(runAs(keeper, {QStringLiteral("SELECT store_write_audit('2000-01-01', 'admin', 'x', %1, 0, 'old', '%2', '%3', 0, '')")
                                    .arg(kNet)
                                    .arg(kOldFields, QString(kOldFields).replace(QLatin1String("10.0.0.1"), QLatin1String("9"))),
                                QStringLiteral("UPDATE network_white SET address = '9', revision = 1 WHERE name = 'old'")}),
                 QString());
        QVERIFY(db.revision("network_white") > revision);
        QCOMPARE(db.db().value(QStringLiteral("SELECT address FROM network_white WHERE name = 'old'")).toString(), QStringLiteral("9"));
        QCOMPARE(db.db().value(QStringLiteral("SELECT user_name FROM audit_trail ORDER BY id DESC LIMIT 1")).toString(),
                 QStringLiteral("keeper"));
        QVERIFY(db.db().value(QStringLiteral("SELECT at FROM audit_trail ORDER BY id DESC LIMIT 1")).toString() > QStringLiteral("2001"));
    }

    // The rights table of the store, once through the client's store as the login and once with
    // the store's statements alone, the server's checks the only ones.
    void serverKeepsTheRightsTable_data() { storerights::addRows(); }

    void serverKeepsTheRightsTable()
    {
        QFETCH(int, dataType);
        QFETCH(int, op);
        QFETCH(int, right);
        QFETCH(QString, message);
        CSecuredDatabase db;
        QVERIFY(db.isValid());
        db.addEntries();
        std::set<int> rights = kAllRights;
        rights.erase(right);
        const QString limited = db.login(QStringLiteral("limited"), rights);
        {
            CDatabaseStore store(limited);
            store.setSignedInUser("limited");
            QCOMPARE(QString::fromStdString(operate(store, dataType, op, {loaded(db, dataType, recordFor(dataType, op))}).errorMsg()),
                     message);
        }
        const QString before = db.state();
        const QString refusal = applyUnchecked(limited, dataType, op, loaded(db, dataType, recordFor(dataType, op)));
        QVERIFY(refusal.contains(QStringLiteral("lacks right %1").arg(right)) ||
                (right == 12534 && refusal.contains(QLatin1String("module_runs"))) ||
                (right == 12534 && refusal.contains(QLatin1String("lacks right"))));
        QCOMPARE(db.state(), before);

        // Granted, the same statements go through: the right was all that stood in the way.
        QVERIFY(db.db().exec(QStringLiteral("INSERT INTO user_rights(user_id, right_id) SELECT id, ? FROM users WHERE name = 'limited'"),
                             {right}));
        QCOMPARE(applyUnchecked(limited, dataType, op, loaded(db, dataType, recordFor(dataType, op))), QString());
    }

    // Without the edit right, run monitoring may save a module's blacklist, nothing else of it,
    // also when the client's check is not asked.
    void serverLetsRunMonitoringChangeOnlyTheBlacklist_data()
    {
        QTest::addColumn<std::string>("md5");
        QTest::addColumn<std::string>("remark");
        QTest::addColumn<std::vector<std::string>>("users");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("blacklist only") << std::string("md5") << std::string("rem") << std::vector<std::string>{"1001"} << true;
        QTest::newRow("digest too") << std::string("md5x") << std::string("rem") << std::vector<std::string>{"1001"} << false;
        QTest::newRow("remark too") << std::string("md5") << std::string("other") << std::vector<std::string>{"1001"} << false;
        QTest::newRow("users too") << std::string("md5") << std::string("rem") << std::vector<std::string>{"1001", "1002"} << false;
        QTest::newRow("users cleared") << std::string("md5") << std::string("rem") << std::vector<std::string>{} << false;
    }

    void serverLetsRunMonitoringChangeOnlyTheBlacklist()
    {
        QFETCH(std::string, md5);
        QFETCH(std::string, remark);
        QFETCH(std::vector<std::string>, users);
        QFETCH(bool, allowed);
        CSecuredDatabase db;
        QVERIFY(db.isValid());
        db.addEntries();
        const QString monitor = db.login(QStringLiteral("limited"), {12534});
        const QString before = db.state();
        const QString refusal =
            applyUnchecked(monitor, kModule, OPERATE_SAVE, loaded(db, kModule, testrec::module("old", md5, users, remark, {}, {"u", "v"})));
        QCOMPARE(refusal.isEmpty(), allowed);
        if (!allowed)
            QCOMPARE(db.state(), before);
        else
            QCOMPARE(db.db().value(QStringLiteral("SELECT string_agg(user_name, ',' ORDER BY pos) FROM module_blacklist")).toString(),
                     QStringLiteral("u,v"));
    }

    // The signed-in user is the login's: the command line cannot name another, the store serves
    // no other, and the trail names the login's user whatever a client writes into it.
    void signedInUserIsTheLogins()
    {
        CSecuredDatabase db;
        QVERIFY(db.isValid());
        db.addEntries();
        const QString limited = db.login(QStringLiteral("limited"), kAllRights);
        QString name, error;
        QVERIFY(!CStoreRoles::signInName(limited, QStringLiteral("admin"), true, &name, &error));
        QCOMPARE(error, QStringLiteral("数据库登录 %1_limited 是用户 limited 的登录, 不能以用户 admin 登录").arg(db.name()));
        QVERIFY2(CStoreRoles::signInName(limited, QStringLiteral("admin"), false, &name, &error), qPrintable(error));
        QCOMPARE(name, QStringLiteral("limited"));
        QVERIFY(CStoreRoles::signInName(db.path(), QStringLiteral("admin"), true, &name, &error)); // the owner, as before
        QCOMPARE(name, QStringLiteral("admin"));

        CDatabaseStore store(limited);
        store.setSignedInUser("admin");
        std::vector<IDataPtr> data;
        QCOMPARE(QString::fromStdString(query(store, kNet, data).errorMsg()),
                 QStringLiteral("数据库登录的用户是 limited, 不能以用户 admin 的身份查询网络连接白名单"));
        QCOMPARE(QString::fromStdString(operate(store, kNet, OPERATE_DELETE, {loaded(db, kNet, testrec::network("old", "", ""))}).errorMsg()),
                 QStringLiteral("数据库登录的用户是 limited, 不能以用户 admin 的身份删除网络连接白名单"));
        QCOMPARE(db.db().value(QStringLiteral("SELECT count(*) FROM network_white")).toInt(), 1);
        QCOMPARE(db.db().value(QStringLiteral("SELECT user_name || ',' || refused FROM audit_trail ORDER BY id DESC LIMIT 1")).toString(),
                 QStringLiteral("limited,1"));

        // A login that is nobody's user reads nothing and signs in as nobody.
        const QString stray = db.name() + QStringLiteral("_stray");
        {
            CSqlConnection owner(db.path());
            QVERIFY(QSqlQuery(owner.db()).exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(stray, CStoreRoles::adminRole(db.name()))));
        }
        QVERIFY(!CStoreRoles::signInName(db.uriOf(stray), QStringLiteral("admin"), false, &name, &error));
        CSqlConnection conn(db.uriOf(stray));
        QSqlQuery q(conn.db());
        QVERIFY(q.exec(QStringLiteral("SELECT (SELECT count(*) FROM users) + (SELECT count(*) FROM network_white)")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY(!runAs(db.uriOf(stray), {QStringLiteral("SELECT store_write_audit('x', 'admin', 'x', 0, 0, 'x', '{}', '{}', 1, 'x')")})
                     .isEmpty());
    }

    // Two administrators on one server, each with his own rights: each does his own work, is
    // refused the other's, reads trades only with the trade query right, and the trail tells them apart.
    void twoAdministratorsOnOneServer()
    {
        CSecuredDatabase db;
        QVERIFY(db.isValid());
        const QString netUri = db.login(QStringLiteral("netadmin"), {10672, 10674, 10676});
        const QString modUri = db.login(QStringLiteral("modadmin"), {12531, 12532, 12533, 12534, 12536});
        CDatabaseStore net(netUri), mod(modUri);
        net.setSignedInUser("netadmin");
        mod.setSignedInUser("modadmin");
        QVERIFY(operate(net, kNet, OPERATE_ADD, {testrec::network("n", "10.0.0.1", "1")}).isSuccess());
        QVERIFY(operate(mod, kModule, OPERATE_ADD, {testrec::module("m", "md5")}).isSuccess());
        QCOMPARE(QString::fromStdString(operate(net, kModule, OPERATE_ADD, {testrec::module("x", "md5")}).errorMsg()),
                 QStringLiteral("用户 netadmin 没有添加功能扩展模块白名单的权限"));
        QCOMPARE(QString::fromStdString(operate(mod, kNet, OPERATE_ADD, {testrec::network("x", "10.0.0.2", "2")}).errorMsg()),
                 QStringLiteral("用户 modadmin 没有添加网络连接白名单的权限"));
        QVERIFY(!runAs(netUri, {QStringLiteral("SELECT store_write_audit('x', 'x', 'x', %1, 3, 'm', '{}', '{}', 0, '')").arg(kModule),
                                QStringLiteral("DELETE FROM module_white WHERE name = 'm'")})
                     .isEmpty());
        QCOMPARE(db.db().value(QStringLiteral("SELECT count(*) FROM module_white")).toInt(), 1);

        std::vector<IDataPtr> data;
        const std::string traded = db.db().value(QStringLiteral("SELECT module_name FROM trade_stats LIMIT 1")).toString().toStdString();
        QVERIFY(query(mod, DATA_TYPE_TRADE_STATS, data, traded).isSuccess());
        QVERIFY(!data.empty());
        QCOMPARE(QString::fromStdString(query(net, DATA_TYPE_TRADE_STATS, data, traded).errorMsg()),
                 QStringLiteral("用户 netadmin 没有查询交易统计的权限"));
        for (const QString& uri : {netUri, modUri}) {
            CSqlConnection conn(uri);
            QSqlQuery q(conn.db());
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM trade_stats")) && q.next());
            QCOMPARE(q.value(0).toInt() > 0, uri == modUri);
        }

        QCOMPARE(db.db().value(QStringLiteral("SELECT string_agg(user_name || ':' || entry_name || ':' || refused, ',' ORDER BY id) "
                                              "FROM audit_trail WHERE user_name IN ('netadmin', 'modadmin')")).toString(),
                 QStringLiteral("netadmin:n:0,modadmin:m:0,netadmin:x:1,modadmin:x:1"));

        // Disabled by the service: the login reads nothing more.
        QVERIFY(db.db().exec(QStringLiteral("UPDATE users SET status = 0 WHERE name = 'netadmin'")));
        CSqlConnection conn(netUri);
        QSqlQuery q(conn.db());
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM network_white")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // A terminal's login records and ends runs within the module's rules, and does nothing else.
    void terminalLoginOnlyRecordsRuns()
    {
        CSecuredDatabase db;
        QVERIFY(db.isValid());
        db.addEntries();
        const QString terminal = db.terminalLogin();
        const QString zhangsanId = db.db().value(QStringLiteral("SELECT id FROM users WHERE name = 'zhangsan'")).toString();
        QVERIFY(!zhangsanId.isEmpty());
        QVERIFY(db.db().exec(QStringLiteral("UPDATE module_white_users SET user_id = ?"), {zhangsanId}));
        {
            CRunRegistry registry(terminal);
            QVERIFY2(registry.start(QStringLiteral("zhangsan"), QStringLiteral("old"), QStringLiteral("10.0.0.9"), QStringLiteral("7")),
                     qPrintable(registry.lastError()));
            QList<CRunRegistry::Run> runs;
            QVERIFY(registry.list(&runs));
            QCOMPARE(runs.size(), 2);
            QCOMPARE(registry.end(QStringLiteral("zhangsan"), QStringLiteral("old"), QStringLiteral("10.0.0.9")), 1);
            QVERIFY(!registry.setRight(QStringLiteral("zhangsan"), 10672, true));
        }
        const QString before = db.state();
        const QStringList refused{
            "INSERT INTO module_runs(module_id, run_key, started) SELECT id, 'u:1:1', 't' FROM module_white", // on the blacklist
            "INSERT INTO module_runs(module_id, run_key, started) SELECT id, 'admin:1:1', 't' FROM module_white", // not in scope
            "INSERT INTO module_runs(module_id, run_key, started) SELECT id, 'ghost:1:1', 't' FROM module_white",
            "UPDATE module_runs SET started = 'x'",
            "UPDATE module_white SET md5 = 'x'",
            "DELETE FROM module_blacklist",
            "INSERT INTO network_white(name, address, port, remark) VALUES('x', '1', '1', '')",
            "SELECT count(*) FROM audit_trail",
            "SELECT count(*) FROM network_white",
            "SELECT count(*) FROM trade_stats",
            "SELECT store_write_audit('x', 'admin', 'x', 0, 0, 'x', '{}', '{}', 1, 'x')"};
        for (const QString& sql : refused)
            QVERIFY2(!runAs(terminal, {sql}).isEmpty(), qPrintable(sql));
        QCOMPARE(db.state(), before);
        QString name, error;
        QVERIFY(!CStoreRoles::signInName(terminal, QStringLiteral("admin"), false, &name, &error));
    }

    // An upgrade of a database with roles makes what it adds the owner role's, whoever runs it.
    void upgradeMakesTheOwnerRolesObjects()
    {
        CTestDatabase db(5, CTestDatabase::Postgres);
        QVERIFY(db.isValid());
        const QString owner = CStoreRoles::ownerRole(CDbLocation::parse(db.path()).databaseName());
        {
            CSqlConnection conn(db.path());
            QSqlQuery q(conn.db());
            QVERIFY(q.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(owner)));
            QVERIFY(q.exec(QStringLiteral("GRANT USAGE, CREATE ON SCHEMA public TO %1").arg(owner)));
            QVERIFY(q.exec(handTo(owner)));
        }
        QString error;
        QVERIFY2(CStoreSchema::prepare(db.path(), CStoreSchema::MustExist, &error), qPrintable(error));
        QCOMPARE(db.value(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'store_logins'")).toString(), owner);
        QCOMPARE(db.value(QStringLiteral("SELECT pg_get_userbyid(proowner) FROM pg_proc WHERE proname = 'store_write_audit'")).toString(),
                 owner);
    }

    // A database one role owns, as the version before made it, is upgraded by that owner: roles,
    // ownership and grants, rows kept, and a login works on it.
    void oneOwnerDatabaseIsUpgraded()
    {
        CTestDatabase db(5, CTestDatabase::Postgres);
        QVERIFY(db.isValid());
        QVERIFY(db.exec(QStringLiteral("INSERT INTO users(name, real_name, kind, status) VALUES('admin', 'a', 91, 1)")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO user_rights(user_id, right_id) SELECT id, 10674 FROM users")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO network_white(name, address, port, remark, revision) VALUES('old', '10.0.0.1', '1', '', 1)")));
        // Owned, with the database, by a role that may create roles but is no superuser.
        const QString database = CDbLocation::parse(db.path()).databaseName();
        const QString oldOwner = database + QStringLiteral("_itsm");
        {
            CSqlConnection conn(db.path());
            QSqlQuery q(conn.db());
            QVERIFY(q.exec(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE").arg(oldOwner)));
            QVERIFY(q.exec(QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(database, oldOwner)));
            QVERIFY(q.exec(handTo(oldOwner)));
        }
        const CDbLocation l = CDbLocation::parse(db.path());
        const QString ownerUri = QStringLiteral("postgresql://%1@%2:%3/%4").arg(oldOwner, l.host()).arg(l.port()).arg(database);
        QString error;
        QVERIFY2(CStoreRoles::secure(ownerUri, &error), qPrintable(error));
        QVERIFY2(CStoreRoles::secure(ownerUri, &error), qPrintable(error)); // once more: the same
        QCOMPARE(db.value(db.dialect().readSchemaVersion()).toInt(), int(CStoreSchema::kVersion));
        QCOMPARE(db.value(QStringLiteral("SELECT string_agg(DISTINCT tableowner, ',') FROM pg_tables WHERE schemaname = 'public'")).toString(),
                 CStoreRoles::ownerRole(database));
        // No login with the owner's rights or the power to take them.
        QVERIFY(!CStoreRoles::addLogin(ownerUri, oldOwner, QStringLiteral("admin"), &error));
        const QString maker = database + QStringLiteral("_maker");
        {
            CSqlConnection conn(db.path());
            QVERIFY(QSqlQuery(conn.db()).exec(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE").arg(maker)));
        }
        QVERIFY(!CStoreRoles::addLogin(ownerUri, maker, QStringLiteral("admin"), &error));
        QVERIFY2(error.contains(QStringLiteral("能创建角色")), qPrintable(error));

        const QString role = database + QStringLiteral("_admin1");
        QVERIFY2(CStoreRoles::addLogin(ownerUri, role, QStringLiteral("admin"), &error), qPrintable(error));
        const QString uri = QStringLiteral("postgresql://%1@%2:%3/%4").arg(role, l.host()).arg(l.port()).arg(database);
        CDatabaseStore store(uri);
        store.setSignedInUser("admin");
        auto rec = testrec::network("old", "10.0.0.2", "2");
        rec->m_nRevision = 1;
        QVERIFY(operate(store, kNet, OPERATE_SAVE, {rec}).isSuccess());
        QCOMPARE(db.value(QStringLiteral("SELECT address FROM network_white")).toString(), QStringLiteral("10.0.0.2"));
        QCOMPARE(QString::fromStdString(operate(store, kNet, OPERATE_DELETE, {rec}).errorMsg()),
                 QStringLiteral("用户 admin 没有删除网络连接白名单的权限"));

        // The old owner keeps the owner's rights, now through the owner role.
        CDatabaseStore owner(ownerUri);
        owner.setSignedInUser("admin");
        rec->m_nRevision = db.value(QStringLiteral("SELECT revision FROM network_white WHERE name = 'old'")).toInt();
        rec->m_strPort = "3";
        QVERIFY(operate(owner, kNet, OPERATE_SAVE, {rec}).isSuccess());

        // Dropped, the login no longer gets in.
        bool kept = true;
        QVERIFY2(CStoreRoles::dropLogin(ownerUri, role, &kept, &error), qPrintable(error));
        QVERIFY(!kept);
        QVERIFY(!CSqlConnection(uri).isOpen());
    }
};

QTEST_MAIN(TestPgRoles)
#include "tst_pg_roles.moc"
