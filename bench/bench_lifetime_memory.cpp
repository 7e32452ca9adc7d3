// Creates and destroys both panels many times against the SQLite store, each load left in flight
// at destruction, and prints the heap in use and the resident size along the way: both must stay
// flat once caches are warm. Run by hand (RelWithDebInfo): ./bench_lifetime_memory [cycles]

#include "store/CDatabaseStore.h"
#include "store/CStoreSchema.h"
#include "store/demo/CDemoData.h"
#include "CTestEnvironment.h"

#include "module/CStrengthenTradeListPanel.h"
#include "network/CNetworkConnectWhiteListPanel.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void cycle(int i)
{
    auto* network = new KDS::CNetworkConnectWhiteListPanel();
    auto* module = new KDS::CStrengthenTradeListPanel();
    network->show();
    module->show();
    network->switchSystem(0, QString());
    module->switchSystem(0, QString());
    if (i % 2)
        CTestEnvironment::settle(); // loaded; otherwise the loads are still in flight
    utils::CSingletonT<KDS::CItsmClientCenter>::instance()->notifyFrameWorkStationChanged();
    delete network;
    module->deleteLater();
    CTestEnvironment::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 2000;
    CTestEnvironment::initProcess();
    CTestEnvironment env;
    env.setRights({10672, 10674, 10676, 12531, 12532, 12533, 12534});

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.db"));
    QString error;
    if (!CStoreSchema::prepare(path, CStoreSchema::CreateIfNew, &error, &CDemoData::fill)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(path));
    store->setSignedInUser("admin");
    utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), store);

    for (int i = 0; i < 50; ++i) // warm-up: fonts, styles, the store's connections
        cycle(i);
    std::printf("%8s %14s %12s\n", "cycles", "heap in use KB", "resident KB");
    for (int i = 0; i <= cycles; ++i) {
        if (i % (cycles / 5 > 0 ? cycles / 5 : 1) == 0) {
            malloc_trim(0);
            std::printf("%8d %14zu %12ld\n", i, mallinfo2().uordblks / 1024, residentKb());
            std::fflush(stdout);
        }
        cycle(i);
    }
    utils::CSingletonT<KDS::CItsmClientCenter>::instance()->removeAllStores();
    return 0;
}
