/*
 * Connects one watcher per distinct database to the places that show its changes. Module changes
 * go to the service centre, network changes through a coalescer to the window's network panel, and
 * lost or restored connections to the window's status bar under the database's name. All
 * connections are made in the constructor, before start() sets the watchers going, so no early
 * signal is missed.
 */
#include "CChangeFollower.h"

#include "CAdminWindow.h"
#include "store/CDbLocation.h"
#include "store/CModuleChangeWatcher.h"

#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "service/CPushCoalescer.h"
#include "utils/CSingletonT.h"

#include <algorithm>

CChangeFollower::CChangeFollower(const QList<QPair<QString, QString>>& databases, CAdminWindow* window)
    : m_pNetworkPush(new KDS::CPushCoalescer(rkservice::DATA_TYPE_NETWORK_WHITE, [window] { window->refreshNetworkList(); }))
{
    KDS::CItsmClientCenter* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
    // The handlers below keep this bare pointer. The coalescer is declared before the watchers in
    // the class and so is destroyed after them.
    KDS::CPushCoalescer* networkPush = m_pNetworkPush.get();
    std::vector<CDbLocation> watched;
    for (const auto& db : databases) {
        const CDbLocation location = CDbLocation::parse(db.second);
        // Clients may share a database. Only the first gets a watcher, since a second on the same
        // data would report each change twice.
        if (std::any_of(watched.begin(), watched.end(), [&](const CDbLocation& w) { return w.sameDatabase(location); }))
            continue;
        watched.push_back(location);
        m_vecWatchers.emplace_back(new CModuleChangeWatcher(db.second));
        CModuleChangeWatcher* watcher = m_vecWatchers.back().get();
        // Any module change pushes, whichever client it belongs to; so does any network change.
        QObject::connect(watcher, &CModuleChangeWatcher::sigModulesChanged, centre,
                         &KDS::CItsmClientCenter::notifyFrameWorkStationChanged);
        QObject::connect(watcher, &CModuleChangeWatcher::sigNetworkChanged, networkPush, [networkPush] { networkPush->changed(); });
        // Copied into the handlers, because `location` ends with this pass of the loop.
        const QString name = location.text();
        // With the window as context, Qt drops the connection when the window is destroyed, so the
        // captured pointer is not used afterwards.
        QObject::connect(watcher, &CModuleChangeWatcher::sigConnectionLost, window,
                         [window, name](const QString& why) { window->reportConnectionLost(name, why); });
        QObject::connect(watcher, &CModuleChangeWatcher::sigConnectionRestored, window,
                         [window, name] { window->reportConnectionRestored(name); });
    }
}

CChangeFollower::~CChangeFollower()
{
    stop();
}

void CChangeFollower::start()
{
    for (auto& watcher : m_vecWatchers)
        watcher->start();
}

void CChangeFollower::stop()
{
    for (auto& watcher : m_vecWatchers)
        watcher->stop();
}
