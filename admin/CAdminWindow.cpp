/*
 * Builds the main window around a selector that decides whose database is shown: the service
 * centre's, under the empty name, or a named client's. switchClient() points the whitelist panels
 * and the trail and usage docks at that client, while export, import and usage recording look up
 * its store under the same name and do nothing when there is none. Export and usage recording run
 * as jobs and post their outcome back to the window. The status bar shares its width between the
 * database text and the connection state, which are fitted again whenever either changes or the
 * window is resized.
 */
#include "CAdminWindow.h"

#include "CAuditTrailDock.h"
#include "CStoreJobRunner.h"
#include "CUsageDock.h"
#include "store/CNetworkUsageRecorder.h"
#include "store/CStoreLog.h"
#include "CWhitelistImportDialog.h"
#include "kit/CMessageBox.h"
#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"
#include "store/CSqlStore.h"
#include "store/CWhitelistImport.h"
#include "store/CDbLocation.h"
#include "store/CDriverFailureText.h"
#include "store/CStoreLog.h"

#include "module/CStrengthenTradeListPanel.h"
#include "network/CNetworkConnectWhiteListPanel.h"
#include "kit/KitEvents.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QMenuBar>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>

namespace {

const char* const kGeometryKey = "window/geometry";
const char* const kStateKey = "window/state";
// Raised when the docks change in a way an older layout would not fit.
const int kLayoutVersion = 2;
// The size of a first start on a large screen; a smaller one gets its available area less kScreenMargin
// (room for the frame and title bar the window manager adds).
const QSize kDefaultSize(1280, 960);
const int kScreenMargin = 48;
// How long "已重新连接数据库 …" stays in the status bar.
const int kRestoredShownMs = 5000;
// Room the status bar keeps beside its texts: its size grip and the margins.
const int kStatusBarChrome = 40;

// Drawn, not loaded: the client ships no image files.
QIcon drawnIcon()
{
    QIcon icon;
    // Three sizes, so that the icon is not scaled from a single pixmap.
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x5f, 0xa8));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        p.setBrush(Qt::white);
        const qreal bar = size / 8.0;
        // Three bars, each shorter than the one above. At size 32 a bar is 4 high, the tops lie at
        // 7.04, 15.04 and 23.04, and the widths are 19.2, 15.36 and 11.52.
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(size * 0.2, size * 0.22 + i * 2 * bar, size * (0.6 - 0.12 * i), bar));
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// The order of steps matters: the panels are docked before the list of docks is taken, and
// createMenus() comes after them because it adds its actions to the panels' tables.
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
    // The item data, not the text, is the client name. The centre's is empty, and its entry in the
    // database list is skipped below so that it is not offered twice.
    m_pClientSelector->addItem(QStringLiteral("服务中心"), QString());
    for (const auto& db : databases)
        if (!db.first.isEmpty())
            m_pClientSelector->addItem(db.first, db.first);
    bar->addWidget(m_pClientSelector);
    // Takes up the free width and so pushes the user's name to the right end of the bar.
    QWidget* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    QLabel* user = new QLabel(userText + QStringLiteral(" "), bar);
    user->setObjectName(QStringLiteral("signedInUser"));
    // The selector gives way first, so the name stays whole in a narrow window.
    user->setMinimumWidth(user->sizeHint().width());
    bar->addWidget(user);
    showDatabase(QString());
    m_pConnectionState = new QLabel(statusBar());
    m_pConnectionState->setObjectName(QStringLiteral("connectionState"));
    statusBar()->addPermanentWidget(m_pConnectionState);
    m_pNetworkRefreshed = new QLabel(statusBar());
    m_pNetworkRefreshed->setObjectName(QStringLiteral("networkRefreshed"));
    statusBar()->addPermanentWidget(m_pNetworkRefreshed);
    m_pClearRestored = new QTimer(this);
    m_pClearRestored->setObjectName(QStringLiteral("clearRestored"));
    m_pClearRestored->setSingleShot(true);
    m_pClearRestored->setInterval(kRestoredShownMs);
    // showConnectionState() stops this timer at each change. The test is a second guard, so that a
    // loss still under way is never wiped from the bar.
    connect(m_pClearRestored, &QTimer::timeout, this, [this] {
        if (m_mapLost.isEmpty()) {
            m_strConnectionState.clear();
            m_pConnectionState->setToolTip(QString());
            fitConnectionState();
        }
    });

    // The docks fill the window; the (required) central widget takes no room.
    QWidget* central = new QWidget(this);
    setCentralWidget(central);
    central->hide();
    // The panels need no parent at construction; docking gives them one.
    KDS::CNetworkConnectWhiteListPanel* network = new KDS::CNetworkConnectWhiteListPanel(nullptr);
    m_pNetworkPanel = network;
    dock(network, QStringLiteral("网络连接白名单"));
    // Queued after the panel's own slot: the time the list shown was loaded.
    connect(network, &KDS::CNetworkConnectWhiteListPanel::sigMsgCallBack, this,
            [this](bool isSuccess, const std::vector<rkservice::IDataPtr>&, const QString&) {
                if (isSuccess)
                    m_pNetworkRefreshed->setText(QStringLiteral("网络连接白名单刷新于 %1")
                                                     .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
            });
    dock(new KDS::CStrengthenTradeListPanel(nullptr), QStringLiteral("功能扩展模块白名单"));

    // activated comes only from the user's choice, not from setCurrentIndex(), so switchClient()
    // can set the selector without being called again.
    connect(m_pClientSelector, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { switchClient(m_pClientSelector->itemData(index).toString()); });
    // Taken before the trail and usage docks exist, so it holds just the two panels' docks, and
    // last() is the module list's.
    QList<QDockWidget*> docks = findChildren<QDockWidget*>();
    // The trail is a tab beside the module list, so the panels keep their places.
    m_pAuditDock = new CAuditTrailDock(this);
    addDockWidget(Qt::LeftDockWidgetArea, m_pAuditDock, Qt::Vertical);
    m_pUsageDock = new CUsageDock(this);
    addDockWidget(Qt::LeftDockWidgetArea, m_pUsageDock, Qt::Vertical);
    if (!docks.isEmpty()) {
        tabifyDockWidget(docks.last(), m_pAuditDock);
        tabifyDockWidget(m_pAuditDock, m_pUsageDock);
        // Keeps the module list in front of the two tabs just added to it.
        docks.last()->raise();
    }
    createMenus();
    resize(defaultSize());
    if (docks.size() == 2)
        resizeDocks(docks, {520, 360}, Qt::Vertical); // the network list is the longer one
}

// Deleting the panels by hand does not clash with Qt's ownership: a deleted child leaves its
// scroll area, so the base class does not delete it again.
CAdminWindow::~CAdminWindow()
{
    // An export or usage write under way ends before the stores may go.
    delete m_pExportRunner;
    m_pExportRunner = nullptr;
    delete m_pUsageRunner;
    m_pUsageRunner = nullptr;
    // Panels first: their completions must stop before anything else of the window goes.
    for (KDS::IitsmDockableWidget* panel : m_listPanels)
        delete panel;
    m_listPanels.clear();
}

// The screenshot uses this size whatever the screen, whereas defaultSize() fits the window to the
// screen.
QSize CAdminWindow::fullSize()
{
    return kDefaultSize;
}

QSize CAdminWindow::defaultSize() const
{
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return kDefaultSize;
    const QSize room = shown->availableGeometry().size() - QSize(kScreenMargin, kScreenMargin);
    // An available area of 1366x768 leaves room for 1318x720, so the window becomes 1280x720. The
    // lower bound keeps a tiny or odd screen from giving a useless or negative size.
    return kDefaultSize.boundedTo(room).expandedTo(QSize(320, 240));
}

// Called before the window is first shown, and not for a screenshot, so a saved layout does not
// alter the picture.
void CAdminWindow::restoreLayout()
{
    QSettings settings;
    const QByteArray geometry = settings.value(QLatin1String(kGeometryKey)).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    // A state that is empty or was saved under another version is refused by Qt, and the docks
    // then stay as the constructor placed them.
    restoreState(settings.value(QLatin1String(kStateKey)).toByteArray(), kLayoutVersion);
}

// The counterpart of restoreLayout(): both must use the same keys and the same layout version.
void CAdminWindow::closeEvent(QCloseEvent* event)
{
    QSettings settings;
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    settings.setValue(QLatin1String(kStateKey), saveState(kLayoutVersion));
    QMainWindow::closeEvent(event);
}

void CAdminWindow::showDatabase(const QString& clientName)
{
    for (const auto& db : m_listDatabases) {
        if (db.first != clientName)
            continue;
        // A location that opened holds no password; redacted all the same, since the bar is seen by all.
        const QString where = CDbLocation::redacted(db.second);
        m_strDatabaseText = clientName.isEmpty() ? QStringLiteral("服务中心数据库: %1").arg(where)
                                                 : QStringLiteral("服务客户端 %1 的数据库: %2").arg(clientName, where);
        statusBar()->showMessage(m_strDatabaseText);
        // The new text may no longer fit beside the connection state, so the room is divided anew.
        fitConnectionState();
        return;
    }
    // An unknown name leaves no text, so that the previous client's database is not shown for it.
    m_strDatabaseText.clear();
    statusBar()->clearMessage();
}

void CAdminWindow::dock(KDS::IitsmDockableWidget* panel, const QString& title)
{
    QDockWidget* dock = new QDockWidget(title, this);
    // saveState() and restoreState() recognise a dock by its object name, so a changed name loses
    // the saved place.
    dock->setObjectName(panel->dockName());
    // The closable feature is left out: a panel can be moved or floated, but not closed.
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // A panel's top bar is 900 px wide at least: in a narrower window (an 800 px screen) the panel
    // scrolls sideways instead of pushing the window past the screen.
    QScrollArea* scroll = new QScrollArea(dock);
    scroll->setObjectName(panel->dockName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The panel grows with its dock, and scroll bars appear only below its minimum size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(panel);
    dock->setWidget(scroll);
    addDockWidget(Qt::LeftDockWidgetArea, dock, Qt::Vertical);
    m_listPanels.append(panel);
}

QString CAdminWindow::currentClient() const
{
    return m_pClientSelector->currentData().toString();
}

// Serves both the selector and the start-up, where the call with an empty name gives the panels
// their first client. The stores must be installed by then.
void CAdminWindow::switchClient(const QString& clientName)
{
    const int index = m_pClientSelector->findData(clientName);
    if (index >= 0)
        m_pClientSelector->setCurrentIndex(index);
    showDatabase(clientName);
    for (KDS::IitsmDockableWidget* panel : m_listPanels)
        panel->switchSystem(0, clientName);
    m_pAuditDock->setClient(clientName);
    m_pUsageDock->setClient(clientName);
}

void CAdminWindow::reportConnectionLost(const QString& database, const QString& why)
{
    // Logs only the first report of a loss; repeated ones just replace the reason. The test must
    // therefore come before the map is changed.
    if (!m_mapLost.contains(database))
        CStoreLog::warn(QStringLiteral("与数据库 %1 的连接已断开, 正在重新连接: %2").arg(database, why));
    m_mapLost[database] = why;
    showConnectionState(QString());
}

void CAdminWindow::reportConnectionRestored(const QString& database)
{
    // remove() returns 0 for a database that was not reported lost, and then nothing is logged.
    if (m_mapLost.remove(database) > 0)
        CStoreLog::info(QStringLiteral("已重新连接数据库 %1").arg(database));
    // While another database is still lost, that loss is shown instead of this recovery.
    showConnectionState(database);
}

void CAdminWindow::refreshNetworkList()
{
    // What the refresh button delivers (event 5 from widget id 0).
    if (m_pNetworkPanel)
        static_cast<UW::CEventDeliverer*>(m_pNetworkPanel)->handleEvent(UW::EVT_BUTTON_CLICKED, 0, 0, QString(), nullptr);
}

QString CAdminWindow::networkRefreshedText() const
{
    return m_pNetworkRefreshed->text();
}

// The full text with its reasons, even when the bar shows a shortened one.
QString CAdminWindow::connectionState() const
{
    return m_strConnectionState;
}

void CAdminWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    fitConnectionState();
}

// Builds three forms of the state: the full text with reasons, a short one without them for a
// narrow bar, and a tooltip that adds the driver's own words. Any lost database takes precedence
// over the restored one.
void CAdminWindow::showConnectionState(const QString& restored)
{
    QStringList lost, shortLost, detail;
    for (auto it = m_mapLost.cbegin(); it != m_mapLost.cend(); ++it) {
        QString why, words;
        CDriverFailureText::split(it.value(), &why, &words);
        lost << QStringLiteral("与数据库 %1 的连接已断开, 正在重新连接 (%2)").arg(it.key(), why);
        shortLost << QStringLiteral("与数据库 %1 的连接已断开, 正在重新连接").arg(it.key());
        detail << (words.isEmpty() ? lost.last() : lost.last() + QLatin1Char('\n') + words);
    }
    // An earlier recovery's countdown must not clear the state set here. It is started again only
    // for a new recovery, which thus gets its full time.
    m_pClearRestored->stop();
    if (!lost.isEmpty()) {
        m_strConnectionState = lost.join(QStringLiteral("; "));
        m_strShortState = shortLost.join(QStringLiteral("; "));
    } else if (!restored.isEmpty()) {
        m_strConnectionState = m_strShortState = QStringLiteral("已重新连接数据库 %1").arg(restored);
        m_pClearRestored->start();
    }
    // Empty when nothing is lost, which leaves fitConnectionState() free to put a shortened text
    // there in full.
    m_pConnectionState->setToolTip(detail.join(QLatin1Char('\n')));
    m_pConnectionState->setStyleSheet(lost.isEmpty() ? QString() : QStringLiteral("color: #c0392b;"));
    fitConnectionState();
}

void CAdminWindow::fitConnectionState()
{
    // The constructor calls showDatabase() before it creates this label.
    if (!m_pConnectionState)
        return;
    // Both texts share the bar: the state's reason goes first (it is in the tooltip); if that is
    // not enough, each gets at least half and loses the middle of its text.
    const QFontMetrics metrics(m_pConnectionState->font());
    const QFontMetrics barMetrics(statusBar()->font());
    // The lower bound keeps a width to divide even while the bar is very narrow.
    const int total = qMax(160, statusBar()->width() - kStatusBarChrome);
    const int databaseWidth = barMetrics.horizontalAdvance(m_strDatabaseText);
    QString shown = m_strConnectionState;
    QString database = m_strDatabaseText;
    if (!shown.isEmpty() && databaseWidth + metrics.horizontalAdvance(shown) > total) {
        shown = m_strShortState;
        const int shortWidth = metrics.horizontalAdvance(shown);
        if (databaseWidth + shortWidth > total) {
            // The state gets what the database text leaves over, but at least half, and no more
            // than it needs. With a total of 1000, a database text of 700 and a state of 500, each
            // gets 500; with 300 and 900, the state gets 700 and the database text stays whole.
            const int stateRoom = qMin(shortWidth, qMax(total - databaseWidth, total / 2));
            shown = metrics.elidedText(shown, Qt::ElideMiddle, stateRoom);
            database = barMetrics.elidedText(database, Qt::ElideMiddle, total - stateRoom);
        }
    }
    // Resizing calls this often, so an unchanged message is not set again.
    if (statusBar()->currentMessage() != database)
        statusBar()->showMessage(database);
    m_pConnectionState->setText(shown);
    // A lost connection already has its details in the tooltip, so this serves a recovery text
    // that had to be cut.
    if (m_pConnectionState->toolTip().isEmpty() && shown != m_strConnectionState)
        m_pConnectionState->setToolTip(m_strConnectionState);
}

// Needs the panels docked already. The same two actions serve the menu bar and the tables' context
// menus, so both places do the same.
void CAdminWindow::createMenus()
{
    m_pExportRunner = new CStoreJobRunner(this);
    m_pUsageRunner = new CStoreJobRunner(this);
    QMenu* menu = menuBar()->addMenu(QStringLiteral("白名单"));
    menu->setObjectName(QStringLiteral("whitelistMenu"));
    const QString filters = QStringLiteral("CSV 文件 (*.csv);;JSON 文件 (*.json)");
    // The dialog only asks for the path; exportWhitelists() does the work and can be called
    // without it. A cancelled dialog returns an empty path.
    QAction* exportAction = menu->addAction(QStringLiteral("导出白名单…"), this, [this, filters] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出白名单"), QStringLiteral("白名单.csv"), filters);
        if (!path.isEmpty())
            exportWhitelists(path);
    });
    exportAction->setObjectName(QStringLiteral("exportWhitelists"));
    QAction* importAction = menu->addAction(QStringLiteral("导入白名单…"), this, [this, filters] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("导入白名单"), QString(), filters);
        if (!path.isEmpty())
            importWhitelists(path);
    });
    importAction->setObjectName(QStringLiteral("importWhitelists"));
    // The whitelists' own tables offer them in their context menus too.
    for (KDS::IitsmDockableWidget* panel : m_listPanels) {
        if (UW::CStandardTable* table = panel->findChild<UW::CStandardTable*>()) {
            UW::CTableActions::of(table->view())->addMenuAction(exportAction);
            UW::CTableActions::of(table->view())->addMenuAction(importAction);
        }
    }
}

// Exports the store of the client selected now. The job holds its own reference to that store, so
// switching clients meanwhile does not change what is exported.
void CAdminWindow::exportWhitelists(const QString& path)
{
    const boost::shared_ptr<CSqlStore> store = m_mapStores.value(currentClient());
    if (!store)
        return;
    CStoreJobRunner* runner = m_pExportRunner;
    runner->run([this, store, path, runner] {
        CWhitelistFile file;
        utils::RKError err = CWhitelistImport(*store).exportTo(file);
        QString text;
        // After a failed read the file is not written at all. When writing fails, text already
        // holds the reason from write(), so only a failed read has to set it below.
        const bool ok = err.isSuccess() && file.write(path, &text);
        if (ok)
            text = QStringLiteral("已导出 %1 条白名单记录到 %2").arg(file.entries.size()).arg(path);
        else if (!err.isSuccess())
            text = QString::fromStdString(err.errorMsg());
        // The window's widgets are touched only in this posted part, not in the job itself.
        runner->post([this, ok, text] {
            statusBar()->showMessage(text, 10000);
            // Emitted before the failure box opens, so that listeners need not wait for the user
            // to answer it.
            emit sigExported(ok, text);
            if (!ok)
                UW::CMessageBox::information(nullptr, this, QStringLiteral("导出失败"), text, QMessageBox::Ok);
        });
    });
}

// Returns null when there is no store or the file cannot be read. Otherwise the dialog is already
// open and deletes itself on closing, so a caller must not keep the pointer beyond that.
CWhitelistImportDialog* CAdminWindow::importWhitelists(const QString& path)
{
    const boost::shared_ptr<CSqlStore> store = m_mapStores.value(currentClient());
    if (!store)
        return nullptr;
    CWhitelistFile file;
    QString error;
    if (!file.read(path, &error)) {
        UW::CMessageBox::information(nullptr, this, QStringLiteral("导入失败"), error, QMessageBox::Ok);
        return nullptr;
    }
    CWhitelistImportDialog* dialog = new CWhitelistImportDialog(store, file, path, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &CWhitelistImportDialog::sigApplied, this, &CAdminWindow::reloadPanels);
    // open() returns at once, unlike exec(), which is why the dialog lives on the heap and cleans
    // up after itself.
    dialog->open();
    return dialog;
}

// Switching to the client already selected makes the panels load again. The trail dock is left out
// because it follows the stores by itself.
void CAdminWindow::reloadPanels()
{
    const QString client = currentClient();
    for (KDS::IitsmDockableWidget* panel : m_listPanels)
        panel->switchSystem(0, client);
    m_pUsageDock->refreshSoon();
}

// Takes, for each key, the number of intervals and the last time seen, and records them in the
// store of the client selected at the time of the call. An empty map starts no job.
void CAdminWindow::recordUsage(const QMap<QString, QPair<qint64, QString>>& sightings)
{
    const boost::shared_ptr<CSqlStore> store = m_mapStores.value(currentClient());
    if (!store || sightings.isEmpty())
        return;
    std::map<std::string, CNetworkUsageRecorder::Sighting> batch;
    for (auto it = sightings.cbegin(); it != sightings.cend(); ++it)
        batch[it.key().toStdString()] = {it.value().first, it.value().second.toStdString()};
    // Copied to a local so that the job can capture the runner itself and post through it.
    CStoreJobRunner* runner = m_pUsageRunner;
    runner->run([this, store, batch, runner] {
        const utils::RKError err = CNetworkUsageRecorder(*store).record(batch);
        const QString text = QString::fromStdString(err.errorMsg());
        if (!err.isSuccess())
            CStoreLog::warn(QStringLiteral("网络连接使用情况无法记录: %1").arg(text));
        // Runs after a failure too: the dock is refreshed either way, and the signal carries the
        // outcome.
        runner->post([this, err, text] {
            m_pUsageDock->refreshSoon();
            emit sigUsageRecorded(err.isSuccess(), text);
        });
    });
}
