// Connection URIs, the test server and the change listener on a PostgreSQL server.
#include "CDbLocation.h"
#include "CPgChangeListener.h"
#include "CPgTestServer.h"
#include "CSqlConnection.h"
#include "store/CPgDialect.h"

#include <QSignalSpy>
#include <QSqlQuery>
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
