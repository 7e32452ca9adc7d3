#pragma once

#include "CAdminOptions.h"

#include <QString>
#include <boost/shared_ptr.hpp>
#include <memory>
#include <vector>

class CAdminWindow;
class CModuleChangeWatcher;
class CDatabaseStore;

// Runs the admin client: prepares the databases, signs the administrator in, installs the stores
// behind the service centre, shows the window (or takes its screenshot), and tears down in the
// order that keeps completions from reaching dead panels.
class CAdminClient
{
public:
    explicit CAdminClient(const CAdminOptions& options);
    ~CAdminClient();

    // The process exit code.
    int run();

private:
    bool start();
    int takeScreenshot();
    bool waitUntilLoaded(int timeoutMs);
    void closeUnexpectedModal();
    void shutDown();
    void report(const QString& text) const;

    CAdminOptions m_options;
    boost::shared_ptr<CDatabaseStore> m_pCentreStore;
    std::vector<boost::shared_ptr<CDatabaseStore>> m_vecClientStores;
    std::vector<std::unique_ptr<CModuleChangeWatcher>> m_vecWatchers;
    std::unique_ptr<CAdminWindow> m_pWindow;
    QStringList m_listPanelMessages;
};
