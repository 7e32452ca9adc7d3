#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class CPgChangeListener;
class CSqlConnection;
class QThread;

// Notices whitelist changes made to a store database by any connection, modules and network
// entries apart. An SQLite file: the file system tells when the database or its write-ahead log
// is written, and SQLite's data_version on a connection of its own confirms a commit of another
// connection; then the change counters the schema's triggers keep say what changed. A slow poll
// stays as a backstop (a fast one where nothing can be watched). A PostgreSQL database: hears the
// triggers' notices at once (CPgChangeListener, on a thread of its own, so a server that does not
// answer never holds up the window), and reports a lost server connection until it is back.
class CModuleChangeWatcher : public QObject
{
    Q_OBJECT
public:
    // `intervalMs`: the poll where the files cannot be watched; `backstopMs`: where they are.
    explicit CModuleChangeWatcher(const QString& path, int intervalMs = 100, int backstopMs = 2000,
                                  QObject* parent = nullptr);
    ~CModuleChangeWatcher() override;

    void start();
    void stop();

    // SQLite: how many times the database was looked at (the cost at idle).
    int pollCount() const { return m_nPolls; }
    bool watchesFiles() const;

signals:
    void sigModulesChanged();
    void sigNetworkChanged();
    // PostgreSQL only: the server went away, and is tried again until it is back.
    void sigConnectionLost(const QString& text);
    void sigConnectionRestored();

private:
    struct Counters
    {
        qint64 dataVersion = -1;
        qint64 modules = -1;
        qint64 network = -1;
    };
    void poll();
    void onTimer();
    void onSettled();
    void onFileChanged();
    void watchFiles();
    bool read(Counters* counters);

    QString m_strPath;
    int m_nIntervalMs;
    int m_nBackstopMs;
    QTimer m_timer;
    QTimer m_settle; // a write seen: look once the writer's commit is through
    QFileSystemWatcher m_files;
    std::unique_ptr<CSqlConnection> m_pConnection;
    std::unique_ptr<QThread> m_pListenerThread;
    QPointer<CPgChangeListener> m_pListener; // lives on m_pListenerThread, which deletes it
    Counters m_counters;
    int m_nPolls = 0;
    int m_nLooks = 0;              // after the last write seen
    qint64 m_nVersionSeen = -1;    // data_version at that write
};
