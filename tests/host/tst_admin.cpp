/*
 * Runs the built admin and terminal programs as child processes and judges them from outside: by
 * exit code, by printed text, and by what they leave in the database or the screenshot file. Both
 * go through run(), which gives the child an offscreen display and a home inside the test's own
 * folder. The tests use the store classes directly only to prepare a database beforehand or to
 * inspect it afterwards. Exit code 0 stands for success, 1 for a refusal with a message, and 2 for
 * a usage error. The expected counts of 12 endpoints and 5 modules come from the demo data, so a
 * change there must be followed here.
 */
#include "CPgTestServer.h"
#include "store/CSqlConnection.h"
#include "store/CDatabaseStore.h"
#include "store/CStoreSchema.h"
#include "CTestDatabase.h"
#include "TestRecords.h"

#include "itsm_version.h"
#include "records/DataTypes.h"

#include <QImage>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

namespace {

// What one child process left behind. The exit code is the program's own answer only when finished
// is true; after a crash or a timeout it says nothing.
struct Result
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program, waits for its end and collects both output streams. It reports trouble
// through the result and not by failing the test, so the caller must check it.
Result run(const QString& program, const QStringList& args, const QString& home)
{
    QProcess p;
    // Starting from the inherited environment keeps such things as the search path; only the
    // variables below are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform draws windows without a display, so screenshots can be taken on a
    // machine that has no screen.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home); // a mistaken default path stays in the test's folder
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    // The wait is false when the program could not start or still runs after 120 seconds. A crash
    // does end the wait, so the exit status is needed to tell it from a normal end.
    r.finished = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished)
        p.kill();
    r.exitCode = p.exitCode();
    // Both streams are decoded as UTF-8, because the tests compare Chinese messages in them.
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Result admin(const QStringList& args, const QString& home)
{
    // The program's path is a macro that must be a string literal, since QStringLiteral accepts
    // nothing else.
    return run(QStringLiteral(ITSM_ADMIN), args, home);
}

Result terminal(const QStringList& args, const QString& home)
{
    return run(QStringLiteral(ITSM_TERMINAL), args, home);
}

// An unreadable file and an empty one both give an empty array, so a caller comparing contents
// must first make sure that there are some.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because QVERIFY leaves the function with a plain return when it fails. That ends
// only this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Makes a database holding just the effect of one statement, without the store's schema. The
// connection goes out of scope on return, before the caller reads the file's bytes.
void makeSqlite(const QString& path, const QString& sql)
{
    CSqlConnection conn(path);
    QVERIFY(conn.isOpen());
    QVERIFY(QSqlQuery(conn.db()).exec(sql));
}

} // namespace

// Each test makes its own folder or database, so the tests need no particular order and leave
// nothing for one another.
class TestAdmin : public QObject
{
    Q_OBJECT
private slots:
    // Both tools say the one version of the build.
    void versionOfTheBuild()
    {
        QTemporaryDir dir;
        const Result a = admin({QStringLiteral("--version")}, dir.path());
        QVERIFY2(a.finished && a.exitCode == 0, qPrintable(a.err));
        QCOMPARE(a.out.trimmed(), QStringLiteral("itsm-admin " ITSM_VERSION));
        const Result t = terminal({QStringLiteral("--version")}, dir.path());
        QVERIFY2(t.finished && t.exitCode == 0, qPrintable(t.err));
        QCOMPARE(t.out.trimmed(), QStringLiteral("itsm-terminal " ITSM_VERSION));
    }

    void startsOnANewDatabaseAndTakesTheScreenshot()
    {
        QTemporaryDir dir;
        // The folder "data" does not exist yet, so the start must create it along with the file.
        const QString db = dir.filePath(QStringLiteral("data/new.db"));
        const QString shot = dir.filePath(QStringLiteral("shot.png"));
        const Result r = admin({QStringLiteral("--db"), db, QStringLiteral("--screenshot"), shot}, dir.path());
        QVERIFY2(r.finished, qPrintable(r.err));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // A new database is filled with the demo rows, and the program prints the row counts of
        // its two tables.
        QVERIFY2(r.out.contains(QStringLiteral("netconnect 12 rows, strengthentrade 5 rows")), qPrintable(r.out));
        // Teardown left nothing dangling.
        for (const char* trace : {"QSqlDatabase", "Cannot queue", "QThread", "QObject"})
            QVERIFY2(!r.err.contains(QLatin1String(trace)), qPrintable(r.err));

        const QImage image(shot);
        QVERIFY(!image.isNull());
        // A window that was never laid out would give a tiny picture, which this lower bound
        // catches.
        QVERIFY(image.width() >= 900 && image.height() >= 500);
        // Guards against a blank picture: if the corner, the centre and the opposite corner all
        // have one colour, nothing was drawn.
        QVERIFY(image.pixel(10, 10) != image.pixel(image.width() / 2, image.height() / 2) ||
                image.pixel(10, 10) != image.pixel(image.width() - 10, image.height() - 10));
        QString error;
        // MustExist creates nothing, so success shows that the program made a usable database at
        // exactly the path it was given.
        QVERIFY2(CStoreSchema::prepare(db, CStoreSchema::MustExist, &error), qPrintable(error));
    }

    void startsOnAnExistingDatabaseAndKeepsItsRows()
    {
        // The demo rows are kept here, because the count expected below builds on them.
        CTestDatabase db(false);
        {
            // The inner block ends the store's life before the program opens the same database.
            CDatabaseStore store(db.path());
            store.setSignedInUser("admin");
            rkservice::COperateDataReq req;
            req.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
            req.m_nOperateType = rkservice::OPERATE_ADD;
            req.m_vecDatas = {testrec::network("added earlier", "10.0.0.200", "9000")};
            QVERIFY(store.operate(req).isSuccess());
        }
        const QStringList args = {QStringLiteral("--db"), db.path(), QStringLiteral("--user"), QStringLiteral("operator"),
                                  QStringLiteral("--screenshot"), db.dir() + QStringLiteral("/shot.png")};
        // The 12 demo endpoints and the one added make 13. The second start would show another
        // count if a start filled in the demo rows again or dropped the added one.
        for (int start = 0; start < 2; ++start) {
            const Result r = admin(args, db.dir());
            QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
            QVERIFY2(r.out.contains(QStringLiteral("netconnect 13 rows, strengthentrade 5 rows")), qPrintable(r.out));
        }
    }

    void userWhoCannotSignInIsAClearError_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << QStringLiteral("nobody") << QStringLiteral("用户 \"nobody\" 不存在");
        QTest::newRow("disabled") << QStringLiteral("auditor") << QStringLiteral("用户 \"auditor\" 已被停用");
    }

    // The sign-in is refused before any window is shown: the message goes to stderr and no
    // screenshot file appears.
    void userWhoCannotSignInIsAClearError()
    {
        QFETCH(QString, user);
        QFETCH(QString, message);
        CTestDatabase db(false);
        const QString shot = db.dir() + QStringLiteral("/shot.png");
        const Result r = admin({QStringLiteral("--db"), db.path(), QStringLiteral("--user"), user,
                                QStringLiteral("--screenshot"), shot},
                               db.dir());
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFile::exists(shot));
    }

    // Held by another program: named as such, not as a broken file, and left as it was.
    void lockedDatabaseIsNamedAtStart()
    {
        CTestDatabase db(false, CTestDatabase::Sqlite);
        CSqlConnection holder(db.path());
        QSqlQuery q(holder.db());
        // With a write-ahead log, BEGIN EXCLUSIVE alone would still let other connections read.
        // The exclusive locking mode keeps them out as well.
        QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(q.exec(QStringLiteral("UPDATE accounts SET account_name = account_name")));
        const Result r = admin({QStringLiteral("--db"), db.path(), QStringLiteral("--screenshot"),
                                db.dir() + QStringLiteral("/shot.png")},
                               db.dir());
        // The transaction ends before the checks, as a failing check returns from the test at
        // once.
        q.exec(QStringLiteral("ROLLBACK"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        // The lock needs its own message: neither the general "unusable" text nor the engine's raw
        // English error may show through.
        QVERIFY2(r.err.contains(QStringLiteral("数据库被其他程序锁定")) && !r.err.contains(QStringLiteral("数据库无法使用")) &&
                     !r.err.contains(QLatin1String("Unable to")),
                 qPrintable(r.err));
    }

    // A database that can be read but not written opens, with a warning that changes are lost.
    void readOnlyDatabaseOpensWithAWarning()
    {
        CTestDatabase db(false, CTestDatabase::Sqlite);
        // Permissions do not stop root: an immutable file does, where the file system has them.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), db.path()}) != 0)
            QSKIP("no way to make the file read-only here");
        // The program must still exit with 0 here, since being unable to write is a warning and
        // not a refusal to start.
        const Result r = admin({QStringLiteral("--db"), db.path(), QStringLiteral("--screenshot"),
                                db.dir() + QStringLiteral("/shot.png")},
                               db.dir());
        // The flag is removed before any check can return early, otherwise the temporary folder
        // could not be deleted.
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), db.path()});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(db.path() + QStringLiteral(": 数据库只读, 修改无法保存")), qPrintable(r.err));
    }

    // A row with an empty sql writes text as the raw file; otherwise the file is a real SQLite
    // database made by that statement. With asClient the bad file is passed as an additional
    // client's database, not as the main one.
    void unusableDatabaseIsReportedAndLeftUntouched_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("asClient");
        QTest::addColumn<QString>("message");
        QTest::newRow("text file") << QByteArray("name,address\nx,10.0.0.1\n") << QString() << false << "不是数据库文件";
        // The explicit length of 16 keeps the closing zero byte, which belongs to SQLite's header
        // string. The file thus looks like a database at first and fails only when more of it is
        // read.
        QTest::newRow("sqlite header, then garbage")
            << QByteArray("SQLite format 3\0", 16) + QByteArray(4096, '\x5a') << QString() << false << "数据库无法使用";
        // The supported version is taken from the schema class, so this message stays right when
        // the schema moves on.
        QTest::newRow("newer schema") << QByteArray() << "PRAGMA user_version = 99" << false
                                      << QStringLiteral("数据库版本 99 高于本程序支持的版本 (%1)").arg(CStoreSchema::kVersion);
        QTest::newRow("another program's database") << QByteArray() << "CREATE TABLE notes(body TEXT)" << false
                                                     << "这是其他程序的数据库";
        QTest::newRow("broken client database") << QByteArray("not a database") << QString() << true << "不是数据库文件";
    }

    void unusableDatabaseIsReportedAndLeftUntouched()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, sql);
        QFETCH(bool, asClient);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.db"));
        if (sql.isEmpty())
            writeFile(path, text);
        else
            makeSqlite(path, sql);
        const QByteArray before = bytes(path);
        // An empty array would mean that the preparation failed, and the comparison at the end
        // would then prove nothing.
        QVERIFY(!before.isEmpty());

        QStringList args = {QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("shot.png"))};
        // The main database is a new file in the same folder, so the only thing wrong is the
        // client's file. The error must name that file's path and not the main one.
        if (asClient)
            args << QStringLiteral("--db") << dir.filePath(QStringLiteral("main.db")) << QStringLiteral("--client")
                 << QStringLiteral("branch=") + path;
        else
            args << QStringLiteral("--db") << path;
        const Result r = admin(args, dir.path());
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(path) && r.err.contains(message), qPrintable(r.err));
        // Byte equality shows that the file was not repaired, upgraded or filled with tables on
        // the way to the refusal.
        QCOMPARE(bytes(path), before);
    }

    // Both tools on a database of a PostgreSQL server, named by a connection URI.
    void serverDatabaseIsPreparedOrRefused()
    {
        CPgTestServer* server = CPgTestServer::shared();
        QVERIFY(server);
        QTemporaryDir dir;
        QString uri, error;
        QVERIFY2(server->createDatabase(&uri, &error), qPrintable(error));
        const QString shot = dir.filePath(QStringLiteral("shot.png"));
        // The server's database starts without tables, so this first start has to prepare the
        // schema and the demo rows, as it does for a new file.
        Result r = admin({QStringLiteral("--db"), uri, QStringLiteral("--screenshot"), shot}, dir.path());
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("netconnect 12 rows, strengthentrade 5 rows")), qPrintable(r.out));
        r = terminal({QStringLiteral("--db"), uri, QStringLiteral("list")}, dir.path());
        QVERIFY2(r.exitCode == 0 && r.out.count(QLatin1Char('\n')) > 1, qPrintable(r.err));

        // A password is never taken from the command line, and never repeated from it.
        const QString withPassword = QString(uri).replace(QStringLiteral("itsm@"), QStringLiteral("itsm:secret@"));
        const QList<QPair<QStringList, int>> cases = {
            {{QStringLiteral("--db"), withPassword}, 1},
            {{QStringLiteral("--client"), QStringLiteral("branch=") + withPassword}, 1},
            {{QStringLiteral("--client"), withPassword}, 2}, // no NAME=: a usage error
        };
        for (const auto& c : cases) {
            r = admin(c.first + QStringList{QStringLiteral("--screenshot"), shot}, dir.path());
            QCOMPARE(r.exitCode, c.second);
            QVERIFY2(!r.err.contains(QLatin1String("secret")), qPrintable(r.err));
            // A refused password must point the user to the environment variable that takes its
            // place. The usage error is exempt, because there the argument was rejected for its
            // form.
            QVERIFY2(c.second == 2 || r.err.contains(QLatin1String("PGPASSWORD")), qPrintable(r.err));
        }
        r = terminal({QStringLiteral("--db"), withPassword, QStringLiteral("list")}, dir.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(!r.err.contains(QLatin1String("secret")), qPrintable(r.err));

        // A newer schema is refused and left as it is.
        {
            // The block closes this connection before the program starts.
            CSqlConnection conn(uri);
            QVERIFY(QSqlQuery(conn.db()).exec(QStringLiteral("UPDATE store_version SET version = 99")));
        }
        r = admin({QStringLiteral("--db"), uri, QStringLiteral("--screenshot"), shot}, dir.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("数据库版本 99 高于本程序支持的版本")), qPrintable(r.err));
        CSqlConnection conn(uri);
        QSqlQuery q(conn.db());
        // One statement reads both facts: version 99 shows that the schema was not set back, and
        // 12 endpoints show that the rows survived.
        QVERIFY(q.exec(QStringLiteral("SELECT (SELECT version FROM store_version), (SELECT count(*) FROM network_white)")) && q.next());
        QCOMPARE(q.value(0).toInt(), 99);
        QCOMPARE(q.value(1).toInt(), 12);
    }

    // A server set up for several administrators with the tools, as the README says: each signs in
    // as his login's user, terminals record runs with a login of their own.
    void serverLoginsThroughTheTools()
    {
        CPgTestServer* server = CPgTestServer::shared();
        QVERIFY(server);
        QTemporaryDir dir;
        QString uri, error;
        QVERIFY2(server->createDatabase(&uri, &error), qPrintable(error));
        const QString shot = dir.filePath(QStringLiteral("shot.png"));
        // This start creates the tables and the demo users, among them the "operator" that a login
        // is tied to below.
        QVERIFY(admin({QStringLiteral("--db"), uri, QStringLiteral("--screenshot"), shot}, dir.path()).exitCode == 0);
        // Logins belong to the whole PostgreSQL server and not to one database. Deriving their
        // names from the database's name keeps them apart: a URI ending in "/t1" gives "t1_op" and
        // "t1_term".
        const QString database = uri.section(QLatin1Char('/'), -1);
        const QString op = database + QStringLiteral("_op"), term = database + QStringLiteral("_term");
        const QString opUri = QString(uri).replace(QStringLiteral("itsm@"), op + QLatin1Char('@'));
        const QString termUri = QString(uri).replace(QStringLiteral("itsm@"), term + QLatin1Char('@'));
        const QStringList base{QStringLiteral("--db"), uri};
        // These setup commands run with the original login from the URI; the two new logins are
        // used only afterwards.
        for (const QStringList& command : {QStringList{QStringLiteral("secure")},
                                           QStringList{QStringLiteral("add-login"), op, QStringLiteral("operator")},
                                           QStringList{QStringLiteral("add-terminal"), term}}) {
            const Result r = terminal(base + command, dir.path());
            QVERIFY2(r.exitCode == 0, qPrintable(command.join(QLatin1Char(' ')) + QLatin1Char(' ') + r.err));
        }

        Result r = admin({QStringLiteral("--db"), opUri, QStringLiteral("--user"), QStringLiteral("admin"),
                          QStringLiteral("--screenshot"), shot},
                         dir.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("是用户 operator 的登录, 不能以用户 admin 登录")), qPrintable(r.err));
        // The first start left a picture at this path. Without removing it, the check after the
        // next start could pass on the old file.
        QFile::remove(shot);
        // No --user is given, so the user has to come from the login itself.
        r = admin({QStringLiteral("--db"), opUri, QStringLiteral("--screenshot"), shot}, dir.path());
        QVERIFY2(r.exitCode == 0 && QFile::exists(shot), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QLatin1String("itsm-admin:")), qPrintable(r.err)); // no warning: the login may write

        r = terminal({QStringLiteral("--db"), termUri, QStringLiteral("start"), QStringLiteral("sunqi"),
                      QStringLiteral("grid_trading"), QStringLiteral("10.0.0.77")},
                     dir.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The terminals' login can record a run but not read the audit trail, while the operator's
        // login can do so in the next step.
        QCOMPARE(terminal({QStringLiteral("--db"), termUri, QStringLiteral("audit")}, dir.path()).exitCode, 1);
        r = terminal({QStringLiteral("--db"), opUri, QStringLiteral("audit")}, dir.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        QCOMPARE(terminal(base + QStringList{QStringLiteral("drop-login"), op}, dir.path()).exitCode, 0);
        // The same command line names a login that no longer exists, so the connection itself must
        // fail.
        r = terminal({QStringLiteral("--db"), opUri, QStringLiteral("list")}, dir.path());
        QCOMPARE(r.exitCode, 1);
    }

    // Follows one run from start to end. It needs the demo data for the module, its blacklist and
    // the users.
    void terminalToolReportsRuns()
    {
        CTestDatabase db(false);
        const QString module = QStringLiteral("grid_trading");
        const QStringList base = {QStringLiteral("--db"), db.path()};
        Result r = terminal(base + QStringList{QStringLiteral("start"), QStringLiteral("lisi"), module,
                                               QStringLiteral("10.0.0.77"), QStringLiteral("--instance"), QStringLiteral("42")},
                            db.dir());
        QCOMPARE(r.exitCode, 1); // lisi is on the demo blacklist of this module
        QVERIFY2(r.err.contains(QStringLiteral("blacklist")), qPrintable(r.err));

        r = terminal(base + QStringList{QStringLiteral("start"), QStringLiteral("sunqi"), module, QStringLiteral("10.0.0.77"),
                                        QStringLiteral("--instance"), QStringLiteral("42")},
                     db.dir());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        r = terminal(base + QStringList{QStringLiteral("list")}, db.dir());
        QCOMPARE(r.exitCode, 0);
        // The module comes first in the list, although "start" takes the user first. Instance 42
        // appears only because the second start was accepted.
        QVERIFY2(r.out.contains(module + QStringLiteral("\tsunqi\t10.0.0.77\t42\t")), qPrintable(r.out));
        r = terminal(base + QStringList{QStringLiteral("end"), QStringLiteral("sunqi"), module}, db.dir());
        QCOMPARE(r.exitCode, 0);
        // The first "end" removed the run, so repeating it is an error and not a silent success.
        r = terminal(base + QStringList{QStringLiteral("end"), QStringLiteral("sunqi"), module}, db.dir());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("does not run")), qPrintable(r.err));

        // Unlike the admin program, the terminal must not create a database that is missing.
        r = terminal({QStringLiteral("--db"), db.dir() + QStringLiteral("/missing.db"), QStringLiteral("list")}, db.dir());
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!QFile::exists(db.dir() + QStringLiteral("/missing.db")));
        // "start" without a module and an address is a usage error, hence 2 and not 1.
        QCOMPARE(terminal(base + QStringList{QStringLiteral("start"), QStringLiteral("sunqi")}, db.dir()).exitCode, 2);
    }
    // "audit" prints the trail newest first, one tab-separated line per entry.
    void terminalToolPrintsTheTrail()
    {
        CTestDatabase db;
        {
            CDatabaseStore store(db.path());
            store.setSignedInUser("admin");
            store.setClientName("desk-7");
            rkservice::COperateDataReq req;
            req.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
            req.m_nOperateType = rkservice::OPERATE_ADD;
            // The tab inside the name is deliberate: printed as it stands, it would split the
            // field and shift the columns after it. The expected output has a space in its place.
            req.m_vecDatas = {testrec::network("行情\t主站", "10.0.0.1", "443")};
            QVERIFY(store.operate(req).isSuccess());
            // The same request again is refused because the name is taken, and the refusal must
            // enter the trail too.
            QVERIFY(!store.operate(req).isSuccess()); // exists
        }
        const Result r = terminal({QStringLiteral("--db"), db.path(), QStringLiteral("audit")}, db.dir());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header, the refused attempt and the successful one before it make three lines.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("time\tuser\tclient\ttype\toperation\tentry\toutcome\tbefore\tafter\trefusal"));
        // This split keeps empty fields, so a line has ten parts even where a column holds
        // nothing.
        const QStringList refused = lines[1].split(QLatin1Char('\t'));
        const QStringList added = lines[2].split(QLatin1Char('\t'));
        QCOMPARE(refused.size(), 10);
        QCOMPARE(added.size(), 10);
        // Fields 1 to 6 run from the user to the outcome; the time in field 0 varies and is
        // checked for its format alone.
        QCOMPARE(added.mid(1, 6), (QStringList{"admin", "desk-7", "网络连接", "添加网络连接白名单", "行情 主站", "执行"}));
        // An added entry had no earlier state, which is written as an empty object.
        QCOMPARE(added[7], QStringLiteral("{}"));
        QVERIFY(added[8].contains(QStringLiteral("\"port\":\"443\"")));
        QCOMPARE(refused[6], QStringLiteral("拒绝"));
        QCOMPARE(refused[9], QStringLiteral("网络连接 \"行情 主站\" 已存在"));
        QVERIFY(QDateTime::fromString(added[0], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());

        // Read as --user, who must be known and enabled (the demo's auditor is disabled).
        QCOMPARE(terminal({QStringLiteral("--db"), db.path(), QStringLiteral("--user"), QStringLiteral("operator"),
                           QStringLiteral("audit")},
                          db.dir())
                     .out,
                 r.out);
        const Result disabled = terminal({QStringLiteral("--db"), db.path(), QStringLiteral("--user"), QStringLiteral("auditor"),
                                          QStringLiteral("audit")},
                                         db.dir());
        QCOMPARE(disabled.exitCode, 1);
        QVERIFY2(disabled.err.contains(QStringLiteral("用户 auditor 已被停用, 不能查询操作记录")), qPrintable(disabled.err));
        // The refusal comes before any output, so not even the header line is printed.
        QVERIFY(disabled.out.isEmpty());
    }
};

// The test process needs no GUI application of its own: the windows live in the child processes,
// and QImage can load a file without one.
QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
