// Another program on the store's database, for the store-fault tests. One line per result on stdout.
//   store-probe [--uid N] [--file-limit BYTES] COMMAND DB
//   hold     takes the database exclusively, prints "held", keeps it until stdin closes
//   burst    adds network entries burst-0, burst-1, ... and prints "ok NAME" after each commit
//   fill     creates DB, reads, adds entries with long remarks until one fails ("fail TEXT"), reads again
//   access   opens DB as the admin client does at start ("prepare ok" or "prepare-fail TEXT", then
//            "warning TEXT" when it cannot be written), reads, then tries one write
// After fill and access: "read N" (or "read-fail TEXT") and "integrity TEXT".
#include "store/CSqlConnection.h"
#include "store/CDatabaseStore.h"
#include "store/CStoreSchema.h"
#include "store/demo/CDemoData.h"

#include "records/CNetworkConnectWhite.h"
#include "records/DataTypes.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

utils::RKError add(CDatabaseStore& store, const std::string& name, const std::string& remark)
{
    boost::shared_ptr<rkservice::CNetworkConnectWhite> rec(new rkservice::CNetworkConnectWhite());
    rec->m_strName = name;
    rec->m_strAddress = "127.0.0.1";
    rec->m_strPort = "8080";
    rec->m_strRemark = remark;
    rkservice::COperateDataReq req;
    req.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
    req.m_nOperateType = rkservice::OPERATE_ADD;
    req.m_vecDatas = {rec};
    return store.operate(req);
}

void readBack(CDatabaseStore& store, const QString& path)
{
    rkservice::CItsmQueryDataReq req;
    req.m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
    std::vector<rkservice::IDataPtr> records;
    const utils::RKError err = store.query(req, records);
    say(err.isSuccess() ? QStringLiteral("read %1").arg(records.size())
                        : QStringLiteral("read-fail %1").arg(QString::fromStdString(err.errorMsg())));
    CSqlConnection conn(path, CSqlConnection::ReadOnly);
    QSqlQuery q(conn.db());
    if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
        say(QStringLiteral("integrity %1").arg(q.value(0).toString()));
    else
        say(QStringLiteral("integrity-fail %1").arg(conn.isOpen() ? q.lastError().text() : conn.openError()));
}

int hold(const QString& path)
{
    CSqlConnection conn(path);
    QSqlQuery q(conn.db());
    if (!q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")) || !q.exec(QStringLiteral("BEGIN EXCLUSIVE")) ||
        !q.exec(QStringLiteral("UPDATE module_changes SET counter = counter WHERE id = 1"))) {
        say(QStringLiteral("fail %1").arg(q.lastError().text()));
        return 1;
    }
    say(QStringLiteral("held"));
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    q.exec(QStringLiteral("ROLLBACK"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    while (args.size() > 2) {
        const QString option = args.takeFirst();
        const qlonglong value = args.takeFirst().toLongLong();
        if (option == QLatin1String("--uid")) {
            if (setgid(gid_t(value)) != 0 || setuid(uid_t(value)) != 0) {
                say(QStringLiteral("fail cannot become uid %1").arg(value));
                return 2;
            }
        } else if (option == QLatin1String("--file-limit")) {
            // Writes past the limit then fail with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{rlim_t(value), rlim_t(value)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
    }
    if (args.size() != 2) {
        std::fputs("usage: store-probe [--uid N] [--file-limit BYTES] hold|burst|fill|access DB\n", stderr);
        return 2;
    }
    const QString command = args.at(0);
    const QString path = args.at(1);
    if (command == QLatin1String("hold"))
        return hold(path);

    if (command == QLatin1String("fill")) {
        QString error;
        if (!CStoreSchema::prepare(path, CStoreSchema::CreateIfNew, &error, &CDemoData::fill)) {
            say(QStringLiteral("fail %1").arg(error));
            return 1;
        }
    }
    CDatabaseStore store(path, 500);
    store.setSignedInUser("admin");
    if (command == QLatin1String("burst")) {
        for (int i = 0;; ++i) {
            const std::string name = "burst-" + std::to_string(i);
            const utils::RKError err = add(store, name, std::string(200, 'x'));
            if (!err.isSuccess()) {
                say(QStringLiteral("fail %1").arg(QString::fromStdString(err.errorMsg())));
                return 1;
            }
            say(QStringLiteral("ok %1").arg(QString::fromStdString(name)));
        }
    }
    if (command == QLatin1String("fill")) {
        readBack(store, path); // what the new database holds before
        for (int i = 0;; ++i) {
            const utils::RKError err = add(store, "fill-" + std::to_string(i), std::string(20000, 'x'));
            if (!err.isSuccess()) {
                say(QStringLiteral("fail %1").arg(QString::fromStdString(err.errorMsg())));
                break;
            }
            say(QStringLiteral("ok fill-%1").arg(i));
        }
        readBack(store, path);
        return 0;
    }
    if (command == QLatin1String("access")) {
        QString error;
        say(CStoreSchema::prepare(path, CStoreSchema::MustExist, &error) ? QStringLiteral("prepare ok")
                                                                         : QStringLiteral("prepare-fail %1").arg(error));
        const QString refusal = CStoreSchema::writeRefusal(path);
        if (!refusal.isEmpty())
            say(QStringLiteral("warning %1").arg(refusal));
        readBack(store, path);
        const utils::RKError err = add(store, "written", "x");
        say(err.isSuccess() ? QStringLiteral("ok written") : QStringLiteral("fail %1").arg(QString::fromStdString(err.errorMsg())));
        return 0;
    }
    std::fprintf(stderr, "unknown command %s\n", qPrintable(command));
    return 2;
}
