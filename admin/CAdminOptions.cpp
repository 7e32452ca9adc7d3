/*
 * Turns the argument list into the settings that the getters return, or into a result telling the
 * caller to show the help, show the version or report an error. The options are declared first and
 * the help text is built from them; then a syntax error, help, version and a stray argument can
 * each end the parse, in that order, before a value is stored. Values are stored before they are
 * checked, so they are fit for use only after Ok. The named clients come last and keep their
 * command-line order.
 */
#include "CAdminOptions.h"

#include "store/CDbLocation.h"
#include "store/CStoreSchema.h"

#include <QCommandLineParser>
#include <QSet>

CAdminOptions::EResult CAdminOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reference admin client: docks the network connection whitelist and the function-extension "
                       "module whitelist panels and serves them from an SQLite or PostgreSQL database (a new one gets demo data)."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("Database of the service centre: an SQLite file, or a PostgreSQL database as "
                                               "postgresql://user@host:port/dbname (password from PGPASSWORD or ~/.pgpass) "
                                               "(default: %1).").arg(CStoreSchema::defaultPath()),
                                QStringLiteral("PATH|URI"), CStoreSchema::defaultPath());
    const QCommandLineOption client(QStringLiteral("client"),
                                    QStringLiteral("A named service client with its own database (a file or a URI); repeatable."),
                                    QStringLiteral("NAME=PATH|URI"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("The administrator to sign in as, from the centre's database (default: admin; "
                                                 "on a PostgreSQL server the user of the database login, which this must match)."),
                                  QStringLiteral("NAME"), QStringLiteral("admin"));
    const QCommandLineOption modules(QStringLiteral("modules"),
                                     QStringLiteral("Module configuration, {\"enabled\": [\"a/b\", ...]} (default: the "
                                                    "safety check module enabled)."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Wait until the panels have loaded, save the window as a PNG and exit."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Turn logging on and append the log to FILE."),
                                 QStringLiteral("FILE"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(db);
    parser.addOption(client);
    parser.addOption(user);
    parser.addOption(modules);
    parser.addOption(screenshot);
    const QCommandLineOption reportPaints(QStringLiteral("report-paints"),
                                          QStringLiteral("Print \"painted DOCK LOADS ROWS NS\" when a panel's table is first "
                                                         "painted after each load (for the push latency benchmark)."));
    parser.addOption(log);
    parser.addOption(reportPaints);
    // Built once the options are all added, since a later one would be missing from it, and before
    // parsing, so that it is there whatever the result.
    m_strHelp = parser.helpText();

    if (!parser.parse(arguments)) {
        m_strError = parser.errorText();
        return Error;
    }
    // Help wins over version and over bad values: "--help --client x" gives Help. An unknown
    // option has already ended in Error above.
    if (parser.isSet(help))
        return Help;
    if (parser.isSet(version))
        return Version;
    if (!parser.positionalArguments().isEmpty()) {
        m_strError = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return Error;
    }
    m_strDbPath = parser.value(db);
    m_strUser = parser.value(user);
    // Without --user the value is the default "admin", so only isSet() tells that case from an
    // explicit "--user admin".
    m_bUserGiven = parser.isSet(user);
    m_strModulesFile = parser.value(modules);
    m_strScreenshot = parser.value(screenshot);
    m_strLogFile = parser.value(log);
    m_bReportPaints = parser.isSet(reportPaints);
    // An empty log file means no logging, so an empty value is refused here instead of silently
    // turning the log off.
    if (parser.isSet(log) && m_strLogFile.isEmpty()) {
        m_strError = QStringLiteral("--log needs a file");
        return Error;
    }
    // --db and --user have defaults and are empty only when given so. --modules and --screenshot
    // are empty when absent, which is allowed, hence the isSet() tests.
    if (m_strDbPath.isEmpty() || m_strUser.isEmpty() || (parser.isSet(screenshot) && m_strScreenshot.isEmpty()) ||
        (parser.isSet(modules) && m_strModulesFile.isEmpty())) {
        m_strError = QStringLiteral("--db, --user, --modules and --screenshot need a non-empty value");
        return Error;
    }
    QSet<QString> names;
    for (const QString& value : parser.values(client)) {
        const int eq = value.indexOf(QLatin1Char('='));
        const QString name = value.left(eq);
        const QString path = eq < 0 ? QString() : value.mid(eq + 1);
        if (name.isEmpty() || path.isEmpty()) {
            m_strError = QStringLiteral("--client needs NAME=PATH or NAME=URI, got \"%1\"").arg(CDbLocation::redacted(value));
            return Error;
        }
        // The name is the key under which the client's store is later found, so two clients cannot
        // share one.
        if (names.contains(name)) {
            m_strError = QStringLiteral("--client %1 is given twice").arg(name);
            return Error;
        }
        names.insert(name);
        // CAdminClient::start() pairs stores with clients by their position in this list, so the
        // order must hold.
        m_listClients.append({name, path});
    }
    return Ok;
}
