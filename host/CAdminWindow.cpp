/*
 * Builds the main window of the admin client: a toolbar to choose the service client, two
 * whitelist panels in docks, an audit trail tabbed beside them, and a status bar. A choice in the
 * selector runs through switchClient, which points the status bar, the panels and the audit trail
 * at the same client; an empty name stands for the service centre throughout. Lost connections are
 * kept in a map, from which the permanent status label is rebuilt at each report. The layout is
 * saved on close and comes back only through restoreLayout, a call separate from construction.
 */
#include "CAdminWindow.h"

#include "CAuditTrailDock.h"
#include "CDbLocation.h"

#include "module/CStrengthenTradeListPanel.h"
#include "network/CNetworkConnectWhiteListPanel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

namespace {

const char* const kGeometryKey = "window/geometry";
const char* const kStateKey = "window/state";
// Raised when the docks change in a way an older layout would not fit.
const int kLayoutVersion = 2;

// Drawn, not loaded: the client ships no image files.
QIcon drawnIcon()
{
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x5f, 0xa8));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        p.setBrush(Qt::white);
        // At size 32 a bar is 4 high and the tops lie 8 apart, at about 7, 15 and 23; the widths
        // shrink from 0.6 to 0.48 and 0.36 of the size.
        const qreal bar = size / 8.0;
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(size * 0.2, size * 0.22 + i * 2 * bar, size * (0.6 - 0.12 * i), bar));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

CAdminWindow::CAdminWindow(const DatabaseList& databases, const QString& userText, QWidget* parent)
    : QMainWindow(parent), m_listDatabases(databases)
{
    setWindowTitle(QStringLiteral("ITSM 管理客户端"));
    setWindowIcon(drawnIcon());
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

    QToolBar* bar = addToolBar(QStringLiteral("服务客户端"));
    bar->setObjectName(QStringLiteral("clientBar"));
    bar->setMovable(false);
    bar->addWidget(new QLabel(QStringLiteral(" 服务客户端: "), bar));
    m_pClientSelector = new QComboBox(bar);
    m_pClientSelector->setObjectName(QStringLiteral("clientSelector"));
    m_pClientSelector->setMinimumWidth(160);
    // The empty item data matches the empty name under which the service centre's database is
    // listed, so the loop below leaves that entry out.
    m_pClientSelector->addItem(QStringLiteral("服务中心"), QString());
    for (const auto& db : databases)
        if (!db.first.isEmpty())
            m_pClientSelector->addItem(db.first, db.first);
    bar->addWidget(m_pClientSelector);
    QWidget* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addWidget(new QLabel(userText + QStringLiteral(" "), bar));
    showDatabase(QString());
    m_pConnectionState = new QLabel(statusBar());
    m_pConnectionState->setObjectName(QStringLiteral("connectionState"));
    statusBar()->addPermanentWidget(m_pConnectionState);

    // The docks fill the window; the (required) central widget takes no room.
    QWidget* central = new QWidget(this);
    setCentralWidget(central);
    central->hide();
    // The panels need no parent at construction; docking gives them one.
    dock(new KDS::CNetworkConnectWhiteListPanel(nullptr), QStringLiteral("网络连接白名单"));
    dock(new KDS::CStrengthenTradeListPanel(nullptr), QStringLiteral("功能扩展模块白名单"));

    // QComboBox sends activated only for a user's choice, so setCurrentIndex inside switchClient
    // does not lead back here.
    connect(m_pClientSelector, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { switchClient(m_pClientSelector->itemData(index).toString()); });
    // Collected before the audit dock exists, so last() is the module list docked just above.
    QList<QDockWidget*> docks = findChildren<QDockWidget*>();
    // The trail is a tab beside the module list, so the panels keep their places.
    m_pAuditDock = new CAuditTrailDock(this);
    addDockWidget(Qt::LeftDockWidgetArea, m_pAuditDock, Qt::Vertical);
    if (!docks.isEmpty()) {
        tabifyDockWidget(docks.last(), m_pAuditDock);
        docks.last()->raise();
    }
    resize(1280, 960);
    // resizeDocks needs one size for each dock, hence the check of the count.
    if (docks.size() == 2)
        resizeDocks(docks, {520, 360}, Qt::Vertical); // the network list is the longer one
}

// A deleted panel leaves its dock by itself, so the base class destructor does not delete it a
// second time.
CAdminWindow::~CAdminWindow()
{
    // Panels first: their completions must stop before anything else of the window goes.
    for (KDS::IitsmDockableWidget* panel : m_listPanels)
        delete panel;
    m_listPanels.clear();
}

void CAdminWindow::restoreLayout()
{
    QSettings settings;
    const QByteArray geometry = settings.value(QLatin1String(kGeometryKey)).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    // Docks are matched by object name, so they must exist by now. An empty value or another
    // layout version changes nothing, and the constructor's arrangement stays.
    restoreState(settings.value(QLatin1String(kStateKey)).toByteArray(), kLayoutVersion);
}

void CAdminWindow::closeEvent(QCloseEvent* event)
{
    QSettings settings;
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    settings.setValue(QLatin1String(kStateKey), saveState(kLayoutVersion));
    QMainWindow::closeEvent(event);
}

// The first entry of that name is shown; a name that is not in the list clears the message.
void CAdminWindow::showDatabase(const QString& clientName)
{
    for (const auto& db : m_listDatabases) {
        if (db.first != clientName)
            continue;
        // A location that opened holds no password; redacted all the same, since the bar is seen by all.
        const QString where = CDbLocation::redacted(db.second);
        // The two-value arg() fills both places in one pass, so a percent sign in a client name is
        // not taken for a placeholder.
        statusBar()->showMessage(clientName.isEmpty() ? QStringLiteral("服务中心数据库: %1").arg(where)
                                                      : QStringLiteral("服务客户端 %1 的数据库: %2").arg(clientName, where));
        return;
    }
    statusBar()->clearMessage();
}

void CAdminWindow::dock(KDS::IitsmDockableWidget* panel, const QString& title)
{
    QDockWidget* dock = new QDockWidget(title, this);
    // The saved layout files the dock under this name; a changed name loses its stored place.
    dock->setObjectName(panel->dockName());
    // DockWidgetClosable is left out, so the user can move or float a panel but not close it.
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setWidget(panel);
    addDockWidget(Qt::LeftDockWidgetArea, dock, Qt::Vertical);
    m_listPanels.append(panel);
}

QString CAdminWindow::currentClient() const
{
    return m_pClientSelector->currentData().toString();
}

void CAdminWindow::switchClient(const QString& clientName)
{
    // A name the selector does not hold leaves the selection as it was, yet the panels and the
    // trail still switch to it.
    const int index = m_pClientSelector->findData(clientName);
    if (index >= 0)
        m_pClientSelector->setCurrentIndex(index);
    showDatabase(clientName);
    for (KDS::IitsmDockableWidget* panel : m_listPanels)
        panel->switchSystem(0, clientName);
    m_pAuditDock->setClient(clientName);
}

void CAdminWindow::reportConnectionLost(const QString& database, const QString& why)
{
    // A further loss of the same database replaces the reason instead of adding a second message.
    m_mapLost[database] = why;
    showConnectionState(QString());
}

void CAdminWindow::reportConnectionRestored(const QString& database)
{
    m_mapLost.remove(database);
    showConnectionState(database);
}

QString CAdminWindow::connectionState() const
{
    return m_pConnectionState->text();
}

void CAdminWindow::showConnectionState(const QString& restored)
{
    QStringList lost;
    for (auto it = m_mapLost.cbegin(); it != m_mapLost.cend(); ++it)
        lost << QStringLiteral("与数据库 %1 的连接已断开, 正在重新连接 (%2)").arg(it.key(), it.value());
    // Remaining losses take precedence over a recovery: with A and B lost, the return of B leaves
    // only A's message, in red. When A returns too, the text says so in the normal colour and
    // stays until the next report.
    if (!lost.isEmpty())
        m_pConnectionState->setText(lost.join(QStringLiteral("; ")));
    else if (!restored.isEmpty())
        m_pConnectionState->setText(QStringLiteral("已重新连接数据库 %1").arg(restored));
    m_pConnectionState->setStyleSheet(lost.isEmpty() ? QString() : QStringLiteral("color: #c0392b;"));
}
