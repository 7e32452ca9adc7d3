#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class CSqlConnection;
class IStoreDialect;

// What a trading terminal reports to the service: the start and end of a user's run of a module.
// Works on the database (a file or a connection URI) through a connection of its own, like a
// terminal next to the client.
class CRunRegistry
{
public:
    struct Run
    {
        QString module;
        QString user;
        QString address;
        QString instance;
        QString started;
    };

    explicit CRunRegistry(const QString& path);
    ~CRunRegistry();

    bool isOpen() const;
    QString lastError() const { return m_strError; }

    // Refused for an unknown user or module, a user outside the module's scope or on its
    // blacklist, and a run of the same user, address and instance that is already there.
    bool start(const QString& user, const QString& module, const QString& address, const QString& instance);
    // Ends the user's runs of the module (only those from `address` when it is not empty);
    // returns how many ended, -1 on failure.
    int end(const QString& user, const QString& module, const QString& address = QString());
    bool list(QList<Run>* runs);

    // For trying refusals: rights changed on the service side while a client runs.
    bool setRight(const QString& user, int right, bool granted);

private:
    bool fail(const QString& text);
    const IStoreDialect& dialect() const;
    bool begin();
    bool commit();
    void rollback();
    qint64 userId(const QString& user);
    qint64 moduleId(const QString& module);

    std::unique_ptr<CSqlConnection> m_pConnection;
    QString m_strError;
};
