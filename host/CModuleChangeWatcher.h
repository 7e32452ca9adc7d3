#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class CSqlConnection;

// Notices module whitelist changes made to a database file by any connection: polls SQLite's
// data_version on a connection of its own (cheap, and it moves only for other connections'
// commits), then the module change counter that the schema's triggers keep.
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

private:
    void poll();
    bool read(qint64* dataVersion, qint64* counter);

    QString m_strPath;
    QTimer m_timer;
    std::unique_ptr<CSqlConnection> m_pConnection;
    qint64 m_nDataVersion = -1;
    qint64 m_nCounter = -1;
};
