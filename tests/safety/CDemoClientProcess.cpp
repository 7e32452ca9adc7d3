/*
 * Spawns a child process with its stdin and stdout on pipes and collects its output until a line
 * reads exactly "ready". start() keeps just the write end of the stdin pipe, and stop() closes it
 * to signal end of input before reaping the child. start() and the destructor both call stop()
 * first, so an object never holds two children.
 */
#include "CDemoClientProcess.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

CDemoClientProcess::~CDemoClientProcess()
{
    stop();
}

QString CDemoClientProcess::demoPath()
{
    return QStringLiteral(ITSM_DEMO_CLIENT);
}

QString CDemoClientProcess::linkAs(const QString& dir, const QString& name)
{
    const QString path = QDir(dir).filePath(name);
    // QFile::link() does not replace an existing file, so an old link has to go first.
    QFile::remove(path);
    QFile::link(demoPath(), path);
    return path;
}

bool CDemoClientProcess::start(const QString& program, const QStringList& args, const QString& argv0)
{
    stop();
    m_lines.clear();
    int in[2], out[2];
    // Without O_CLOEXEC the child would inherit the write end of its own stdin and never see end
    // of input. The dup2 copies on 0 and 1 do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    std::vector<std::string> strings;
    strings.push_back((argv0.isEmpty() ? program : argv0).toStdString());
    for (const QString& a : args)
        strings.push_back(a.toStdString());
    strings.push_back("--stdin");
    std::vector<char*> argv;
    // Pointers are taken once the vector is complete, since a later push_back could move the
    // strings.
    for (std::string& s : strings)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string path = program.toStdString();
    const int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held out[1], read() could not report end of file for a child that exits
    // early.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        m_pid = -1;
        close(in[1]);
        close(out[0]);
        m_strError = QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(strerror(rc)));
        return false;
    }
    m_nStdin = in[1];

    // A loaded machine may take a while to start a process.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string pending;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[512];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        pending.append(buf, size_t(n));
        size_t nl;
        // One read may hold partial or several lines: "a\nrea" stores "a" and leaves "rea"
        // pending.
        while ((nl = pending.find('\n')) != std::string::npos) {
            const QString line = QString::fromStdString(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            m_lines << line;
            if (line == QLatin1String("ready"))
                ready = true;
        }
    }
    close(out[0]);
    if (!ready) {
        m_strError = QStringLiteral("%1 did not come up; it said: %2").arg(program, m_lines.join(QLatin1Char('|')));
        stop();
    }
    return ready;
}

void CDemoClientProcess::stop()
{
    if (m_nStdin >= 0) {
        close(m_nStdin);
        m_nStdin = -1;
    }
    if (m_pid <= 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    // Zero means still running; after 20 seconds SIGKILL ends the child and a blocking waitpid
    // reaps it.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
}
