#pragma once

#include "CDbLocation.h"

#include <QObject>
#include <QSqlDriver>
#include <QString>
#include <QTimer>
#include <memory>

class CSqlConnection;

// Hears module and network whitelist changes on a PostgreSQL database at once: the schema's triggers NOTIFY
// a channel, and a connection of its own LISTENs to it (a connection inside a transaction would
// hear nothing until its commit). A dropped connection is reported and retried; notices sent
// meanwhile are lost, so a reconnect counts as a change. Connecting blocks (up to the connect
// timeout for a server that does not answer), so a client runs it on a thread of its own.
class CPgChangeListener : public QObject
{
    Q_OBJECT
public:
    explicit CPgChangeListener(const CDbLocation& location, QObject* parent = nullptr);
    ~CPgChangeListener() override;

    void start();
    void stop();
    bool isConnected() const;

    // How often a lost connection is noticed and tried again.
    void setRetryInterval(int ms) { m_timer.setInterval(ms); }

signals:
    void sigModulesChanged();
    void sigNetworkChanged();
    // The server went away (or cannot be reached at start); retried until it is back.
    void sigConnectionLost(const QString& text);
    void sigConnectionRestored();

private:
    // Empty when connected and listening, else why not.
    QString connectNow();
    void onTimer();
    void onNotification(const QString& name, QSqlDriver::NotificationSource source, const QVariant& payload);

    CDbLocation m_location;
    QTimer m_timer; // a child: it moves to the listener's thread with it
    std::unique_ptr<CSqlConnection> m_pConnection;
    bool m_bLost = false;
};
