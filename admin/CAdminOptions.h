#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The command line of the admin client.
class CAdminOptions
{
public:
    enum EResult { Ok, Help, Version, Error };

    EResult parse(const QStringList& arguments);

    QString errorText() const { return m_strError; }
    QString helpText() const { return m_strHelp; }

    QString dbPath() const { return m_strDbPath; }
    // Named service clients, each with its own database, in the order given.
    QList<QPair<QString, QString>> clients() const { return m_listClients; }
    QString userName() const { return m_strUser; }
    // --user was given (on a server it must then be the login's user).
    bool userGiven() const { return m_bUserGiven; }
    QString modulesFile() const { return m_strModulesFile; }
    QString screenshotFile() const { return m_strScreenshot; }
    QString logFile() const { return m_strLogFile; } // empty: no logging
    bool reportPaints() const { return m_bReportPaints; }

private:
    QString m_strError;
    QString m_strHelp;
    QString m_strDbPath;
    QList<QPair<QString, QString>> m_listClients;
    QString m_strUser;
    bool m_bUserGiven = false;
    QString m_strModulesFile;
    QString m_strScreenshot;
    QString m_strLogFile;
    bool m_bReportPaints = false;
};
