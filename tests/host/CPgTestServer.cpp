/*
 * Sets up, runs and removes a private PostgreSQL cluster by calling the server's own command-line
 * programs. start() makes the folder and data directory on first use, then tries free ports until
 * pg_ctl succeeds; after that, databases are created over an ordinary SQL connection. All the
 * programs go through run(), which switches user when needed and turns failures into text. The
 * folder holds the data, log and socket, so removing it clears away everything. Cleanup comes from
 * the destructor, or from a detached shell script if the process dies first.
 */
#include "CPgTestServer.h"

#include "store/CSqlConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Both the superuser initdb creates and the user named in uri(); the two must agree or no
// connection is accepted.
const char* const kRole = "itsm";

// A port nobody listens on now: bound to 0 and read back. Someone may take it before the server
// does; the start then fails and is tried again with another.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    // 0 when no port could be had, which start() skips. The socket is closed by now, as the server
    // could not bind the port otherwise.
    return port;
}

// initdb and pg_ctl are not on PATH after Debian's install: the newest version's folder.
QString serverBin()
{
    QDir dir(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers: as text "9.6" would sort after "10" and be taken for the newer. A
    // folder name that is no number counts as 0 and is tried last.
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
    for (int i = versions.size() - 1; i >= 0; --i) {
        const QString bin = dir.filePath(versions[i] + QStringLiteral("/bin"));
        // Both programs are required, so a version folder lacking either is passed over for the
        // next older one.
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return QString();
}

} // namespace

CPgTestServer::CPgTestServer() : m_strBin(serverBin())
{
    if (::geteuid() == 0)
        m_strRunAs = ::getpwnam("postgres") ? QStringLiteral("postgres") : QStringLiteral("nobody");
}

CPgTestServer::~CPgTestServer()
{
    // The server has to be down before its files are deleted. With the folder gone, the watchdog
    // finds no postmaster.pid and ends without doing anything.
    QString ignored;
    if (m_bRunning)
        stop(&ignored);
    if (!m_strDir.isEmpty())
        QDir(m_strDir).removeRecursively();
}

CPgTestServer* CPgTestServer::shared()
{
    static std::unique_ptr<CPgTestServer> server;
    static bool tried = false;
    // One attempt per process: after a failure, later calls return null at once instead of waiting
    // through the start again.
    if (!tried) {
        tried = true;
        server.reset(new CPgTestServer());
        QString error;
        if (!server->start(&error)) {
            qWarning("cannot start a PostgreSQL server for the tests: %s", qPrintable(error));
            server.reset();
        } else {
            // Stopped while Qt still runs; a static's destructor would come after its teardown.
            qAddPostRoutine([] { server.reset(); });
        }
    }
    return server.get();
}

bool CPgTestServer::run(const QString& program, const QStringList& args, QString* errorText, int timeoutMs) const
{
    QProcess p;
    // Merged, so that the error text built from readAll() below includes what the program wrote to
    // stderr.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The server's user may have no access to the directory the tests were started in, but owns
    // this one.
    p.setWorkingDirectory(m_strDir);
    // The server's messages in English, whatever this machine's language.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
    // The cluster is named by -D in every call here; an inherited PGDATA plays no part.
    env.remove(QStringLiteral("PGDATA"));
    p.setProcessEnvironment(env);
    const QString exe = m_strBin + QLatin1Char('/') + program;
    if (m_strRunAs.isEmpty())
        p.start(exe, args);
    else
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), m_strRunAs, QStringLiteral("--"), exe} + args);
    if (!p.waitForStarted(10000)) {
        *errorText = QStringLiteral("%1: cannot be started: %2").arg(program, p.errorString());
        return false;
    }
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait lets the killed process be reaped before the QProcess is destroyed.
        p.kill();
        p.waitForFinished(5000);
        *errorText = QStringLiteral("%1 did not finish in %2 s").arg(program).arg(timeoutMs / 1000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *errorText = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

bool CPgTestServer::makeCluster(QString* errorText)
{
    if (m_strBin.isEmpty()) {
        *errorText = QStringLiteral("no initdb and pg_ctl under /usr/lib/postgresql (package postgresql)");
        return false;
    }
    // Every folder above the cluster must be open to the server's user: not under /root or a build tree.
    const QString base = m_strRunAs.isEmpty() ? QDir::tempPath() : QStringLiteral("/tmp");
    // mkdtemp() replaces the six X in place, which is why the name is kept in a writable byte
    // array and read back afterwards.
    QByteArray templ = QFile::encodeName(base + QStringLiteral("/itsm-pg.XXXXXX"));
    if (!::mkdtemp(templ.data())) {
        *errorText = QStringLiteral("cannot make a folder in %1").arg(base);
        return false;
    }
    // Stored before the remaining steps, so the destructor removes the folder even if one of them
    // fails.
    m_strDir = QFile::decodeName(templ);
    // mkdtemp() gives access to the owner alone; without the change of owner, initdb under another
    // user could not write here.
    if (!m_strRunAs.isEmpty()) {
        const passwd* pw = ::getpwnam(m_strRunAs.toLocal8Bit().constData());
        if (!pw || ::chown(templ.constData(), pw->pw_uid, pw->pw_gid) != 0) {
            *errorText = QStringLiteral("cannot hand %1 to the user %2").arg(m_strDir, m_strRunAs);
            return false;
        }
    }
    // "trust" lets the URIs do without a password, and the fixed locale keeps sort order the same
    // on different machines. -N skips flushing to disk, which a throwaway cluster does not need.
    // The data goes into a subfolder because initdb wants an empty directory, while the log and
    // socket lie beside it.
    return run(QStringLiteral("initdb"),
               {QStringLiteral("-D"), m_strDir + QStringLiteral("/data"), QStringLiteral("-A"), QStringLiteral("trust"),
                QStringLiteral("-U"), QString::fromLatin1(kRole), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--locale=C.UTF-8"), QStringLiteral("-N")},
               errorText);
}

bool CPgTestServer::startOn(int port, QString* errorText)
{
    // -l: without a log file the server keeps pg_ctl's output open, and waiting for it would hang.
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off "
                                           "-c full_page_writes=off -c shared_buffers=16MB -c max_connections=%3")
                                .arg(port)
                                .arg(m_strDir)
                                .arg(m_nMaxConnections);
    // pg_ctl waits up to 120 s for the server to accept connections. run() allows 150 s, so pg_ctl
    // gives up first and its own message is reported.
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), m_strDir + QStringLiteral("/data"), QStringLiteral("-l"),
                m_strDir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"),
                QStringLiteral("-o"), options, QStringLiteral("start")},
               errorText, 150000);
}

bool CPgTestServer::start(QString* errorText)
{
    if (m_bRunning)
        return true;
    const bool first = m_strDir.isEmpty();
    if (first && !makeCluster(errorText))
        return false;
    // A restart must use the old port, since URIs handed out earlier contain it; no other port is
    // tried.
    if (m_nPort > 0) {
        m_bRunning = startOn(m_nPort, errorText);
        return m_bRunning;
    }
    // A failed attempt may just mean the port was taken in the meantime, so up to five are tried.
    // m_nPort is set only on success and stays 0 otherwise.
    for (int attempt = 0; attempt < 5 && !m_bRunning; ++attempt) {
        const int port = freePort();
        if (port > 0 && startOn(port, errorText)) {
            m_nPort = port;
            m_bRunning = true;
        }
    }
    // One watchdog serves the whole life of the process, so a restart after stop() adds no second
    // one.
    if (m_bRunning && first)
        startWatchdog();
    if (!m_bRunning)
        *errorText += QStringLiteral("\n") + logTail();
    return m_bRunning;
}

bool CPgTestServer::stop(QString* errorText)
{
    if (!m_bRunning)
        return true;
    // "fast" disconnects the clients instead of waiting for them to leave. If pg_ctl fails, the
    // server still counts as running and the destructor tries again.
    m_bRunning = !run(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), m_strDir + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("fast"),
                       QStringLiteral("-w"), QStringLiteral("stop")},
                      errorText);
    return !m_bRunning;
}

void CPgTestServer::startWatchdog()
{
    // Outlives a crash of this process: once it is gone, the server is stopped and its folder removed.
    const QString stopCommand = QStringLiteral("%1/pg_ctl -D %2/data -m immediate -w stop").arg(m_strBin, m_strDir);
    const QString asUser = m_strRunAs.isEmpty() ? stopCommand : QStringLiteral("runuser -u %1 -- %2").arg(m_strRunAs, stopCommand);
    // "kill -0" sends no signal and only tests whether the process exists, here once a second.
    // postmaster.pid is there while the server runs and goes with an orderly stop, so its presence
    // means that cleanup is still due.
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                                          "if [ -f %2/data/postmaster.pid ]; then %3 >/dev/null 2>&1; rm -rf %2; fi")
                               .arg(QCoreApplication::applicationPid())
                               .arg(m_strDir, asUser);
    QProcess watchdog;
    watchdog.setProgram(QStringLiteral("sh"));
    watchdog.setArguments({QStringLiteral("-c"), script});
    // Holding none of our output open, or ctest would wait for it.
    watchdog.setStandardInputFile(QProcess::nullDevice());
    watchdog.setStandardOutputFile(QProcess::nullDevice());
    watchdog.setStandardErrorFile(QProcess::nullDevice());
    // Detached, so the script is not ended along with this process.
    watchdog.startDetached();
}

QString CPgTestServer::uri(const QString& database) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(QLatin1String(kRole)).arg(m_nPort).arg(database);
}

bool CPgTestServer::createDatabase(QString* uri, QString* errorText, const QString& copyOf)
{
    // The counter rises before the attempt, so a name that failed is not used again: test_1, then
    // test_2.
    const QString name = QStringLiteral("test_%1").arg(++m_nDatabases);
    // CREATE DATABASE needs a session in a database that already exists; initdb always makes
    // "postgres".
    CSqlConnection admin(this->uri(QStringLiteral("postgres")));
    if (!admin.isOpen()) {
        *errorText = admin.openError();
        return false;
    }
    QSqlQuery q(admin.db());
    // Names are this class's own (test_N), never outside text.
    const QString sql = copyOf.isEmpty() ? QStringLiteral("CREATE DATABASE %1").arg(name)
                                         : QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, copyOf);
    // PostgreSQL refuses to copy a template that others are connected to, so connections to copyOf
    // must be closed before this.
    if (!q.exec(sql)) {
        *errorText = q.lastError().text();
        return false;
    }
    *uri = this->uri(name);
    return true;
}

QString CPgTestServer::logTail() const
{
    QFile log(m_strDir + QStringLiteral("/server.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray all = log.readAll();
    // The last 2000 bytes, or the whole log if it is shorter.
    return QString::fromLocal8Bit(all.right(2000));
}
