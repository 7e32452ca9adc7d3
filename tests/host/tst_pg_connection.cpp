// Connection URIs (and what is not one), the test server and the change listener on a PostgreSQL server.
#include "store/CDatabaseStore.h"
#include "store/CDbLocation.h"
#include "store/CPgChangeListener.h"
#include "store/CRunRegistry.h"
#include "CPgTestServer.h"
#include "store/CSqlConnection.h"
#include "store/CStoreSchema.h"
#include "store/demo/CDemoData.h"
#include "TestRecords.h"
#include "common/CSaveFailure.h"
#include "records/DataTypes.h"
#include "store/CDriverFailureText.h"
#include "store/CPgDialect.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtTest>

namespace {
// Generous: on a loaded machine a server restart may take seconds.
const int kWaitMs = 20000;
} // namespace

class TestPgConnection : public QObject
{
    Q_OBJECT
private slots:
    void locationIsParsed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("error");
        QTest::newRow("file") << "/tmp/a.db" << false << "" << 0 << "" << "" << "" << "";
        QTest::newRow("relative file") << "data/postgresql.db" << false << "" << 0 << "" << "" << "" << "";
        QTest::newRow("full uri") << "postgresql://itsm@127.0.0.1:5433/store" << true << "127.0.0.1" << 5433 << "itsm" << "store" << "" << "";
        QTest::newRow("short scheme, defaults") << "postgres://localhost/store" << true << "localhost" << 0 << "" << "store" << "" << "";
        QTest::newRow("options") << "postgresql://u@h/db?sslmode=require&application_name=itsm-admin" << true << "h" << 0 << "u"
                                 << "db" << "sslmode=require;application_name=itsm-admin" << "";
        QTest::newRow("socket folder as host option") << "postgresql:///db?host=/tmp/pg&port=6000" << true << "/tmp/pg" << 6000 << ""
                                                      << "db" << "" << "";
        QTest::newRow("password") << "postgresql://u:secret@h/db" << true << "" << 0 << "" << "" << ""
                                  << "the connection URI holds a password; give it in PGPASSWORD or ~/.pgpass instead";
        QTest::newRow("password option") << "postgresql://u@h/db?password=secret" << true << "" << 0 << "" << "" << ""
                                         << "the connection URI holds a password; give it in PGPASSWORD or ~/.pgpass instead";
        QTest::newRow("no database") << "postgresql://u@h:5432" << true << "h" << 5432 << "u" << "" << ""
                                     << "the connection URI names no database (postgresql://user@host:port/dbname)";
        QTest::newRow("option smuggling another") << "postgresql://u@h/db?sslmode=a%20host%3Devil" << true << "h" << 0 << "u" << "db"
                                                  << "" << "unusable connection option \"sslmode\" in the URI";
        QTest::newRow("empty") << "" << false << "" << 0 << "" << "" << "" << "no database given";
        // The scheme in any case; anything that looks like a URI but is none is refused, never a new file.
        QTest::newRow("upper-case scheme") << "POSTGRESQL://itsm@127.0.0.1:5433/store" << true << "127.0.0.1" << 5433 << "itsm"
                                           << "store" << "" << "";
        QTest::newRow("mixed-case short scheme") << "Postgres://h/db" << true << "h" << 0 << "" << "db" << "" << "";
        QTest::newRow("upper-case scheme, password") << "POSTGRESQL://u:secret@h/db" << true << "" << 0 << "" << "" << ""
                                                     << "the connection URI holds a password; give it in PGPASSWORD or ~/.pgpass instead";
        QTest::newRow("one slash") << "postgresql:/u@h/db" << true << "" << 0 << "" << "" << ""
                                   << "\"postgresql:/u@h/db\" 不是有效的 PostgreSQL 连接 URI: \"postgresql:\" 后应为 \"//\" "
                                      "(postgresql://user@host:port/dbname)";
        QTest::newRow("one slash, password") << "postgresql:/u:secret@h/db" << true << "" << 0 << "" << "" << ""
                                             << "\"postgresql:/u:***@h/db\" 不是有效的 PostgreSQL 连接 URI: \"postgresql:\" 后应为 "
                                                "\"//\" (postgresql://user@host:port/dbname)";
        QTest::newRow("no slash, upper case") << "POSTGRES:h/db" << true << "" << 0 << "" << "" << ""
                                              << "\"POSTGRES:h/db\" 不是有效的 PostgreSQL 连接 URI: \"POSTGRES:\" 后应为 \"//\" "
                                                 "(postgresql://user@host:port/dbname)";
        QTest::newRow("password in a URI that does not parse") << "postgresql://u:secret@h:port/db" << true << "" << 0 << "" << ""
                                                                << "" << "the connection URI holds a password; give it in PGPASSWORD or ~/.pgpass instead";
        QTest::newRow("bad port") << "postgresql://u@h:port/db" << true << "" << 0 << "" << "" << ""
                                  << "not a PostgreSQL connection URI (postgresql://user@host:port/dbname): "
                                     "Invalid port or port number out of range";
        QTest::newRow("password option in upper case") << "postgresql://u@h/db?PASSWORD=secret" << true << "" << 0 << "" << ""
                                                       << "" << "the connection URI holds a password; give it in PGPASSWORD or ~/.pgpass instead";
        QTest::newRow("password option percent-encoded") << "postgresql://u@h/db?pass%77ord=secret" << true << "" << 0 << ""
                                                         << "" << "" << "the connection URI holds a password; give it in PGPASSWORD or ~/.pgpass instead";
        QTest::newRow("another scheme") << "sqlite:///tmp/a.db" << false << "" << 0 << "" << "" << ""
                                        << "\"sqlite:///tmp/a.db\" 不是可用的数据库位置: 只支持 SQLite 文件路径和 postgresql:// URI "
                                           "(名称以 \"sqlite:\" 开头的文件请写成 ./sqlite:...)";
        QTest::newRow("another scheme, password") << "mysql://u:secret@h/db" << false << "" << 0 << "" << "" << ""
                                                  << "\"mysql://u:***@h/db\" 不是可用的数据库位置: 只支持 SQLite 文件路径和 "
                                                     "postgresql:// URI (名称以 \"mysql:\" 开头的文件请写成 ./mysql:...)";
        QTest::newRow("blank before the scheme") << " postgresql://u@h/db" << true << "" << 0 << "" << "" << ""
                                                 << "not a PostgreSQL connection URI (postgresql://user@host:port/dbname): "
                                                    "Invalid path (character ' ' not permitted)";
        QTest::newRow("file named like a scheme, written as a path") << "./postgresql:x.db" << false << "" << 0 << "" << "" << ""
                                                                     << "";
        QTest::newRow("Windows drive") << "C:\\data\\store.db" << false << "" << 0 << "" << "" << "" << "";
    }

    void locationIsParsed()
    {
        QFETCH(QString, text);
        QFETCH(bool, postgres);
        QFETCH(QString, error);
        const CDbLocation loc = CDbLocation::parse(text);
        QCOMPARE(loc.isPostgres(), postgres);
        QCOMPARE(loc.errorText(), error);
        QCOMPARE(loc.isValid(), error.isEmpty());
        // Whatever is shown of a refused URI holds no password.
        QVERIFY(!loc.text().contains(QLatin1String("secret")));
        QVERIFY(!CDbLocation::redacted(text).contains(QLatin1String("secret")));
        if (!error.isEmpty() || !postgres)
            return;
        QTEST(loc.host(), "host");
        QTEST(loc.port(), "port");
        QTEST(loc.user(), "user");
        QTEST(loc.databaseName(), "database");
        QTEST(loc.connectOptions(), "options");
    }

    // Redaction finds a password in any case and form, for the texts shown of a location.
    void passwordsAreRedacted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "postgresql://u:secret@h/db" << "postgresql://u:***@h/db";
        QTest::newRow("upper case") << "POSTGRESQL://u:secret@h/db" << "POSTGRESQL://u:***@h/db";
        QTest::newRow("one slash") << "postgresql:/u:secret@h/db" << "postgresql:/u:***@h/db";
        QTest::newRow("@ in the password") << "postgres://u:se@cret@h/db" << "postgres://u:***@h/db";
        QTest::newRow("option in upper case") << "postgresql://u@h/db?sslmode=require&PassWord=secret"
                                              << "postgresql://u@h/db?sslmode=require&PassWord=***";
        QTest::newRow("option percent-encoded") << "postgresql://u@h/db?pass%77ord=secret" << "postgresql://u@h/db?pass%77ord=***";
        QTest::newRow("no password") << "postgresql://u@h:5432/db?sslmode=require" << "postgresql://u@h:5432/db?sslmode=require";
        QTest::newRow("after a client's name") << "branch=postgresql://u:secret@h/db" << "branch=postgresql://u:***@h/db";
        QTest::newRow("after a blank") << " postgresql://u:secret@h/db" << " postgresql://u:***@h/db";
        QTest::newRow("file") << "/srv/a:b@c/store.db" << "/srv/a:b@c/store.db";
    }

    void passwordsAreRedacted()
    {
        QFETCH(QString, text);
        QTEST(CDbLocation::redacted(text), "shown");
    }

    // A mistyped URI starts nothing: no file, no folder named after it.
    void refusedUriMakesNoFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("upper-case scheme, password") << "POSTGRESQL://u:secret@127.0.0.1:1/db";
        QTest::newRow("one slash") << "postgresql:/u:secret@127.0.0.1/db";
        QTest::newRow("another scheme") << "sqlite://store.db";
    }

    void refusedUriMakesNoFile()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QString error;
        const bool prepared = CStoreSchema::prepare(text, CStoreSchema::CreateIfNew, &error, &CDemoData::fill);
        const QStringList made = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QDir::setCurrent(before);
        QVERIFY(!prepared);
        QVERIFY(!error.isEmpty());
        QVERIFY(!error.contains(QLatin1String("secret")));
        QCOMPARE(made, QStringList());
    }

    void listenerHearsNotifiesAndSurvivesARestart()
    {
        CPgTestServer* server = CPgTestServer::shared();
        QVERIFY(server);
        QString uri, error;
        QVERIFY2(server->createDatabase(&uri, &error), qPrintable(error));

        CPgChangeListener listener(CDbLocation::parse(uri));
        listener.setRetryInterval(100);
        QSignalSpy changed(&listener, &CPgChangeListener::sigModulesChanged);
        QSignalSpy lost(&listener, &CPgChangeListener::sigConnectionLost);
        QSignalSpy restored(&listener, &CPgChangeListener::sigConnectionRestored);
        listener.start();
        QVERIFY(listener.isConnected());
        QCOMPARE(lost.count(), 0);

        auto notify = [&](const char* channel) {
            CSqlConnection writer(uri);
            QVERIFY2(writer.isOpen(), qPrintable(writer.openError()));
            QSqlQuery q(writer.db());
            QVERIFY(q.exec(QStringLiteral("SELECT pg_notify('%1', 'x')").arg(QLatin1String(channel))));
        };
        notify("another_channel");
        notify(CPgDialect::kPushChannel);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, kWaitMs);

        QVERIFY2(server->stop(&error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWaitMs);
        QVERIFY(!listener.isConnected());
        QVERIFY2(server->start(&error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, kWaitMs);
        QCOMPARE(lost.count(), 1);
        // What was sent while away is lost: the reconnect itself counts as a change.
        QCOMPARE(changed.count(), 2);
        notify(CPgDialect::kPushChannel);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, kWaitMs);
    }

    // More clients than the server takes: the one refused says so (its status bar, its reads, a
    // terminal's start); the clients that got in still hear every change.
    void fullServerIsReportedAndNobodyIsStale()
    {
        CPgTestServer server;
        // Two connections a client (its store and its listener), room for two clients.
        server.setMaxConnections(4);
        QString uri, error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY2(server.createDatabase(&uri, &error), qPrintable(error));
        QVERIFY2(CStoreSchema::prepare(uri, CStoreSchema::CreateIfNew, &error, &CDemoData::fill), qPrintable(error));

        struct Client
        {
            explicit Client(const QString& uri) : store(uri), listener(CDbLocation::parse(uri)) { store.setSignedInUser("admin"); }
            CDatabaseStore store;
            CPgChangeListener listener;
        };
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<std::unique_ptr<QSignalSpy>> changed, lost;
        for (int i = 0; i < 3; ++i) {
            clients.emplace_back(new Client(uri));
            Client& c = *clients.back();
            changed.emplace_back(new QSignalSpy(&c.listener, &CPgChangeListener::sigModulesChanged));
            lost.emplace_back(new QSignalSpy(&c.listener, &CPgChangeListener::sigConnectionLost));
            rkservice::CItsmQueryDataReq req;
            req.m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
            std::vector<rkservice::IDataPtr> records;
            const utils::RKError read = c.store.query(req, records);
            c.listener.start();
            if (i < 2) {
                QVERIFY2(read.isSuccess(), read.errorMsg().c_str());
                QCOMPARE(lost.back()->count(), 0);
            } else {
                // The third: refused, and told so in its reads and its status bar.
                QVERIFY(!read.isSuccess());
                QVERIFY2(QString::fromStdString(read.errorMsg()).contains(QStringLiteral("连接数已满")), read.errorMsg().c_str());
                QCOMPARE(lost.back()->count(), 1);
                QVERIFY2(lost.back()->at(0).at(0).toString().contains(QLatin1String("too many clients")),
                         qPrintable(lost.back()->at(0).at(0).toString()));
            }
        }
        // A terminal finds no room either, and says so.
        {
            CRunRegistry terminal(uri);
            QVERIFY(!terminal.isOpen());
            QVERIFY2(terminal.lastError().contains(QLatin1String("too many clients")), qPrintable(terminal.lastError()));
        }
        // A change by the first client reaches the second.
        rkservice::COperateDataReq add;
        add.m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
        add.m_nOperateType = rkservice::OPERATE_ADD;
        add.m_vecDatas = {testrec::module("full", "0123456789abcdef0123456789abcdef")};
        QVERIFY(clients[0]->store.operate(add).isSuccess());
        QTRY_VERIFY_WITH_TIMEOUT(changed[1]->count() >= 1, kWaitMs);
        QVERIFY2(server.stop(&error), qPrintable(error));
    }

    // libpq's words for the common failures (as its versions 13 to 16 put them) get a Chinese text;
    // anything else keeps the driver's words alone.
    void driverWordsGetAChineseText_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("refused, libpq 16")
            << "connection to server at \"127.0.0.1\", port 5433 failed: Connection refused Is the server running on that host "
               "and accepting TCP/IP connections?"
            << "无法连接数据库服务器: 连接被拒绝 (服务器没有运行, 或不接受该地址和端口的连接)";
        QTest::newRow("refused, libpq 13") << "could not connect to server: Connection refused Is the server running on host \"h\""
                                           << "无法连接数据库服务器: 连接被拒绝 (服务器没有运行, 或不接受该地址和端口的连接)";
        QTest::newRow("host unknown") << "could not translate host name \"db.example\" to address: Name or service not known"
                                      << "无法连接数据库服务器: 找不到该主机名";
        QTest::newRow("password") << "FATAL: password authentication failed for user \"itsm\""
                                  << "数据库拒绝登录: 用户名或密码错误";
        QTest::newRow("no password") << "fe_sendauth: no password supplied"
                                     << "数据库要求密码, 但没有提供 (PGPASSWORD 或 ~/.pgpass)";
        QTest::newRow("timeout") << "timeout expired" << "连接数据库服务器超时: 服务器在限定时间内没有应答";
        QTest::newRow("server closed") << "server closed the connection unexpectedly This probably means the server terminated "
                                          "abnormally before or while processing the request."
                                       << "数据库服务器意外关闭了连接";
        QTest::newRow("shutdown") << "FATAL: terminating connection due to administrator command"
                                  << "数据库服务器正在停止, 连接已断开";
        QTest::newRow("server full") << "FATAL: sorry, too many clients already"
                                     << "数据库服务器的连接数已满 (max_connections), 请稍后重试";
        QTest::newRow("a constraint is no connection failure")
            << "ERROR: duplicate key value violates unique constraint \"x\"" << "";
    }

    void driverWordsGetAChineseText()
    {
        QFETCH(QString, words);
        QFETCH(QString, chinese);
        QCOMPARE(CDriverFailureText::known(words), chinese);
        const QString text = CDriverFailureText::describe(QStringLiteral("数据库错误"), words);
        QString main, detail;
        CDriverFailureText::split(text, &main, &detail);
        if (chinese.isEmpty()) {
            QCOMPARE(main, QStringLiteral("数据库错误: ") + words);
            QCOMPARE(detail, QString());
        } else {
            QCOMPARE(main, QStringLiteral("数据库错误: ") + chinese);
            QCOMPARE(detail, words);
        }
    }

    // Real failures of the server: the store's text is Chinese, keeps the driver's words as its
    // detail, and is still told apart from a refusal of the entry (the dialog comes back).
    void storeNamesServerFailuresInChinese_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("nothing listens") << "closed port" << "连接被拒绝";
        QTest::newRow("no such database") << "nowhere" << "数据库服务器上没有这个数据库";
        QTest::newRow("no such role") << "nobody" << "数据库服务器上没有这个登录用户";
    }

    void storeNamesServerFailuresInChinese()
    {
        QFETCH(QString, where);
        QFETCH(QString, chinese);
        CPgTestServer* server = CPgTestServer::shared();
        QVERIFY(server);
        QString uri;
        if (where == QLatin1String("closed port")) {
            // A port of loopback just given up: nothing listens there.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof(addr);
            QVERIFY(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
            ::close(fd);
            const int port = ntohs(addr.sin_port);
            uri = QStringLiteral("postgresql://itsm@127.0.0.1:%1/itsm").arg(port);
        } else if (where == QLatin1String("nobody")) {
            uri = QStringLiteral("postgresql://nobody@127.0.0.1:%1/postgres").arg(server->port());
        } else {
            uri = server->uri(where);
        }
        CSqlConnection conn(uri);
        QVERIFY(!conn.isOpen());
        QString main, detail;
        CDriverFailureText::split(conn.openError(), &main, &detail);
        QVERIFY2(main.contains(chinese), qPrintable(conn.openError()));
        QVERIFY2(!detail.isEmpty(), qPrintable(conn.openError()));

        CDatabaseStore store(uri, 500);
        store.setSignedInUser("admin");
        rkservice::COperateDataReq req;
        req.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
        req.m_nOperateType = rkservice::OPERATE_ADD;
        req.m_vecDatas = {testrec::network("gw", "10.0.0.1", "443")};
        const QString failed = QString::fromStdString(store.operate(req).errorMsg());
        CDriverFailureText::split(failed, &main, &detail);
        QVERIFY2(main.contains(chinese) && !detail.isEmpty(), qPrintable(failed));
        QVERIFY2(!KDS::CSaveFailure::isEntryRefusal(failed), qPrintable(failed));
    }

    void unreachableServerIsReportedAtStart()
    {
        CPgTestServer* server = CPgTestServer::shared();
        QVERIFY(server);
        // A database the server does not have: reported with its name, and retried.
        CPgChangeListener listener(CDbLocation::parse(server->uri(QStringLiteral("nowhere"))));
        QSignalSpy lost(&listener, &CPgChangeListener::sigConnectionLost);
        listener.start();
        QCOMPARE(lost.count(), 1);
        QVERIFY(lost[0][0].toString().contains(QLatin1String("nowhere")));
        listener.stop();
    }
};

QTEST_GUILESS_MAIN(TestPgConnection)
#include "tst_pg_connection.moc"
