// Export and import from the admin client's window against the real store.
#include "CAdminWindow.h"
#include "CWhitelistImportDialog.h"
#include "store/CDatabaseStore.h"
#include "store/CWhitelistImport.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CStandardTable.h"
#include "network/CNetworkConnectWhiteListPanel.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace rkservice;

namespace {

// Sends one network entry to the store as a request of its own. The result is returned unchecked,
// so the caller decides whether it has to succeed.
utils::RKError operate(CDatabaseStore& store, int op, const IDataPtr& rec)
{
    COperateDataReq req;
    req.m_nDataType = DATA_TYPE_NETWORK_WHITE;
    req.m_nOperateType = op;
    req.m_vecDatas = {rec};
    return store.operate(req);
}

// Reads the entries from the store again on each call, so the result shows what is stored and not
// what a window holds. An empty pointer means that no record has this key, or that the record
// found is of another type.
boost::shared_ptr<CNetworkConnectWhite> storedNet(CDatabaseStore& store, const std::string& name)
{
    CItsmQueryDataReq req;
    req.m_nDataType = DATA_TYPE_NETWORK_WHITE;
    std::vector<IDataPtr> recs;
    store.query(req, recs);
    for (const IDataPtr& r : recs)
        if (r->getKey() == name)
            return boost::dynamic_pointer_cast<CNetworkConnectWhite>(r);
    return {};
}

// Turns the table into one string per row, which lets a test compare the whole diff at once.
// flush() has to come before the rows are counted. Cells are joined with "|", so an empty last
// column leaves a bar at the end: "修改|网络连接|gw|端口: 443 -> 8443|" is five cells.
QStringList rows(UW::CStandardTable* table)
{
    QStringList out;
    table->flush();
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < CWhitelistImportDialog::COLUMN_COUNT; ++c)
            cells << table->itemText(r, c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Finds a button of the dialog by its object name. A name that matches nothing gives null, and the
// tests use the pointer without a check.
QPushButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

QString summary(QWidget* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("importSummary"))->text();
}

} // namespace

// Drives the import dialog through the window and compares what it shows with what the store
// holds. QtTest calls init() and cleanup() around each test, so each starts with a new database
// that holds the single entry "gw". importWhitelists() returns the dialog while its dry run is
// still going; sigFinished then comes once for each dry run or apply, and the tests count these
// signals to know which step has ended.
class TestAdminImport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_settingsDir;
    CTestDatabase* m_pDb = nullptr;
    boost::shared_ptr<CDatabaseStore> m_pStore;
    CAdminWindow* m_pWindow = nullptr;

private slots:
    void initTestCase()
    {
        CTestEnvironment::initProcess();
        // Set before the first window exists, so that no test reads or writes the settings of the
        // user who runs it. The folder is a member and lasts until the test object goes.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    }

    void init()
    {
        m_pDb = new CTestDatabase();
        m_pStore.reset(new CDatabaseStore(m_pDb->path()));
        m_pStore->setSignedInUser("admin");
        // The one entry the tests build on: the first edits its port, the refusal test its remark.
        QVERIFY(operate(*m_pStore, OPERATE_ADD, testrec::network("gw", "10.0.0.1", "443")).isSuccess());
        // The empty string is the client name here, and the same empty name is used for
        // setStores() and switchClient() below. The store has to be installed before
        // switchClient() makes the panels load.
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), m_pStore);
        m_pWindow = new CAdminWindow({{QString(), m_pDb->path()}}, QStringLiteral("admin"));
        m_pWindow->setStores({{QString(), m_pStore}});
        m_pWindow->show();
        m_pWindow->switchClient(QString());
        CTestEnvironment::settle();
    }

    void cleanup()
    {
        // Taken down in reverse order: the window first, then the centre's and the fixture's hold
        // on the store, and the database last.
        delete m_pWindow;
        m_pWindow = nullptr;
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->removeAllStores();
        m_pStore.reset();
        delete m_pDb;
        m_pDb = nullptr;
        // Objects given to deleteLater() wait for an event loop that does not run here. Without
        // this call a closed dialog could still count as a top-level widget in the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void exportEditSeeTheDiffApply()
    {
        const QString path = m_pDb->dir() + "/w.csv";
        QSignalSpy exported(m_pWindow, &CAdminWindow::sigExported);
        m_pWindow->exportWhitelists(path);
        QTRY_COMPARE(exported.count(), 1);
        QVERIFY(exported[0][0].toBool());
        CWhitelistFile file;
        QString error;
        QVERIFY(file.read(path, &error));
        QCOMPARE(file.entries.size(), size_t(1));
        file.entries[0].port = "8443";
        // Copied after the port was changed, so "quotes" gets port 8443 too, as the second
        // expected row shows.
        CWhitelistFile::Entry added = file.entries[0];
        added.name = "quotes";
        added.address = "10.0.0.2";
        file.entries.push_back(added);
        QVERIFY(file.write(path, &error));

        CWhitelistImportDialog* dialog = m_pWindow->importWhitelists(path);
        QVERIFY(dialog);
        // The spy can be attached after the call because the dry run reports from the event loop,
        // which turns first in QTRY_COMPARE. Count 1 is the dry run, count 2 the apply.
        QSignalSpy finished(dialog, &CWhitelistImportDialog::sigFinished);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(rows(dialog->table()), (QStringList{"修改|网络连接|gw|端口: 443 -> 8443|",
                                                     "添加|网络连接|quotes|地址: 10.0.0.2; 端口: 8443; 用户: 全局; 备注: |"}));
        QVERIFY(button(dialog, "importApply")->isEnabled());
        QTest::mouseClick(button(dialog, "importApply"), Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY2(summary(dialog).startsWith(QStringLiteral("导入完成 (合并)")), qPrintable(summary(dialog)));
        QCOMPARE(storedNet(*m_pStore, "gw")->m_strPort, std::string("8443"));
        QVERIFY(storedNet(*m_pStore, "quotes"));
        // The panel shows the import.
        CTestEnvironment::settle();
        UW::CStandardTable* panelTable = m_pWindow->panels()[0]->findChild<UW::CStandardTable*>();
        QTRY_COMPARE(panelTable->rowCount(), 2);
        QTest::mouseClick(button(dialog, "importClose"), Qt::LeftButton);
    }

    // Both whitelists' tables offer export and import in their context menus, beside the kit's own.
    void panelTablesOfferExportAndImport()
    {
        for (KDS::IitsmDockableWidget* panel : m_pWindow->panels()) {
            QTableView* view = panel->findChild<UW::CStandardTable*>()->view();
            const QPoint pos(5, 5);
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(view->viewport(), &menuEvent);
            QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QStringList texts;
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    texts << a->text();
            // Closed before the comparison: a failing QCOMPARE returns at once and would leave the
            // popup open.
            menu->close();
            QCOMPARE(texts, (QStringList{"复制", "导出为 CSV…", "导出白名单…", "导入白名单…"}));
        }
    }

    // The four finished signals are in turn the dry run, the refused apply, the second dry run and
    // the apply that goes through.
    void changeMeanwhileIsRefusedAndTheDryRunMadeAgain()
    {
        CWhitelistFile file;
        CWhitelistImport(*m_pStore).exportTo(file);
        file.entries[0].remark = "mine";
        const QString path = m_pDb->dir() + "/w.json";
        QString error;
        QVERIFY(file.write(path, &error));
        CWhitelistImportDialog* dialog = m_pWindow->importWhitelists(path);
        QSignalSpy finished(dialog, &CWhitelistImportDialog::sigFinished);
        QTRY_COMPARE(finished.count(), 1);

        // A second store on the same database plays the other administrator. It reads "gw" itself
        // before saving, so its own save is not refused.
        CDatabaseStore other(m_pDb->path());
        other.setSignedInUser("admin");
        auto gw = storedNet(other, "gw");
        gw->m_strPort = "444";
        QVERIFY(operate(other, OPERATE_SAVE, gw).isSuccess());

        QTest::mouseClick(button(dialog, "importApply"), Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY2(summary(dialog).contains(QStringLiteral("该记录已被他人修改, 请刷新后重试")), qPrintable(summary(dialog)));
        QVERIFY(!button(dialog, "importApply")->isEnabled());
        // The refused apply left the entry's remark as it was.
        QCOMPARE(storedNet(*m_pStore, "gw")->m_strRemark, std::string());

        QTest::mouseClick(button(dialog, "importDryRun"), Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 3);
        // The file still has port 443 from the export, so the new diff shows that applying it
        // takes back the other's 444. The old remark is empty, hence the two blanks before the
        // arrow.
        QCOMPARE(rows(dialog->table()), QStringList{"修改|网络连接|gw|端口: 444 -> 443; 备注:  -> mine|"});
        QTest::mouseClick(button(dialog, "importApply"), Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 4);
        QCOMPARE(storedNet(*m_pStore, "gw")->m_strRemark, std::string("mine"));
    }

    // Ten thousand entries: the apply runs beside the GUI thread, which keeps turning and shows
    // the progress as it goes.
    void largeImportShowsProgressAndStaysResponsive()
    {
        CWhitelistFile file;
        file.hasNetwork = true;
        for (int i = 0; i < 10000; ++i) {
            CWhitelistFile::Entry e;
            e.name = QStringLiteral("bulk-%1").arg(i);
            e.address = QStringLiteral("10.%1.%2.%3").arg(1 + i / 65536).arg(i / 256 % 256).arg(i % 256);
            e.port = "80";
            file.entries.push_back(e);
        }
        const QString path = m_pDb->dir() + "/big.csv";
        QString error;
        QVERIFY(file.write(path, &error));
        CWhitelistImportDialog* dialog = m_pWindow->importWhitelists(path);
        QSignalSpy finished(dialog, &CWhitelistImportDialog::sigFinished);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 60000);
        QCOMPARE(dialog->table()->rowCount(), 10000);

        QProgressBar* progress = dialog->findChild<QProgressBar*>(QStringLiteral("importProgress"));
        QSet<int> values;
        // Connected after the dry run has finished, so the set holds values from the apply alone.
        connect(progress, &QProgressBar::valueChanged, this, [&](int v) { values.insert(v); });
        int ticks = 0;
        QTimer timer;
        // The timer fires only while the GUI thread returns to its event loop, so the tick count
        // shows whether the apply blocked it.
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(5);
        QTest::mouseClick(button(dialog, "importApply"), Qt::LeftButton);
        // The click has to return with the apply still under way; one done inside the click
        // handler would fail here.
        QVERIFY(dialog->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 2, 120000);
        QVERIFY2(summary(dialog).startsWith(QStringLiteral("导入完成")), qPrintable(summary(dialog)));
        QVERIFY(values.contains(10000));
        QVERIFY2(values.size() > 3, qPrintable(QString::number(values.size())));
        QVERIFY2(ticks > 3, qPrintable(QString::number(ticks)));
        QVERIFY(storedNet(*m_pStore, "bulk-9999"));
    }
};

// The test class is defined in this .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestAdminImport)
#include "tst_admin_import.moc"
