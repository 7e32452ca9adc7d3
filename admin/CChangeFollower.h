#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <vector>

class CAdminWindow;
class CModuleChangeWatcher;
namespace KDS {
class CPushCoalescer;
}

// Keeps a window's panels up to date with changes made elsewhere: one watcher per database;
// module changes go out as the service centre's push, network changes reload the network panel
// (both coalesced: one reload in flight, one pending), and lost and regained server connections
// go to the status bar.
class CChangeFollower
{
public:
    // Client name and database path of every client, as the window takes them.
    CChangeFollower(const QList<QPair<QString, QString>>& databases, CAdminWindow* window);
    ~CChangeFollower();

    void start();
    void stop();

private:
    std::unique_ptr<KDS::CPushCoalescer> m_pNetworkPush;
    std::vector<std::unique_ptr<CModuleChangeWatcher>> m_vecWatchers;
};
