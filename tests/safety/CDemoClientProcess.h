#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>

// Runs the demo trading client (or a link to it under another name) for a test: started with
// --stdin, so it ends when the test closes its input, even when the test dies.
class CDemoClientProcess
{
public:
    CDemoClientProcess() = default;
    ~CDemoClientProcess();
    CDemoClientProcess(const CDemoClientProcess&) = delete;
    CDemoClientProcess& operator=(const CDemoClientProcess&) = delete;

    // Starts `program` with `args` and "--stdin" last, argv[0] = `argv0` (the program when empty), waits until it
    // reports "ready". False, with the reason in error(), when it does not.
    bool start(const QString& program, const QStringList& args, const QString& argv0 = QString());
    void stop();

    pid_t pid() const { return m_pid; }
    QString error() const { return m_strError; }
    QStringList output() const { return m_lines; }

    // The demo client built next to the tests, and a link to it under another name.
    static QString demoPath();
    static QString linkAs(const QString& dir, const QString& name);

private:
    pid_t m_pid = -1;
    int m_nStdin = -1;
    QString m_strError;
    QStringList m_lines;
};
