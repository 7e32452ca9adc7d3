// A host of the panel library: puts a store of its own behind the service centre, makes both
// panels, lets them load, and deletes them. Exits 0 when both loaded what the store holds.

#include "itsm_version.h"
#include "module/CStrengthenTradeListPanel.h"
#include "network/CNetworkConnectWhiteListPanel.h"
#include "records/CFrameWorkWhite.h"
#include "records/CNetworkConnectWhite.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "service/IItsmStore.h"
#include "utils/CSingletonT.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaType>
#include <QTableView>
#include <cstdio>

namespace {

class HostStore : public KDS::IItsmStore
{
public:
    utils::RKError query(const rkservice::CItsmQueryDataReq& req, std::vector<rkservice::IDataPtr>& records) override
    {
        // One record goes out for each of the two list types. Other types leave the vector as it
        // came and get the same default result, so further queries of a panel end without an
        // error.
        if (req.m_nDataType == rkservice::DATA_TYPE_FRAMEWORK_WHITE) {
            boost::shared_ptr<rkservice::CFrameWorkWhite> m(new rkservice::CFrameWorkWhite());
            m->m_strName = "grid_trading";
            m->m_strMd5 = "0123456789abcdef0123456789abcdef";
            records.push_back(m);
        } else if (req.m_nDataType == rkservice::DATA_TYPE_NETWORK_WHITE) {
            boost::shared_ptr<rkservice::CNetworkConnectWhite> n(new rkservice::CNetworkConnectWhite());
            n->m_strName = "quotes";
            n->m_strAddress = "127.0.0.1";
            n->m_strPort = "7709";
            records.push_back(n);
        }
        return utils::RKError();
    }
    utils::RKError operate(const rkservice::COperateDataReq&) override { return utils::RKError(); }
};

// Gives -1 when there is no table view or no model yet, so a panel that is not built up cannot
// pass for one with zero rows.
int rowsOf(QWidget* panel)
{
    QTableView* view = panel->findChild<QTableView*>();
    return view && view->model() ? view->model()->rowCount() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Queued signals can carry this vector only once its type is registered under the name the
    // signals spell, so this comes before the panels.
    qRegisterMetaType<std::vector<rkservice::IDataPtr>>("std::vector<rkservice::IDataPtr>");
    KDS::CItsmClientCenter* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
    // The store goes in before either panel exists, so their first queries find it.
    centre->installStore(std::string(), boost::shared_ptr<KDS::IItsmStore>(new HostStore()));

    KDS::CNetworkConnectWhiteListPanel* network = new KDS::CNetworkConnectWhiteListPanel(nullptr);
    KDS::CStrengthenTradeListPanel* module = new KDS::CStrengthenTradeListPanel(nullptr);
    network->switchSystem(0, QString());
    module->switchSystem(0, QString());
    QElapsedTimer clock;
    clock.start();
    // No exec() runs here, so answers reach the panels only through processEvents. The loop gives
    // up after 30000 ms, which is why the row counts are read again below.
    while ((rowsOf(network) != 1 || rowsOf(module) != 1) && clock.elapsed() < 30000) {
        centre->waitIdle();
        app.processEvents();
    }
    const bool loaded = rowsOf(network) == 1 && rowsOf(module) == 1;
    // The panels have no parent and are deleted by hand while the application object still lives.
    delete module;
    delete network;
    std::printf("library %s: panels %s\n", ITSM_VERSION, loaded ? "loaded" : "did not load");
    return loaded ? 0 : 1;
}
