#pragma once

#include <QList>
#include <QMap>
#include <QMainWindow>
#include <QPair>
#include <QStringList>
#include <boost/shared_ptr.hpp>

class CAuditTrailDock;
class CSqlStore;
class CUsageDock;
class CStoreJobRunner;
class CWhitelistImportDialog;
class QComboBox;
class QLabel;
class QTimer;

namespace KDS {
class IitsmDockableWidget;
}

// The admin client's main window: the library's panels docked, and a selector of the service
// client they work against (the centre itself, or one of the named clients).
class CAdminWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Client name ("" for the centre, first) and database path of every client.
    typedef QList<QPair<QString, QString>> DatabaseList;

    CAdminWindow(const DatabaseList& databases, const QString& userText, QWidget* parent = nullptr);
    ~CAdminWindow() override;

    // Size, position and dock layout of the last run, kept when the window is closed.
    void restoreLayout();

    QList<KDS::IitsmDockableWidget*> panels() const { return m_listPanels; }
    // The dock "操作记录", a tab beside the module whitelist.
    CAuditTrailDock* auditDock() const { return m_pAuditDock; }
    QString currentClient() const;
    // The dock "使用情况", a tab beside the trail.
    CUsageDock* usageDock() const { return m_pUsageDock; }

    // Every panel loads from the named client ("" is the centre).
    void switchClient(const QString& clientName);

    // The size of a first start: fullSize(), or the screen's available area less a margin.
    QSize defaultSize() const;
    // 1280 x 960; a screenshot, which no screen limits, has this size.
    static QSize fullSize();

    // The status bar tells which database servers cannot be reached now (the full text; the bar
    // shows what fits beside the database's name, the rest as its tooltip); that one is back, for
    // a few seconds.
    void reportConnectionLost(const QString& database, const QString& why);
    void reportConnectionRestored(const QString& database);
    QString connectionState() const;

    // The store of each client ("" is the centre), for exports and imports.
    void setStores(const QMap<QString, boost::shared_ptr<CSqlStore>>& stores) { m_mapStores = stores; }
    // Both whitelists of the selected client to `path` (.json: JSON, else CSV), on a worker;
    // the outcome shows in the status bar (a failure in a box too).
    void exportWhitelists(const QString& path);
    // Reads `path` and opens the import's dry run against the selected client; null (with a box)
    // for a file that cannot be read.
    CWhitelistImportDialog* importWhitelists(const QString& path);

    // What a safety check saw of allowed connections ("address:port" -> check intervals and last
    // seen), recorded in the selected client's store on a worker; the usage dock loads again.
    void recordUsage(const QMap<QString, QPair<qint64, QString>>& sightings);

    // The network whitelist changed elsewhere: the panel reloads as its refresh button does
    // (filter, sort and selection hold). The bar says when the list shown was loaded.
    void refreshNetworkList();
    QString networkRefreshedText() const;

signals:
    // Usage has been recorded (or failed to be, with the store's text).
    void sigUsageRecorded(bool ok, const QString& text);
    // An export has ended: ok, or failed with `text`.
    void sigExported(bool ok, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showDatabase(const QString& clientName);
    void dock(KDS::IitsmDockableWidget* panel, const QString& title);

    void showConnectionState(const QString& restored);
    void createMenus();
    void reloadPanels();
    void fitConnectionState();

    QComboBox* m_pClientSelector = nullptr;
    QLabel* m_pConnectionState = nullptr;
    QLabel* m_pNetworkRefreshed = nullptr;
    KDS::IitsmDockableWidget* m_pNetworkPanel = nullptr;
    QTimer* m_pClearRestored = nullptr;
    QString m_strConnectionState;
    QString m_strShortState;
    QString m_strDatabaseText;
    QMap<QString, QString> m_mapLost;
    QList<KDS::IitsmDockableWidget*> m_listPanels;
    CAuditTrailDock* m_pAuditDock = nullptr;
    DatabaseList m_listDatabases;
    QMap<QString, boost::shared_ptr<CSqlStore>> m_mapStores;
    CStoreJobRunner* m_pExportRunner = nullptr;
    CStoreJobRunner* m_pUsageRunner = nullptr;
    CUsageDock* m_pUsageDock = nullptr;
};
