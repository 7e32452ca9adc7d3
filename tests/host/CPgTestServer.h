#pragma once

#include <QString>
#include <QStringList>

// A throwaway PostgreSQL server for the tests of one process: a cluster made by initdb in a
// temporary folder, started by pg_ctl on a free port, listening on 127.0.0.1 (and a socket in
// that folder) only. As root, the server's programs run as the postgres user (or nobody), since
// initdb refuses root. A watchdog stops the server should this process die without doing so.
class CPgTestServer
{
public:
    CPgTestServer();
    ~CPgTestServer();

    CPgTestServer(const CPgTestServer&) = delete;
    CPgTestServer& operator=(const CPgTestServer&) = delete;

    // The server of this process, started on first use; null (with a warning) when it cannot start.
    static CPgTestServer* shared();

    // Makes the cluster on first use and starts the server; a second start after stop() keeps the port.
    bool start(QString* errorText);
    bool stop(QString* errorText);
    bool isRunning() const { return m_bRunning; }

    int port() const { return m_nPort; }
    // The server's max_connections (60 unless set before the start).
    void setMaxConnections(int count) { m_nMaxConnections = count; }
    // A connection URI of a database on this server.
    QString uri(const QString& database) const;
    // A new database, empty or a copy of the database `copyOf` (a name from an earlier URI);
    // its URI in *uri.
    bool createDatabase(QString* uri, QString* errorText, const QString& copyOf = QString());
    // The server's log, for a failing test's message.
    QString logTail() const;

private:
    bool run(const QString& program, const QStringList& args, QString* errorText, int timeoutMs = 120000) const;
    bool makeCluster(QString* errorText);
    bool startOn(int port, QString* errorText);
    void startWatchdog();

    QString m_strBin;
    QString m_strDir;
    QString m_strRunAs; // empty: run as ourselves
    int m_nPort = 0;
    bool m_bRunning = false;
    int m_nDatabases = 0;
    int m_nMaxConnections = 60;
};
