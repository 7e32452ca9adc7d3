// A second admin client for the tests, in a process of its own: one operation on the store.
//   store_client DATABASE add-module NAME
//   store_client DATABASE force-stop NAME USER...
// Connects, prints "ready", waits for a line on stdin (so two of them can go at once), operates,
// and prints "ok" (exit 0) or the store's refusal (exit 1).
#include "store/CDatabaseStore.h"
#include "store/CStoreSchema.h"

#include "records/CFrameWorkWhite.h"
#include "records/DataTypes.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4 || (args[2] != QLatin1String("add-module") && args[2] != QLatin1String("force-stop"))) {
        std::fprintf(stderr, "usage: store_client DATABASE add-module|force-stop NAME [USER...]\n");
        return 2;
    }
    QString error;
    if (!CStoreSchema::prepare(args[1], CStoreSchema::MustExist, &error)) {
        std::printf("%s\n", error.toUtf8().constData());
        return 1;
    }
    CDatabaseStore store(args[1]);
    store.setSignedInUser("admin");
    rkservice::CItsmQueryDataReq query;
    query.m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
    std::vector<rkservice::IDataPtr> records;
    utils::RKError err = store.query(query, records);
    if (!err.isSuccess()) {
        std::printf("%s\n", err.errorMsg().c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);

    boost::shared_ptr<rkservice::CFrameWorkWhite> rec(new rkservice::CFrameWorkWhite());
    rec->m_strName = args[3].toStdString();
    rec->m_strMd5 = "0123456789abcdef0123456789abcdef";
    for (int i = 4; i < args.size(); ++i)
        rec->m_vecBlackList.push_back(args[i].toStdString());
    // A force stop carries the revision of the module as this client read it.
    for (const rkservice::IDataPtr& r : records) {
        if (r->getKey() == rec->m_strName)
            rec->m_nRevision = static_cast<const rkservice::CFrameWorkWhite&>(*r).m_nRevision;
    }
    rkservice::COperateDataReq req;
    req.m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
    req.m_nOperateType = args[2] == QLatin1String("add-module") ? rkservice::OPERATE_ADD : rkservice::OPERATE_FORCE_STOP;
    req.m_vecDatas = {rec};
    err = store.operate(req);
    std::printf("%s\n", err.isSuccess() ? "ok" : err.errorMsg().c_str());
    return err.isSuccess() ? 0 : 1;
}
