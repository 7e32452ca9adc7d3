// Panels and their dialogs created and destroyed many times against the real SQLite store, with
// queries, operations and pushes in flight when they go, with a box open, and through deleteLater.
// The faults this catches show as crashes and leaks under the sanitizer builds.
#include "CDemoClientProcess.h"
#include "CLoopbackListeners.h"
#include "CModalDriver.h"
#include "store/CDatabaseStore.h"
#include "CTableDriver.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"

#include "kit/CLineEdit.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CStandardTable.h"
#include "kit/KitEvents.h"
#include "monitor/CRunDetailDialog.h"
#include "module/CStrengthenTradeListPanel.h"
#include "network/CNetworkConnectWhiteListPanel.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"
#include "utils/LuaModuleCtrl.h"
#include "utils/ProcessID.h"

#include <QApplication>
#include <QPointer>
#include <QtTest>
#include <thread>

namespace {

const std::set<int> kAllRights = {10672, 10674, 10676, 12531, 12532, 12533, 12534, 12536, 12538};
const int kCycles = 24;

KDS::CItsmClientCenter* centre() { return utils::CSingletonT<KDS::CItsmClientCenter>::instance(); }

template <class T>
T* byId(QWidget* root, int id)
{
    for (T* w : root->findChildren<T*>())
        if (w->id() == id && w->window() == root->window())
            return w;
    return nullptr;
}

enum EKind { Network, Module };

// The ids the two panels give their add button, row buttons and the buttons column.
struct PanelIds
{
    int add, rowDelete, rowEdit, column;
};
const PanelIds kIds[] = {{1, 8, 9, 2}, {1, 80, 81, 2}};

QWidget* createPanel(EKind kind)
{
    QWidget* panel = kind == Network ? static_cast<QWidget*>(new KDS::CNetworkConnectWhiteListPanel())
                                     : static_cast<QWidget*>(new KDS::CStrengthenTradeListPanel());
    panel->resize(1000, 500);
    panel->show();
    return panel;
}

void switchSystem(QWidget* panel, EKind kind)
{
    if (kind == Network)
        static_cast<KDS::CNetworkConnectWhiteListPanel*>(panel)->switchSystem(0, QString());
    else
        static_cast<KDS::CStrengthenTradeListPanel*>(panel)->switchSystem(0, QString());
}

UW::CStandardTable* table(QWidget* panel) { return panel->findChild<UW::CStandardTable*>(); }

// Destroys the panel now, or through the event loop; either way it is gone on return.
void destroy(QWidget* panel, bool later)
{
    QPointer<QWidget> guard(panel);
    if (later)
        panel->deleteLater();
    else
        delete panel;
    QTRY_VERIFY(guard.isNull());
}

// A few passes of the GUI thread's event loop, so a destruction falls between completions.
void spin(int passes)
{
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
}

// Both panels, each destroyed at once and by deleteLater.
void panelsAndWaysToDestroy()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("later");
    QTest::newRow("network, delete") << int(Network) << false;
    QTest::newRow("network, deleteLater") << int(Network) << true;
    QTest::newRow("module, delete") << int(Module) << false;
    QTest::newRow("module, deleteLater") << int(Module) << true;
}

} // namespace

class TestLifetimeStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CTestEnvironment::initProcess();
        QVERIFY(m_db.isValid());
    }

    void init()
    {
        m_env.reset(new CTestEnvironment());
        m_env->setRights(kAllRights);
        m_store.reset(new CDatabaseStore(m_db.path()));
        m_store->setSignedInUser("admin");
        centre()->installStore(std::string(), m_store);
        m_driver.reset(new CModalDriver());
    }

    void cleanup()
    {
        m_driver.reset();
        m_env.reset(); // settles what is still in flight
        m_store.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void destroyedWithLoadsAndPushesInFlight_data() { panelsAndWaysToDestroy(); }

    void destroyedWithLoadsAndPushesInFlight()
    {
        QFETCH(int, kind);
        QFETCH(bool, later);
        for (int i = 0; i < kCycles; ++i) {
            QWidget* panel = createPanel(EKind(kind));
            switchSystem(panel, EKind(kind));
            // Pushes arrive from the service's side, on a thread of their own.
            std::thread push([] { centre()->notifyFrameWorkStationChanged(); });
            spin(i % 6);
            push.join();
            destroy(panel, later);
            CTestEnvironment::settle();
        }
    }

    void destroyedWithAnOperationInFlight_data() { panelsAndWaysToDestroy(); }

    void destroyedWithAnOperationInFlight()
    {
        QFETCH(int, kind);
        QFETCH(bool, later);
        const PanelIds ids = kIds[kind];
        for (int i = 0; i < kCycles; ++i) {
            QWidget* panel = createPanel(EKind(kind));
            switchSystem(panel, EKind(kind));
            CTestEnvironment::settle();
            QVERIFY(table(panel)->rowCount() > 0);
            if (i % 2 == 0) {
                // An entry typed in and saved: the add is sent as the dialog closes.
                m_driver->onModal([kind, i](QWidget* dialog) {
                    const QString name = QStringLiteral("stress %1").arg(i);
                    byId<UW::CLineEdit>(dialog, 2)->setText(name);
                    byId<UW::CLineEdit>(dialog, 3)->setText(kind == Network ? QStringLiteral("127.0.0.1")
                                                                            : QStringLiteral("0123456789abcdef0123456789abcdef"));
                    if (kind == Network)
                        byId<UW::CLineEdit>(dialog, 4)->setText(QString::number(1000 + i));
                    byId<UW::CSmallNormalButton>(dialog, 0)->click();
                });
                QTest::mouseClick(byId<UW::CSmallNormalButton>(panel, ids.add), Qt::LeftButton);
            } else {
                // A delete confirmed: sent as the box closes.
                m_driver->answerBox(QMessageBox::Yes);
                QVERIFY(CTableDriver::clickRowButton(table(panel), table(panel)->rowCount() - 1, ids.column, ids.rowDelete));
            }
            QCOMPARE(m_driver->pendingActions(), 0);
            destroy(panel, later);
            CTestEnvironment::settle();
        }
    }

    void destroyedWithABoxOpen_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("later");
        QTest::addColumn<bool>("entryDialog");
        // A row button's box runs inside the table view's own click handler, which Qt does not let
        // a plain delete of the view survive: a host closes the panel with deleteLater there.
        QTest::newRow("network, confirm box, deleteLater") << int(Network) << true << false;
        QTest::newRow("network, entry dialog, delete") << int(Network) << false << true;
        QTest::newRow("network, entry dialog, deleteLater") << int(Network) << true << true;
        QTest::newRow("module, confirm box, deleteLater") << int(Module) << true << false;
        QTest::newRow("module, entry dialog, delete") << int(Module) << false << true;
        QTest::newRow("module, entry dialog, deleteLater") << int(Module) << true << true;
    }

    void destroyedWithABoxOpen()
    {
        QFETCH(int, kind);
        QFETCH(bool, later);
        QFETCH(bool, entryDialog);
        const PanelIds ids = kIds[kind];
        for (int i = 0; i < kCycles / 2; ++i) {
            QPointer<QWidget> panel = createPanel(EKind(kind));
            switchSystem(panel, EKind(kind));
            CTestEnvironment::settle();
            // The panel goes while its box runs a nested event loop; a push is on its way too.
            m_driver->onModal([&panel, later](QWidget* box) {
                centre()->notifyFrameWorkStationChanged();
                if (later) {
                    panel->deleteLater();
                    box->close();
                } else {
                    delete panel.data();
                }
            });
            if (entryDialog)
                QTest::mouseClick(byId<UW::CSmallNormalButton>(panel, ids.add), Qt::LeftButton);
            else
                QVERIFY(CTableDriver::clickRowButton(table(panel), 0, ids.column, ids.rowDelete));
            QTRY_VERIFY(panel.isNull());
            CTestEnvironment::settle();
        }
    }

    void destroyedWithARowDialogOpen_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("stopInFlight");
        // Run detail: a push reloads it while it shows; or a force stop is confirmed in its own
        // box, so it is in flight as panel and dialog go.
        QTest::newRow("run detail, push") << 82 << false;
        QTest::newRow("run detail, force stop") << 82 << true;
        // Trade query: its three queries are sent as it opens.
        QTest::newRow("trade query") << 83 << false;
    }

    void destroyedWithARowDialogOpen()
    {
        QFETCH(int, button);
        QFETCH(bool, stopInFlight);
        int stops = 0;
        for (int i = 0; i < kCycles / 2; ++i) {
            QPointer<QWidget> panel = createPanel(Module);
            switchSystem(panel, Module);
            CTestEnvironment::settle();
            const int row = i % table(panel)->rowCount();
            // The row's dialog runs inside the table view's click handler: the panel goes later,
            // once the dialog's own boxes are done (a deferred delete issued in the dialog's loop
            // is carried out there as soon as a nested box returns to it).
            m_driver->onModal([&panel, &stops, stopInFlight, this](QWidget* dialog) {
                centre()->notifyFrameWorkStationChanged();
                auto* runDetail = qobject_cast<KDS::CRunDetailDialog*>(dialog);
                UW::CStandardSimpleTable* runs = runDetail ? runDetail->findChild<UW::CStandardSimpleTable*>() : nullptr;
                if (stopInFlight && runs && runs->rowCount() > 0) {
                    // Clicked from the dialog's own event loop, so the driver answers its box.
                    m_driver->answerBox(QMessageBox::Yes);
                    ++stops;
                    QTimer::singleShot(0, runDetail, [runDetail, &panel]() {
                        runDetail->handleEvent(UW::EVT_TABLE_BUTTON_CLICKED, 1, 1, QStringLiteral("0"), nullptr);
                        panel->deleteLater();
                        runDetail->close();
                    });
                } else {
                    panel->deleteLater();
                    dialog->close();
                }
            });
            QVERIFY(CTableDriver::clickRowButton(table(panel), row, 2, button));
            QTRY_VERIFY(panel.isNull());
            CTestEnvironment::settle();
        }
        QVERIFY(!stopInFlight || stops > 0);
    }

    void destroyedWithASafetyCheckRunning()
    {
        utils::CSingletonT<luawrapper::LuaModuleCtrl>::instance()->setEnabledModules(
            luawrapper::LuaModuleCtrl::defaultModules());
        CLoopbackListeners listeners;
        const quint16 port = listeners.add(false);
        QVERIFY(port);
        CDemoClientProcess client;
        QVERIFY2(client.start(CDemoClientProcess::demoPath(), {QStringLiteral("127.0.0.1:%1").arg(port)}),
                 qPrintable(client.error()));
        QTRY_VERIFY_WITH_TIMEOUT(utils::getProcessID("VomuClient.exe") == long(client.pid()), 60000);
        for (int i = 0; i < kCycles; ++i) {
            QPointer<QWidget> panel = createPanel(Module);
            switchSystem(panel, Module);
            CTestEnvironment::settle();
            // Started from the row button: its thread queries the whitelist, then the monitor runs.
            QVERIFY(CTableDriver::clickRowButton(table(panel), i % table(panel)->rowCount(), 2, 84));
            spin(i % 6);
            if (i % 3 == 0)
                QTest::qWait(50);
            std::thread push([] { centre()->notifyFrameWorkStationChanged(); });
            push.join();
            destroy(panel, i % 2);
            CTestEnvironment::settle();
        }
        QCOMPARE(m_driver->unexpectedCount(), 0);
    }

private:
    CTestDatabase m_db{false, CTestDatabase::Sqlite};
    std::unique_ptr<CTestEnvironment> m_env;
    boost::shared_ptr<CDatabaseStore> m_store;
    std::unique_ptr<CModalDriver> m_driver;
};

QTEST_MAIN(TestLifetimeStress)
#include "tst_lifetime_stress.moc"
