// What administrators meet on real files: a database another program holds, read-only files and
// folders, a full disk, a writer killed in the middle of a burst, a damaged file refused; and on
// a PostgreSQL server, a connection lost while it commits.
#include "store/CSqlConnection.h"
#include "store/CDatabaseStore.h"
#include "CPgCommitCutProxy.h"
#include "CPgTestServer.h"
#include "store/CStoreSchema.h"
#include "store/demo/CDemoData.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "records/DataTypes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUrl>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <unistd.h>

using namespace rkservice;
using utils::RKError;

namespace {

// The path of the helper program is a string literal set at build time. After any options, its
// first argument picks what it does: hold, access, fill or burst in the tests below.
const QString kProbe = QStringLiteral(ITSM_STORE_PROBE);
// User id the probe is asked to switch to when the tests themselves run as root.
const uint kNobody = 65534;

// Sends a single network entry in which only the name varies, and hands back the store's result
// unchecked, so that a test can expect success or compare the exact refusal text.
RKError addEntry(CDatabaseStore& store, const std::string& name)
{
    COperateDataReq req;
    req.m_nDataType = DATA_TYPE_NETWORK_WHITE;
    req.m_nOperateType = OPERATE_ADD;
    req.m_vecDatas = {testrec::network(name, "127.0.0.1", "80")};
    return store.operate(req);
}

// The request sets nothing but the data type. As with addEntry, the error goes back to the caller,
// because some tests want the read to fail.
RKError queryEntries(CDatabaseStore& store, std::vector<IDataPtr>& records)
{
    CItsmQueryDataReq req;
    req.m_nDataType = DATA_TYPE_NETWORK_WHITE;
    return store.query(req, records);
}

// A file that cannot be opened gives an empty array, just like an empty file. A test that compares
// two snapshots should therefore first check that the earlier one is not empty, or two failed
// reads would count as equal.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the probe to its end; its output lines.
QStringList probe(const QStringList& args, const QString& program = kProbe)
{
    QProcess p;
    p.start(program, args);
    // After two minutes the probe is killed and waited for, so no process outlives the call.
    // Whatever it printed until then is still returned, and the caller's checks fail on the lines
    // that are absent.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        qWarning("probe did not finish: %s", qPrintable(args.join(QLatin1Char(' '))));
    }
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    // Error output is only logged and never mixed into the returned lines, so a caller can take an
    // empty list to mean that nothing came on standard output.
    if (!err.isEmpty())
        qInfo("probe stderr: %s", qPrintable(err));
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Returns what follows the prefix on the first line that has it: "read 1" with prefix "read "
// gives "1". No match gives an empty string, so comparing with a non-empty text also proves that
// the line was printed.
QString lineStarting(const QStringList& lines, const QString& prefix)
{
    for (const QString& l : lines)
        if (l.startsWith(prefix))
            return l.mid(prefix.size());
    return QString();
}

} // namespace

// Each test makes its own database or folder, so a fault left by one cannot reach the next. Locks,
// permissions, size limits and kills are put on a separate probe process, which can be restricted
// or ended without harming the test run.
class TestStoreFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    void databaseHeldByAnotherProgramIsWaitedForThenRefused()
    {
        // The backend is fixed to SQLite, since the case depends on its file lock.
        CTestDatabase db(true, CTestDatabase::Sqlite);
        QVERIFY(db.isValid());
        QProcess holder;
        holder.start(kProbe, {QStringLiteral("hold"), db.path()});
        // The store may only be tried once the holder has printed "held". Starting the process is
        // not enough: the store could otherwise get to the file before the lock is taken.
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("held"));

        // The second argument is the time to wait for a lock in milliseconds. The 300 here is the
        // 0.3 seconds named in the expected text, so the two must change together.
        CDatabaseStore store(db.path(), 300);
        store.setSignedInUser("admin");
        const QString busy = QStringLiteral("数据库正被其他连接占用, 等待 0.3 秒后仍未释放, 请稍后重试");
        const RKError write = addEntry(store, "while held");
        QVERIFY(!write.isSuccess());
        QCOMPARE(QString::fromStdString(write.errorMsg()), busy);
        // An exclusive lock keeps readers out too; they get the same text, and no records.
        std::vector<IDataPtr> records;
        const RKError read = queryEntries(store, records);
        QVERIFY(!read.isSuccess());
        QCOMPARE(QString::fromStdString(read.errorMsg()), busy);
        QVERIFY(records.empty());

        // Closing its input is what makes the holder let go and exit. The same store object must
        // then work again without being reopened, and the empty result shows that the refused
        // "while held" entry was not saved later.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitCode(), 0);
        QVERIFY(queryEntries(store, records).isSuccess());
        QVERIFY(records.empty());
        QVERIFY(addEntry(store, "after").isSuccess());
    }

    // Both open as the README says: read, with a warning that changes cannot be saved, and a
    // write refused with the same text. In a read-only folder SQLite cannot make the WAL's
    // shared-memory file, so the file is read as it is.
    void readOnlyFileOrFolder_data()
    {
        QTest::addColumn<bool>("folderReadOnly");
        QTest::addColumn<QString>("warning");
        QTest::newRow("read-only file") << false << QStringLiteral("数据库只读, 修改无法保存");
        QTest::newRow("read-only folder")
            << true << QStringLiteral("数据库所在目录不可写, 只能以只读方式打开: 修改无法保存, 其他程序此后的修改要重新启动才能看到");
    }

    void readOnlyFileOrFolder()
    {
        QFETCH(bool, folderReadOnly);
        QFETCH(QString, warning);
        CTestDatabase db(true, CTestDatabase::Sqlite);
        {
            // The inner scope ends this store before the bytes and the file list are recorded, so
            // its connection cannot alter either of them afterwards.
            CDatabaseStore store(db.path());
            store.setSignedInUser("admin");
            QVERIFY(addEntry(store, "kept").isSuccess());
        }
        const QByteArray before = bytes(db.path());
        QVERIFY(!before.isEmpty());
        const QStringList filesBefore = QDir(db.dir()).entryList(QDir::Files);
        const bool root = geteuid() == 0;
        // Root passes every permission check, so the probe then runs as nobody.
        QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // Everybody may list and enter the folder. Write permission is added only for the
        // read-only file case, and for others as well as the owner, because the probe may run as a
        // user who does not own the folder and SQLite must still be able to create files beside
        // the database.
        const QFile::Permissions folder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::ExeOther |
                                          (folderReadOnly ? QFile::Permissions() : QFile::WriteOther | QFile::WriteOwner);
        QVERIFY(QFile::setPermissions(db.dir(), folder));
        QStringList args;
        // The option and its value have to come before the "access" command.
        if (root)
            args << QStringLiteral("--uid") << QString::number(kNobody);
        const QStringList out = probe(args << QStringLiteral("access") << db.path());
        // Permissions go back before the first check, because a failing check or a skip returns
        // from the function at once and would leave a folder that the cleanup cannot empty.
        QFile::setPermissions(db.dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::WriteOwner);

        if (root && lineStarting(out, QStringLiteral("fail cannot become")).size())
            QSKIP("cannot drop to an unprivileged user here");
        const QString all = out.join(QLatin1Char('\n'));
        QVERIFY2(out.contains(QStringLiteral("prepare ok")), qPrintable(all));
        QCOMPARE(lineStarting(out, QStringLiteral("warning ")), warning);
        // The one record is "kept", written before the permissions changed. The write that follows
        // is refused with the same text in both rows, whichever warning came on opening.
        QCOMPARE(lineStarting(out, QStringLiteral("read ")), QStringLiteral("1"));
        QCOMPARE(lineStarting(out, QStringLiteral("fail ")), QStringLiteral("数据库错误: 数据库只读, 修改无法保存"));
        QCOMPARE(bytes(db.path()), before);
        // The list is compared only for the read-only folder. In a writable one, reading a WAL
        // database may leave -wal and -shm files, which is allowed here.
        if (folderReadOnly)
            QCOMPARE(QDir(db.dir()).entryList(QDir::Files), filesBefore);
    }

    // A refused file is left as it was, with nothing beside it: a read-only reader of a file in
    // WAL mode makes -wal and -shm files that SQLite does not remove.
    void refusedFileLeavesNothingBesideIt_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("damaged") << "damaged" << QStringLiteral("数据库无法使用");
        // The 99 in this text is the user_version that the test writes into the file.
        QTest::newRow("newer schema") << "newer" << QStringLiteral("数据库版本 99 高于本程序支持的版本");
        QTest::newRow("another program's") << "foreign" << QStringLiteral("这是其他程序的数据库");
    }

    void refusedFileLeavesNothingBesideIt()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.db"));
        if (fault == QLatin1String("foreign")) {
            // This file is made without prepare, so it holds a table but nothing of the store's
            // schema. It is put in WAL mode too, so that the header check below holds for all
            // three rows.
            CSqlConnection conn(path);
            QSqlQuery q(conn.db());
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.exec(QStringLiteral("CREATE TABLE x(a)")));
        } else {
            QString error;
            QVERIFY2(CStoreSchema::prepare(path, CStoreSchema::CreateIfNew, &error, &CDemoData::fill), qPrintable(error));
            if (fault == QLatin1String("newer")) {
                // The connection must close at the end of this scope: SQLite then moves the WAL's
                // content into the main file and removes the extra files, which the next directory
                // check relies on.
                CSqlConnection conn(path);
                QVERIFY(QSqlQuery(conn.db()).exec(QStringLiteral("PRAGMA user_version = 99")));
            }
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("store.db")});
        if (fault == QLatin1String("damaged")) {
            QFile f(path);
            // Overwrites bytes 4096 to 20479. The header at the start stays whole, so the file
            // still looks like an SQLite database in WAL mode, and the size check makes sure that
            // the write damages existing content instead of lengthening the file.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.size() > 8 * 4096);
            QVERIFY(f.seek(4096) && f.write(QByteArray(4 * 4096, '\xA5')) == 4 * 4096);
        }
        const QByteArray before = bytes(path);
        QCOMPARE(before.mid(18, 2), QByteArray("\x02\x02", 2)); // in WAL mode

        // CreateIfNew has to refuse as well: a file that exists but cannot be used must not be
        // replaced by a new one. The second pass also runs on whatever the first left behind, so
        // both must leave the bytes and the folder unchanged.
        for (CStoreSchema::EOpen how : {CStoreSchema::MustExist, CStoreSchema::CreateIfNew}) {
            QString error;
            QVERIFY(!CStoreSchema::prepare(path, how, &error, &CDemoData::fill));
            QVERIFY2(error.contains(message), qPrintable(error));
            QCOMPARE(bytes(path), before);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("store.db")});
        }
    }

    void fullDiskRefusesTheWriteAndKeepsTheRest()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("full/store.db"));
        // The folder serves as the mount point, and as the plain location of the file if mounting
        // does not work.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("full"))));
        QStringList out;
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        bool tmpfs = false;
        if (geteuid() == 0 && !unshare.isEmpty()) {
            // A 1 MiB tmpfs in a mount namespace of the probe's own: gone when the probe ends.
            out = probe({QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                         QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("mount -t tmpfs -o size=1m tmpfs \"$1\" && exec \"$2\" fill \"$1/store.db\""),
                         QStringLiteral("sh"), dir.filePath(QStringLiteral("full")), kProbe},
                        unshare);
            // If unshare or mount fails, the shell never reaches the probe and standard output
            // stays empty. That selects the file limit below instead of failing the test.
            tmpfs = !out.isEmpty();
        }
        // A limit of 1 << 20, or 1048576 bytes, on file size stands in for the full disk. The
        // error may then be worded differently, so the exact disk-full text is required only with
        // the tmpfs.
        if (!tmpfs)
            out = probe({QStringLiteral("--file-limit"), QString::number(1 << 20), QStringLiteral("fill"), path});
        const QString all = out.join(QLatin1Char('\n'));
        const int written = out.filter(QRegularExpression(QStringLiteral("^ok fill-"))).size();
        // Several writes must succeed first, otherwise the refusal would say nothing about a disk
        // that fills up during use.
        QVERIFY2(written > 3, qPrintable(all));
        const QString refused = lineStarting(out, QStringLiteral("fail "));
        QVERIFY2(refused.startsWith(QStringLiteral("数据库错误: ")), qPrintable(all));
        if (tmpfs)
            QCOMPARE(refused, QStringLiteral("数据库错误: 磁盘已满, 修改无法保存"));
        // Reads go on, every acknowledged entry is there, and nothing is damaged.
        const QStringList reads = out.filter(QRegularExpression(QStringLiteral("^read ")));
        QCOMPARE(reads.size(), 2);
        // The second count must exceed the first by exactly the acknowledged writes: "read 2" with
        // five "ok fill-" lines requires "read 7". A lost entry makes it too low, and a row kept
        // from the refused write too high.
        QCOMPARE(reads.at(1).mid(5).toInt(), reads.at(0).mid(5).toInt() + written);
        const QStringList checks = out.filter(QRegularExpression(QStringLiteral("^integrity ")));
        QCOMPARE(checks, QStringList({QStringLiteral("integrity ok"), QStringLiteral("integrity ok")}));

    }

    // The server commits, and the connection breaks before its answer arrives; Qt's driver then
    // gives a statement error without a code. The store cannot know the outcome and says so, the
    // row is there, and the next request gets a new connection.
    void commitWhoseAnswerIsLostIsReportedAsUnknown()
    {
        CPgTestServer* server = CPgTestServer::shared();
        QVERIFY2(server, "no PostgreSQL server for the tests (package postgresql)");
        CTestDatabase db(true, CTestDatabase::Postgres);
        QVERIFY(db.isValid());
        CPgCommitCutProxy proxy(server->port());
        QVERIFY(proxy.start());
        // Only the port is replaced, so the store talks through the proxy while db keeps its own
        // address and goes straight to the server.
        QUrl via(db.path());
        via.setPort(proxy.port());

        CDatabaseStore store(via.toString(), 2000);
        store.setSignedInUser("admin");
        std::vector<IDataPtr> records;
        // This read proves that the way through the proxy works before a cut is armed, so the
        // later failure cannot come from the setup.
        QVERIFY(queryEntries(store, records).isSuccess());
        QVERIFY(records.empty());

        proxy.cutNextCommit();
        const RKError cut = addEntry(store, "committed unseen");
        // Exactly one cut shows that the error belongs to the interrupted commit and not to some
        // other failure of the connection.
        QCOMPARE(proxy.cuts(), 1);
        QVERIFY(!cut.isSuccess());
        const QString text = QString::fromStdString(cut.errorMsg());
        // Only the start is compared, because the text of the underlying error follows it.
        QVERIFY2(text.startsWith(QStringLiteral("提交时出错, 无法确定操作是否已保存, 请刷新后查看: ")), qPrintable(text));
        // These queries bypass the proxy. They show that the entry and its audit record were both
        // committed, which is why the store must not report a plain failure.
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM network_white WHERE name = 'committed unseen'")).toInt(), 1);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM audit_trail WHERE entry_name = 'committed unseen' AND refused = 0"))
                     .toInt(),
                 1);

        const RKError reload = queryEntries(store, records);
        QVERIFY2(reload.isSuccess(), reload.errorMsg().c_str());
        QCOMPARE(int(records.size()), 1);
        QCOMPARE(records[0]->getKey(), std::string("committed unseen"));
    }

    void killedWriterLosesNoAcknowledgedWrite()
    {
        CTestDatabase db(true, CTestDatabase::Sqlite);
        QSet<QString> acknowledged;
        // All rounds share one database file, so each new writer opens what the killed one left.
        for (int round = 0; round < 8; ++round) {
            QProcess writer;
            writer.start(kProbe, {QStringLiteral("burst"), db.path()});
            QVERIFY(writer.waitForStarted());
            // Killed at a different point each round, in the middle of the burst.
            const int target = 5 + int(QRandomGenerator::global()->bounded(40));
            // Holds an unfinished line between reads. If "ok a", a newline and "ok" arrive, the
            // first line is counted and the last "ok" waits for its rest.
            QString pending;
            int seen = 0;
            // A line is an acknowledged write once its newline is out.
            auto drain = [&]() {
                pending += QString::fromUtf8(writer.readAllStandardOutput());
                int nl;
                while ((nl = pending.indexOf(QLatin1Char('\n'))) >= 0) {
                    const QString line = pending.left(nl);
                    pending.remove(0, nl + 1);
                    if (line.startsWith(QStringLiteral("ok ")))
                        acknowledged.insert(line.mid(3));
                    else
                        qWarning("writer: %s", qPrintable(line));
                    // Counts every complete line, including one that was only logged as a warning.
                    ++seen;
                }
            };
            // Ends after 30 seconds without output, so that a stuck writer fails the next check
            // instead of hanging the test.
            while (seen < target && writer.waitForReadyRead(30000))
                drain();
            QVERIFY(seen >= target);
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(30000));
            // Lines already in the pipe when the writer died are acknowledged writes as well. A
            // last piece without a newline stays in pending and is not counted.
            drain();
            // A normal exit would mean that the burst was over before the kill, and the round
            // would have tested nothing.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            CSqlConnection conn(db.path());
            QSqlQuery q(conn.db());
            QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            QSet<QString> stored;
            QVERIFY(q.exec(QStringLiteral("SELECT name FROM network_white")));
            while (q.next())
                stored.insert(q.value(0).toString());
            // The comparison goes one way only. A name may be stored without being acknowledged,
            // if the writer was killed after the commit but before its line was out.
            for (const QString& name : qAsConst(acknowledged))
                QVERIFY2(stored.contains(name), qPrintable(name));
            // The next writer numbers from 0 again: clear the names for it.
            QVERIFY(q.exec(QStringLiteral("DELETE FROM network_white")));
            // Must be emptied along with the table, or the next round would look for names that
            // were just deleted.
            acknowledged.clear();
        }
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestStoreFaults)
#include "tst_store_faults.moc"
