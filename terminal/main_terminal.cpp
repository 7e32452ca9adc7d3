// A trading terminal for trying the admin client out: reports module runs to the service's
// database, as terminals do, so a running client sees them through the push notice.
#include "store/CDatabaseStore.h"
#include "store/CRunRegistry.h"
#include "itsm_version.h"
#include "store/CStoreSchema.h"
#include "records/CAuditEntry.h"
#include "records/CItsmQueryDataReq.h"
#include "records/DataTypes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <cstdio>

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "itsm-terminal: %s\n", text.toUtf8().constData());
    return 1;
}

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
        const auto* e = dynamic_cast<const rkservice::CAuditEntry*>(data.get());
        if (!e)
            continue;
        const QDateTime at = QDateTime::fromString(QString::fromStdString(e->m_strTime), Qt::ISODateWithMs);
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

} // namespace

int main(int argc, char* argv[])
{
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
        "  audit                       the trail of operations, newest first (tab-separated), as read by --user"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("The database: a file, or postgresql://user@host:port/dbname (password from "
                                               "PGPASSWORD or ~/.pgpass) (default: %1).").arg(CStoreSchema::defaultPath()),
                                QStringLiteral("PATH|URI"), CStoreSchema::defaultPath());
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("The administrator who reads the trail (audit; default: admin)."),
                                  QStringLiteral("NAME"), QStringLiteral("admin"));
    const QCommandLineOption instance(QStringLiteral("instance"),
                                     QStringLiteral("The terminal instance, third part of the run entry (default: this process id)."),
                                     QStringLiteral("ID"));
    const QCommandLineOption timing(QStringLiteral("timing"),
                                    QStringLiteral("After a start or end, also print \"committed NS\": the monotonic clock when it "
                                                   "was committed (for the push latency benchmark)."));
    parser.addOption(db);
    parser.addOption(user);
    parser.addOption(instance);
    parser.addOption(timing);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("start, end, list, revoke, grant or audit"));
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    const int argCount = args.size() - 1;
    if (command == QLatin1String("start") ? argCount != 3
        : command == QLatin1String("end") ? argCount < 2 || argCount > 3
        : command == QLatin1String("list") || command == QLatin1String("audit") ? argCount != 0
        : command == QLatin1String("revoke") || command == QLatin1String("grant") ? argCount != 2
        : true)
        return usage(command.isEmpty() ? QStringLiteral("no command") : QStringLiteral("wrong use of \"%1\"").arg(command));

    QString error;
    if (!CStoreSchema::prepare(parser.value(db), CStoreSchema::MustExist, &error))
        return fail(error);
    if (command == QLatin1String("audit"))
        return printAudit(parser.value(db), parser.value(user));
    CRunRegistry registry(parser.value(db));
    if (!registry.isOpen())
        return fail(registry.lastError());

    if (command == QLatin1String("start")) {
        const QString id = parser.isSet(instance) ? parser.value(instance) : QString::number(QCoreApplication::applicationPid());
        if (!registry.start(args[1], args[2], args[3], id))
            return fail(registry.lastError());
        if (parser.isSet(timing))
            printCommitted();
        print(QStringLiteral("%1 runs %2 from %3 (terminal %4)").arg(args[1], args[2], args[3], id));
    } else if (command == QLatin1String("end")) {
        const int ended = registry.end(args[1], args[2], args.value(3));
        if (ended > 0 && parser.isSet(timing))
            printCommitted();
        if (ended < 0)
            return fail(registry.lastError());
        if (ended == 0)
            return fail(QStringLiteral("%1 does not run %2%3").arg(args[1], args[2],
                                                                   argCount == 3 ? QStringLiteral(" from ") + args[3] : QString()));
        print(QStringLiteral("%1 run(s) of %2 by %3 ended").arg(ended).arg(args[2], args[1]));
    } else if (command == QLatin1String("list")) {
        QList<CRunRegistry::Run> runs;
        if (!registry.list(&runs))
            return fail(registry.lastError());
        print(QStringLiteral("module\tuser\taddress\tinstance\tstarted"));
        for (const CRunRegistry::Run& r : runs)
            print(QStringList{r.module, r.user, r.address, r.instance, r.started}.join(QLatin1Char('\t')));
    } else {
        bool ok = false;
        const int right = args[2].toInt(&ok);
        if (!ok)
            return usage(QStringLiteral("RIGHT must be a number, got \"%1\"").arg(args[2]));
        const bool grant = command == QLatin1String("grant");
        if (!registry.setRight(args[1], right, grant))
            return fail(registry.lastError());
        print(QStringLiteral("%1 %2 right %3").arg(args[1], grant ? QStringLiteral("holds") : QStringLiteral("no longer holds"))
                  .arg(right));
    }
    return 0;
}
