#pragma once

#include "CAdminOptions.h"

#include <QMessageBox>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <memory>
#include <vector>

class CAdminWindow;
class CChangeFollower;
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

    // Start-up errors go to stderr, and also into a box when the client runs on a display
    // (not for a screenshot).
    void setErrorBoxes(bool on) { m_bErrorBoxes = on; }

    // Qt's own texts (standard buttons and dialogs) in Chinese, like the rest of the window.
    // False when the translations are not installed.
    static bool installQtTranslations();

private:
    bool start();
    int takeScreenshot();
    bool waitUntilLoaded(int timeoutMs);
    void closeUnexpectedModal();
    void shutDown();
    void report(const QString& text) const;
    void warn(const QString& text) const;
    void showBox(QMessageBox::Icon icon, const QString& text) const;

    CAdminOptions m_options;
    boost::shared_ptr<CDatabaseStore> m_pCentreStore;
    std::vector<boost::shared_ptr<CDatabaseStore>> m_vecClientStores;
    std::unique_ptr<CAdminWindow> m_pWindow;
    std::unique_ptr<CChangeFollower> m_pFollower;
    QStringList m_listPanelMessages;
    bool m_bErrorBoxes = false;
};
