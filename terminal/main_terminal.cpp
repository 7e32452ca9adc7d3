// A trading terminal for trying the admin client out: reports module runs to the service's
// database, as terminals do, so a running client sees them through the push notice.
#include "store/CDatabaseStore.h"
#include "store/CRunRegistry.h"
#include "store/CStoreRoles.h"
#include "itsm_version.h"
#include "store/CStoreSchema.h"
#include "store/CUsageFilter.h"
#include "store/CWhitelistImport.h"
#include "records/CUsageEntry.h"
#include "records/CAuditEntry.h"
#include "records/CItsmQueryDataReq.h"
#include "records/DataTypes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <cstdio>

namespace {

// Returns 1 for a command that was understood but failed; usage() returns 2. Both write to stderr,
// so a script reading the tables on stdout does not get messages mixed in.
int fail(const QString& text)
{
    std::fprintf(stderr, "itsm-terminal: %s\n", text.toUtf8().constData());
    return 1;
}

// Prints nanoseconds since the start of the steady clock, which is no time of day. The number
// means something only against another reading of the same clock on the same machine. Callers
// print it after the registry call has returned.
void printCommitted()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("committed %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

int usage(const QString& text)
{
    std::fprintf(stderr, "itsm-terminal: %s\n(see itsm-terminal --help)\n", text.toUtf8().constData());
    return 2;
}

// Always writes UTF-8, whatever the locale, since names and remarks may be Chinese.
void print(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
}

// One line per entry: time (local), user, client, data type, operation, entry, outcome, the
// fields before and after, the refusal.
int printAudit(const QString& path, const QString& user)
{
    // The store serves the trail, as every read, to a known and enabled user only.
    CDatabaseStore store(path);
    store.setSignedInUser(user.toStdString());
    rkservice::CItsmQueryDataReq req;
    req.m_nDataType = rkservice::DATA_TYPE_AUDIT_TRAIL;
    std::vector<rkservice::IDataPtr> records;
    const utils::RKError err = store.query(req, records);
    if (!err.isSuccess())
        return fail(QString::fromStdString(err.errorMsg()));
    print(QStringLiteral("time\tuser\tclient\ttype\toperation\tentry\toutcome\tbefore\tafter\trefusal"));
    for (const rkservice::IDataPtr& data : records) {
        // The result list holds base pointers; a record of another type gives null here and is
        // passed over.
        const auto* e = dynamic_cast<const rkservice::CAuditEntry*>(data.get());
        if (!e)
            continue;
        // The stored time is ISO text with milliseconds; the output is local time in whole
        // seconds. Text that does not parse gives an empty column, and the row is still printed.
        const QDateTime at = QDateTime::fromString(QString::fromStdString(e->m_strTime), Qt::ISODateWithMs);
        // The ten fields follow the order of the heading printed above; a new column must be added
        // in both places.
        QStringList fields{at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                           QString::fromStdString(e->m_strUser),
                           QString::fromStdString(e->m_strClient),
                           QString::fromStdString(e->m_strDataTypeName),
                           QString::fromStdString(e->m_strOperationName),
                           QString::fromStdString(e->m_strEntryName),
                           e->m_bRefused ? QStringLiteral("拒绝") : QStringLiteral("执行"),
                           QString::fromStdString(e->m_strBefore),
                           QString::fromStdString(e->m_strAfter),
                           QString::fromStdString(e->m_strRefusal)};
        // One entry, one line, whatever a name or remark holds.
        for (QString& f : fields)
            f.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        print(fields.join(QLatin1Char('\t')));
    }
    return 0;
}

// Collects all entries in memory before the file is written, so a refused or failed read leaves an
// existing file as it was.
int exportWhitelists(const QString& path, const QString& user, const QString& file)
{
    CDatabaseStore store(path);
    store.setSignedInUser(user.toStdString());
    CWhitelistFile out;
    const utils::RKError err = CWhitelistImport(store).exportTo(out);
    QString error;
    if (!err.isSuccess())
        return fail(QString::fromStdString(err.errorMsg()));
    if (!out.write(file, &error))
        return fail(error);
    print(QStringLiteral("%1 entries exported to %2").arg(out.entries.size()).arg(file));
    return 0;
}

// A dry run prints what the import would do and the token of the revisions it saw; an apply
// given that token (--expect) is refused when an entry changed since.
int importWhitelists(const QString& path, const QString& user, const QString& file, CImportPlan::EMode mode, bool dryRun,
                     const QString& expect)
{
    CWhitelistFile in;
    QString error;
    // The file is read before the store is opened, so an unreadable one ends the command without
    // any access to the database.
    if (!in.read(file, &error))
        return fail(error);
    CDatabaseStore store(path);
    store.setSignedInUser(user.toStdString());
    CWhitelistImport import(store);
    CImportPlan plan;
    // Both calls fill the plan. A dry run ignores `expect`; an apply gets it as given, which is an
    // empty string when --expect was left out.
    const utils::RKError err = dryRun ? import.dryRun(in, mode, plan) : import.apply(in, mode, expect, plan);
    // Printed before the error is looked at, so that a refused import still shows the lines its
    // plan holds. The exit code, and not this output, tells whether it succeeded.
    for (const QString& line : plan.lines())
        print(line);
    print(QStringLiteral("%1 (%2): %3").arg(dryRun ? QStringLiteral("dry run") : QStringLiteral("import"),
                                            CImportPlan::modeName(mode), plan.summary()));
    if (!err.isSuccess())
        return fail(QString::fromStdString(err.errorMsg()));
    // Given only after a dry run that succeeded, for the --expect of a later import.
    if (dryRun)
        print(QStringLiteral("token: %1").arg(plan.token));
    return 0;
}

// One line per entry and admin client: kind, name, endpoint or MD5, client, last used, count,
// user, address; with `unusedDays` >= 0 only the entries unused for longer.
int printUsage(const QString& path, const QString& user, int unusedDays)
{
    CDatabaseStore store(path);
    store.setSignedInUser(user.toStdString());
    rkservice::CItsmQueryDataReq req;
    req.m_nDataType = rkservice::DATA_TYPE_WHITELIST_USAGE;
    std::vector<rkservice::IDataPtr> records;
    const utils::RKError err = store.query(req, records);
    if (!err.isSuccess())
        return fail(QString::fromStdString(err.errorMsg()));
    // Built once from the whole record list and one reading of the clock, so all entries are
    // measured against the same moment.
    const CUsageFilter filter(records, QDateTime::currentDateTime());
    print(QStringLiteral("kind\tname\ttarget\tclient\tlast used\tcount\tuser\taddress"));
    for (const rkservice::IDataPtr& data : records) {
        const auto* e = dynamic_cast<const rkservice::CUsageEntry*>(data.get());
        // A negative number switches the filter off, while 0 is a real limit. Records of another
        // type are passed over first, as the filter needs the entry itself.
        if (!e || (unusedDays >= 0 && !filter.unusedFor(*e, unusedDays)))
            continue;
        const bool net = e->m_nKind == rkservice::CUsageEntry::Network;
        // In the column for the last use, a running entry comes first, then "never" for one
        // without a time, then the time as stored. The count is filled for network entries only;
        // modules leave it blank, so the number of columns stays the same.
        print(QStringList{net ? QStringLiteral("network") : QStringLiteral("module"), QString::fromStdString(e->m_strName),
                          QString::fromStdString(e->m_strTarget), QString::fromStdString(e->m_strClient),
                          e->m_bRunning ? QStringLiteral("running") : e->m_strLastUsed.empty() ? QStringLiteral("never")
                                                                                               : QString::fromStdString(e->m_strLastUsed),
                          net ? QString::number(e->m_nCount) : QString(), QString::fromStdString(e->m_strUser),
                          QString::fromStdString(e->m_strAddress)}
                  .join(QLatin1Char('\t')));
    }
    return 0;
}

} // namespace

// Runs one command and returns its exit code: 0 done, 1 failed, 2 wrong use. The order of the
// steps matters: the argument count is checked before any argument is indexed, the store is
// prepared before the commands that use it, and the run registry is opened only for the commands
// left at the end.
int main(int argc, char* argv[])
{
    // Has to exist before parser.process(), which takes the arguments from it. The name and
    // version set below are what --version prints.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("itsm-terminal"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ITSM_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Acts as a trading terminal on the admin client's database.\n\n"
        "Commands:\n"
        "  start USER MODULE ADDRESS   USER starts MODULE from ADDRESS\n"
        "  end USER MODULE [ADDRESS]   USER's runs of MODULE end (only those from ADDRESS if given)\n"
        "  list                        the module runs now\n"
        "  revoke USER RIGHT           the service withdraws a right (e.g. 10676: delete network entries)\n"
        "  grant USER RIGHT            the service gives a right back\n"
        "  audit                       the trail of operations, newest first (tab-separated), as read by --user\n"
        "  export FILE                 both whitelists to FILE (.json: JSON, else CSV), as read by --user\n"
        "  import --dry-run FILE       what importing FILE would add, change, remove (--replace) and refuse\n"
        "  import --merge|--replace FILE  imports FILE as --user, all of it or nothing\n"
        "  usage [--unused-days N]     when each entry was last used (network: seen by a safety check)\n\n"
        "On a PostgreSQL server, run by a role that owns the tables and may create roles:\n"
        "  secure                      upgrades the store, makes the roles DB_owner, DB_admin and DB_terminal\n"
        "                              and hands the tables to DB_owner (again: the grants once more)\n"
        "  add-login ROLE USER         the database login ROLE signs in as the ITSM user USER (a role made\n"
        "                              without a password when missing: give it one, or peer/cert auth)\n"
        "  add-terminal ROLE           the database login ROLE may record and end runs, nothing else\n"
        "  drop-login ROLE             takes ROLE's place in the store away and drops the role"));
    parser.addHelpOption();
    parser.addVersionOption();
    // The same default path goes into the help text and the option value, so the two cannot
    // differ.
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("The database: a file, or postgresql://user@host:port/dbname (password from "
                                               "PGPASSWORD or ~/.pgpass) (default: %1).").arg(CStoreSchema::defaultPath()),
                                QStringLiteral("PATH|URI"), CStoreSchema::defaultPath());
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("The administrator who reads the trail (audit; default: admin; on a "
                                                 "PostgreSQL server the user of the database login, which this must match)."),
                                  QStringLiteral("NAME"), QStringLiteral("admin"));
    const QCommandLineOption instance(QStringLiteral("instance"),
                                     QStringLiteral("The terminal instance, third part of the run entry (default: this process id)."),
                                     QStringLiteral("ID"));
    const QCommandLineOption timing(QStringLiteral("timing"),
                                    QStringLiteral("After a start or end, also print \"committed NS\": the monotonic clock when it "
                                                   "was committed (for the push latency benchmark)."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), QStringLiteral("import: show what would change, change nothing."));
    const QCommandLineOption merge(QStringLiteral("merge"),
                                   QStringLiteral("import: add and change the file's entries, keep the others (default)."));
    const QCommandLineOption replace(QStringLiteral("replace"),
                                     QStringLiteral("import: also remove the entries of each list in the file that it leaves out."));
    const QCommandLineOption expect(QStringLiteral("expect"),
                                    QStringLiteral("import: refuse unless the store is as the dry run with this token saw it."),
                                    QStringLiteral("TOKEN"));
    parser.addOption(db);
    parser.addOption(user);
    parser.addOption(instance);
    parser.addOption(timing);
    parser.addOption(dryRun);
    parser.addOption(merge);
    parser.addOption(replace);
    const QCommandLineOption unusedDays(QStringLiteral("unused-days"),
                                        QStringLiteral("usage: only the entries not used within the last N days."),
                                        QStringLiteral("N"));
    parser.addOption(expect);
    parser.addOption(unusedDays);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("start, end, list, revoke, grant, audit, export, import, usage, secure, add-login, add-terminal or drop-login"));
    // Ends the process by itself for --help, --version and unknown options, so the code below sees
    // known options only.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    // value(0) gives an empty string when no argument was typed, where args[0] would be out of
    // range. The empty command then falls through to the last branch of the check below.
    const QString command = args.value(0);
    // Without the command itself: "end zhangsan grid_trading" counts 2.
    const int argCount = args.size() - 1;
    // Each branch is true when the count is wrong, and an unknown command ends at the final true.
    // This makes the later args[1] to args[3] valid. A new command needs a branch here and one of
    // its own below, because the last else of main() treats whatever reaches it as revoke or
    // grant.
    if (command == QLatin1String("start") ? argCount != 3
        : command == QLatin1String("end") ? argCount < 2 || argCount > 3
        : command == QLatin1String("list") || command == QLatin1String("audit") || command == QLatin1String("usage") ? argCount != 0
        : command == QLatin1String("revoke") || command == QLatin1String("grant") ? argCount != 2
        : command == QLatin1String("secure") ? argCount != 0
        : command == QLatin1String("add-login") ? argCount != 2
        : command == QLatin1String("add-terminal") || command == QLatin1String("drop-login") ? argCount != 1
        : command == QLatin1String("export") || command == QLatin1String("import") ? argCount != 1
        : true)
        return usage(command.isEmpty() ? QStringLiteral("no command") : QStringLiteral("wrong use of \"%1\"").arg(command));

    QString error;
    // Handled ahead of prepare(), which every other command passes through, because securing a
    // store includes its own upgrade.
    if (command == QLatin1String("secure")) {
        if (!CStoreRoles::secure(parser.value(db), &error))
            return fail(error);
        print(QStringLiteral("roles set up; add a login per administrator with add-login"));
        return 0;
    }
    if (!CStoreSchema::prepare(parser.value(db), CStoreSchema::MustExist, &error))
        return fail(error);
    if (command == QLatin1String("add-login") || command == QLatin1String("add-terminal")) {
        // Both commands share this block. Only add-login has a second argument, so args[2] is
        // touched only on the branches where admin is true.
        const bool admin = command == QLatin1String("add-login");
        if (!(admin ? CStoreRoles::addLogin(parser.value(db), args[1], args[2], &error)
                    : CStoreRoles::addTerminalLogin(parser.value(db), args[1], &error)))
            return fail(error);
        print(admin ? QStringLiteral("%1 signs in as %2").arg(args[1], args[2])
                    : QStringLiteral("%1 may record runs").arg(args[1]));
        return 0;
    }
    if (command == QLatin1String("drop-login")) {
        // Dropping can succeed although the server keeps the role. That is no failure: the message
        // differs, the exit code stays 0.
        bool kept = false;
        if (!CStoreRoles::dropLogin(parser.value(db), args[1], &kept, &error))
            return fail(error);
        print(kept ? QStringLiteral("%1 no longer signs in here; the role is kept (the server refused to drop it)").arg(args[1])
                   : QStringLiteral("%1 dropped").arg(args[1]));
        return 0;
    }
    // On a server the one signed in is who the server says; a file takes --user.
    QString reader;
    // The commands that read or import as an ITSM user. For the others --user has no effect:
    // start, end, revoke and grant name their user as an argument, and list needs none.
    const bool asReader = command == QLatin1String("audit") || command == QLatin1String("usage") ||
                          command == QLatin1String("export") || command == QLatin1String("import");
    // isSet() is passed along because value() returns "admin" also when the option was left out;
    // without it a typed name could not be told from the default.
    if (asReader && !CStoreRoles::signInName(parser.value(db), parser.value(user), parser.isSet(user), &reader, &error))
        return fail(error);
    if (command == QLatin1String("audit"))
        return printAudit(parser.value(db), reader);
    if (command == QLatin1String("usage")) {
        // Starts as true so that a missing option passes; toInt() overwrites it when there is a
        // value to convert.
        bool ok = true;
        // -1 stands for no filter. A typed -1 would mean the same by accident, so the check below
        // refuses negative input: 30 is taken, "abc" and -1 are wrong use.
        const int days = parser.isSet(unusedDays) ? parser.value(unusedDays).toInt(&ok) : -1;
        if (!ok || (parser.isSet(unusedDays) && days < 0))
            return usage(QStringLiteral("--unused-days needs a number of days, got \"%1\"").arg(parser.value(unusedDays)));
        return printUsage(parser.value(db), reader, days);
    }
    if (command == QLatin1String("export"))
        return exportWhitelists(parser.value(db), reader, args[1]);
    if (command == QLatin1String("import")) {
        // Refused also together with --dry-run, since the plan depends on the mode.
        if (parser.isSet(merge) && parser.isSet(replace))
            return usage(QStringLiteral("--merge and --replace exclude each other"));
        // A plain import is wrong use: whoever changes the store has to name the mode. Only a dry
        // run may leave it out.
        if (!parser.isSet(dryRun) && !parser.isSet(merge) && !parser.isSet(replace))
            return usage(QStringLiteral("import needs --dry-run, --merge or --replace"));
        // Anything but --replace means merge, which here is either --merge or a dry run without a
        // mode.
        return importWhitelists(parser.value(db), reader, args[1],
                                parser.isSet(replace) ? CImportPlan::Replace : CImportPlan::Merge, parser.isSet(dryRun),
                                parser.value(expect));
    }
    // Reached only by start, end, list, revoke and grant; the other commands have returned above.
    CRunRegistry registry(parser.value(db));
    if (!registry.isOpen())
        return fail(registry.lastError());

    if (command == QLatin1String("start")) {
        // This process ends right after recording the run, so its id only labels the entry and
        // tells one start from another. The entry is not removed on exit; that takes the end
        // command. A script that needs a known label passes --instance.
        const QString id = parser.isSet(instance) ? parser.value(instance) : QString::number(QCoreApplication::applicationPid());
        if (!registry.start(args[1], args[2], args[3], id))
            return fail(registry.lastError());
        // Comes straight after start() and before the normal message, to keep the printed moment
        // close to the commit.
        if (parser.isSet(timing))
            printCommitted();
        print(QStringLiteral("%1 runs %2 from %3 (terminal %4)").arg(args[1], args[2], args[3], id));
    } else if (command == QLatin1String("end")) {
        // value(3) gives an empty string when no address was typed, which stands for runs from all
        // addresses. The result is negative on an error, 0 when nothing matched, otherwise the
        // number of runs ended.
        const int ended = registry.end(args[1], args[2], args.value(3));
        // Nothing was changed when the count is 0, so there is no moment to print.
        if (ended > 0 && parser.isSet(timing))
            printCommitted();
        if (ended < 0)
            return fail(registry.lastError());
        // Ending a run that does not exist is reported as a failure with exit code 1, so a script
        // notices a mistyped user, module or address.
        if (ended == 0)
            return fail(QStringLiteral("%1 does not run %2%3").arg(args[1], args[2],
                                                                   argCount == 3 ? QStringLiteral(" from ") + args[3] : QString()));
        print(QStringLiteral("%1 run(s) of %2 by %3 ended").arg(ended).arg(args[2], args[1]));
    } else if (command == QLatin1String("list")) {
        QList<CRunRegistry::Run> runs;
        // The heading is printed only after the list was read, so a failure leaves stdout empty;
        // without runs the heading stands alone.
        if (!registry.list(&runs))
            return fail(registry.lastError());
        print(QStringLiteral("module\tuser\taddress\tinstance\tstarted"));
        for (const CRunRegistry::Run& r : runs)
            print(QStringList{r.module, r.user, r.address, r.instance, r.started}.join(QLatin1Char('\t')));
    } else {
        // Only revoke and grant get here, as the argument check lets no other command through.
        // They differ in one flag.
        bool ok = false;
        const int right = args[2].toInt(&ok);
        // A right that is no number is wrong use and gives 2, and the database is not changed:
        // "10676" passes, "delete" does not.
        if (!ok)
            return usage(QStringLiteral("RIGHT must be a number, got \"%1\"").arg(args[2]));
        const bool grant = command == QLatin1String("grant");
        if (!registry.setRight(args[1], right, grant))
            return fail(registry.lastError());
        // The first arg() fills the name and the verb in one step; the second fills the marker
        // that is left, the number.
        print(QStringLiteral("%1 %2 right %3").arg(args[1], grant ? QStringLiteral("holds") : QStringLiteral("no longer holds"))
                  .arg(right));
    }
    return 0;
}
