#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class CPgChangeListener;
class CSqlConnection;
class QThread;

// Notices module whitelist changes made to a store database by any connection. An SQLite file:
// polls SQLite's data_version on a connection of its own (cheap, and it moves only for other
// connections' commits), then the module change counter that the schema's triggers keep.
// A PostgreSQL database: hears the triggers' notices at once (CPgChangeListener, on a thread of
// its own, so a server that does not answer never holds up the window), and reports a lost
// server connection until it is back.
class CModuleChangeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit CModuleChangeWatcher(const QString& path, int intervalMs = 300, QObject* parent = nullptr);
    ~CModuleChangeWatcher() override;

    void start();
    void stop();

signals:
    void sigModulesChanged();
    // PostgreSQL only: the server went away, and is tried again until it is back.
    void sigConnectionLost(const QString& text);
    void sigConnectionRestored();

private:
    void poll();
    bool read(qint64* dataVersion, qint64* counter);

    QString m_strPath;
    QTimer m_timer;
    std::unique_ptr<CSqlConnection> m_pConnection;
    std::unique_ptr<QThread> m_pListenerThread;
    QPointer<CPgChangeListener> m_pListener; // lives on m_pListenerThread, which deletes it
    qint64 m_nDataVersion = -1;
    qint64 m_nCounter = -1;
};
