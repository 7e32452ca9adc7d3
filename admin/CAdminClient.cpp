#include "CAdminClient.h"

#include "CUsageDock.h"
#include "utils/IPAndFileChecker.h"

#include "CAdminWindow.h"
#include "CChangeFollower.h"
#include "CPaintReporter.h"
#include "CAuditTrailDock.h"
#include "store/CDbLocation.h"
#include "store/CDatabaseStore.h"
#include "store/CStoreRoles.h"
#include "store/CStoreSchema.h"
#include "store/demo/CDemoData.h"

#include "store/CDriverFailureText.h"

#include "kit/CLoadingMaskWidget.h"
#include "kit/CMessageBox.h"
#include "kit/CStandardTable.h"
#include "kit/IitsmDockableWidget.h"
#include "service/CItsmClientCenter.h"
#include "service/CUserManager.h"
#include "utils/CSingletonT.h"
#include "utils/LuaModuleCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cstdio>

namespace {
KDS::CItsmClientCenter* centre() { return utils::CSingletonT<KDS::CItsmClientCenter>::instance(); }
const int kLoadTimeoutMs = 20000;
} // namespace

CAdminClient::CAdminClient(const CAdminOptions& options) : m_options(options)
{
    const QString platform = QGuiApplication::platformName();
    m_bErrorBoxes = options.screenshotFile().isEmpty() && platform != QLatin1String("offscreen") &&
                    platform != QLatin1String("minimal");
}

bool CAdminClient::installQtTranslations()
{
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    QTranslator* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete loaded;
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
    return true;
}

CAdminClient::~CAdminClient()
{
    shutDown();
}

void CAdminClient::warn(const QString& text) const
{
    std::fprintf(stderr, "itsm-admin: %s\n", text.toUtf8().constData());
    if (m_bErrorBoxes)
        showBox(QMessageBox::Warning, text);
}

void CAdminClient::report(const QString& text) const
{
    std::fprintf(stderr, "itsm-admin: %s\n", text.toUtf8().constData());
    if (m_bErrorBoxes)
        showBox(QMessageBox::Critical, text);
}

void CAdminClient::showBox(QMessageBox::Icon icon, const QString& text) const
{
    // The driver's own words go under the Chinese text, as the box's detail.
    QString main, detail;
    CDriverFailureText::split(text, &main, &detail);
    UW::CMessageBox box(icon, QStringLiteral("ITSM 管理客户端"), main, QMessageBox::Ok, nullptr);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

bool CAdminClient::start()
{
    QString error;
    QList<QPair<QString, QString>> databases = m_options.clients();
    databases.prepend({QString(), m_options.dbPath()});
    for (const auto& db : databases) {
        if (!CStoreSchema::prepare(db.second, CStoreSchema::CreateIfNew, &error, &CDemoData::fill)) {
            report(error);
            return false;
        }
    }

    // A database that can be read but not written still serves, with a warning.
    for (const auto& db : databases) {
        const QString refusal = CStoreSchema::writeRefusal(db.second);
        if (!refusal.isEmpty())
            warn(QStringLiteral("%1: %2").arg(db.second, refusal));
    }

    // On a server, the signed-in user is the one the server knows the login as.
    QString signIn;
    if (!CStoreRoles::signInName(m_options.dbPath(), m_options.userName(), m_options.userGiven(), &signIn, &error)) {
        report(error);
        return false;
    }
    m_pCentreStore.reset(new CDatabaseStore(m_options.dbPath()));
    const std::string userName = signIn.toStdString();
    boost::shared_ptr<rkservice::CUserInfo> user(new rkservice::CUserInfo());
    std::set<int> rights;
    if (!m_pCentreStore->findUser(userName, *user, rights, &error)) {
        report(error);
        return false;
    }
    if (!m_options.modulesFile().isEmpty() &&
        !utils::CSingletonT<luawrapper::LuaModuleCtrl>::instance()->loadFile(m_options.modulesFile(), &error)) {
        report(error);
        return false;
    }
    KDS::CUserManager* users = utils::CSingletonT<KDS::CUserManager>::instance();
    users->setUserInfo(user);
    users->setRights(rights);

    m_pCentreStore->setSignedInUser(userName);
    centre()->installStore(std::string(), m_pCentreStore);
    for (const auto& client : m_options.clients()) {
        boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(client.second));
        store->setSignedInUser(userName);
        store->setServesCentre(false);
        centre()->installStore(client.first.toStdString(), store);
        m_vecClientStores.push_back(store);
    }

    const QString userText = QStringLiteral("登录用户: %1 (%2)")
                                 .arg(QString::fromStdString(user->m_strUserName), QString::fromStdString(user->m_strRealName));
    m_pWindow.reset(new CAdminWindow(databases, userText));
    if (m_options.reportPaints()) {
        CPaintReporter* reporter = new CPaintReporter(m_pWindow.get());
        for (KDS::IitsmDockableWidget* panel : m_pWindow->panels())
            reporter->watch(panel);
    }

    QMap<QString, boost::shared_ptr<CSqlStore>> stores{{QString(), m_pCentreStore}};
    for (size_t i = 0; i < m_vecClientStores.size(); ++i)
        stores.insert(m_options.clients().at(int(i)).first, m_vecClientStores[i]);
    m_pWindow->setStores(stores);
    m_pFollower.reset(new CChangeFollower(databases, m_pWindow.get()));
    m_pFollower->start();

    // The trail dock loads again after every operation of this client's stores.
    m_pWindow->auditDock()->follow(m_pCentreStore);
    for (const auto& store : m_vecClientStores)
        m_pWindow->auditDock()->follow(store);

    // The safety checks hand over what they saw of allowed connections; the window records it.
    CAdminWindow* window = m_pWindow.get();
    utils::IPAndFileChecker::setUsageSink([window](const std::map<std::string, utils::IPAndFileChecker::Usage>& usage) {
        QMap<QString, QPair<qint64, QString>> sightings;
        for (const auto& u : usage)
            sightings.insert(QString::fromStdString(u.first), {u.second.intervals, QString::fromStdString(u.second.lastSeen)});
        QMetaObject::invokeMethod(window, [window, sightings] { window->recordUsage(sightings); }, Qt::QueuedConnection);
    });
    QObject::connect(centre(), &KDS::CItsmClientCenter::sigPushFrameWorkStation, m_pWindow->usageDock(), &CUsageDock::refreshSoon);

    m_pWindow->switchClient(QString());
    return true;
}

int CAdminClient::run()
{
    if (!start())
        return 1;
    if (!m_options.screenshotFile().isEmpty())
        return takeScreenshot();
    m_pWindow->restoreLayout();
    m_pWindow->show();
    return QApplication::exec();
}

void CAdminClient::closeUnexpectedModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    QMessageBox* box = qobject_cast<QMessageBox*>(modal);
    m_listPanelMessages << (box ? box->windowTitle() + QStringLiteral(": ") + box->text() : modal->windowTitle());
    if (QDialog* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

bool CAdminClient::waitUntilLoaded(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    int quietRounds = 0;
    // Wakes the wait below however quiet the event loop is, so the time limit holds.
    QTimer wake;
    wake.start(50);
    const auto loading = [this] {
        for (UW::CLoadingMaskWidget* mask : m_pWindow->findChildren<UW::CLoadingMaskWidget*>())
            if (!mask->isHidden())
                return true;
        return false;
    };
    while (clock.elapsed() < timeoutMs) {
        // While a panel loads, its completion is shown as soon as it comes, as it would be on a
        // display: waiting for the idle centre first held the first list's fill back until the
        // second list was read (100-110 ms of the start-up at 100 000 + 100 000, 2 cores).
        if (loading()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            quietRounds = 0;
            continue;
        }
        centre()->waitIdle();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Hidden masks and an idle centre for a few rounds: no follow-up request is on its way.
        quietRounds = loading() ? 0 : quietRounds + 1;
        if (quietRounds >= 3)
            return true;
        QThread::msleep(5);
    }
    return false;
}

int CAdminClient::takeScreenshot()
{
    // A panel that reports an error opens a modal box, which nobody would close here.
    QTimer modalGuard;
    QObject::connect(&modalGuard, &QTimer::timeout, [this] { closeUnexpectedModal(); });
    modalGuard.start(100);

    m_pWindow->resize(CAdminWindow::fullSize());
    m_pWindow->show();
    if (!waitUntilLoaded(kLoadTimeoutMs)) {
        report(QStringLiteral("the panels did not finish loading within %1 s").arg(kLoadTimeoutMs / 1000));
        return 1;
    }
    const QImage image = m_pWindow->grab().toImage();
    if (!image.save(m_options.screenshotFile(), "PNG")) {
        report(QStringLiteral("cannot write the screenshot %1").arg(m_options.screenshotFile()));
        return 1;
    }
    QStringList parts;
    for (KDS::IitsmDockableWidget* panel : m_pWindow->panels()) {
        UW::CStandardTable* table = panel->findChild<UW::CStandardTable*>();
        parts << QStringLiteral("%1 %2 rows").arg(panel->dockName()).arg(table ? table->rowCount() : 0);
    }
    std::printf("itsm-admin: screenshot %s (%dx%d): %s\n", m_options.screenshotFile().toUtf8().constData(),
                image.width(), image.height(), parts.join(QStringLiteral(", ")).toUtf8().constData());
    std::fflush(stdout);
    for (const QString& message : m_listPanelMessages)
        report(QStringLiteral("a panel reported \"%1\"").arg(message));
    return m_listPanelMessages.isEmpty() ? 0 : 1;
}

void CAdminClient::shutDown()
{
    // Panels die first (their guards drop late completions), then the stores, once idle. No
    // check hands its usage to the window once it is gone.
    utils::IPAndFileChecker::setUsageSink({});
    m_pFollower.reset();
    m_pWindow.reset();
    centre()->removeAllStores();
    m_vecClientStores.clear();
    m_pCentreStore.reset();
}
