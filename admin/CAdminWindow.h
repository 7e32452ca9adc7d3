#pragma once

#include <QList>
#include <QMap>
#include <QMainWindow>
#include <QPair>
#include <QStringList>

class CAuditTrailDock;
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

    // The network whitelist changed elsewhere: the panel reloads as its refresh button does
    // (filter, sort and selection hold). The bar says when the list shown was loaded.
    void refreshNetworkList();
    QString networkRefreshedText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showDatabase(const QString& clientName);
    void dock(KDS::IitsmDockableWidget* panel, const QString& title);

    void showConnectionState(const QString& restored);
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
};
