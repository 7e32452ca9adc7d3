// The trade query against the real store's demo data, opened from the module panel.
#include "store/CDatabaseStore.h"
#include "CModalDriver.h"
#include "CTableDriver.h"
#include "CTestDatabase.h"
#include "CTestEnvironment.h"

#include "controls/CHpfDataModel.h"
#include "controls/CHpfDataTable.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CSoftCalendarLineEdit.h"
#include "kit/CStandardTable.h"
#include "module/CStrengthenTradeListPanel.h"
#include "records/COrderDetail.h"
#include "service/CItsmClientCenter.h"
#include "tradequery/CStrengthenTradeQueryDialog.h"
#include "tradequery/CStrengthenTradeQueryWidget.h"
#include "utils/CSingletonT.h"

#include <QApplication>
#include <QTableView>
#include <QtTest>
#include <memory>

namespace {

// Queries one page from the given day on, leaving the end date as the page has it. The table is
// settled and flushed before this returns, so that callers can count its rows at once.
void query(KDS::CStrengthenTradeQueryWidget* page, const QDate& from)
{
    page->startDateEdit()->setDate(from);
    for (UW::CSmallNormalButton* b : page->findChildren<UW::CSmallNormalButton*>()) {
        if (b->id() == 1)
            QTest::mouseClick(b, Qt::LeftButton);
    }
    CTestEnvironment::settle();
    page->table()->flush();
}

} // namespace

class TestTradeAdmin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    void demoTradesShowOnEveryPage()
    {
        CTestDatabase db(false);
        QVERIFY(db.isValid());
        CTestEnvironment env;
        env.setRights({12531, 12532, 12533, 12534, 12536, 12538});
        CModalDriver driver;
        boost::shared_ptr<CDatabaseStore> store(new CDatabaseStore(db.path()));
        store->setSignedInUser("admin");
        // The centre's store goes under the empty name, the same one that switchSystem is given
        // below. The singleton outlives this test, so the store has to be taken out again at the
        // end.
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), store);

        std::unique_ptr<KDS::CStrengthenTradeListPanel> panel(new KDS::CStrengthenTradeListPanel());
        panel->resize(1400, 700);
        panel->show();
        panel->switchSystem(0, QString());
        CTestEnvironment::settle();
        UW::CStandardTable* table = panel->findChild<UW::CStandardTable*>();
        QVERIFY(table && table->rowCount() >= 5);
        table->flush();

        int stats = 0, deals = 0, orders = 0, accountsShown = 0;
        bool ordersFiltered = true;
        // Runs while the click further down is still inside the modal dialog. The counts are
        // copied to locals because they are checked after the dialog has closed, and they start at
        // 0 so that a handler which never got this far fails those checks.
        driver.onModal([&](QWidget* w) {
            auto* dialog = dynamic_cast<KDS::CStrengthenTradeQueryDialog*>(w);
            QVERIFY(dialog);
            const QDate monthAgo = QDate::currentDate().addDays(-30);
            query(dialog->statsWidget(), monthAgo);
            query(dialog->dealWidget(), monthAgo);
            query(dialog->orderWidget(), monthAgo);
            KDS::CHpfDataTable* s = dialog->statsWidget()->table();
            stats = s->rowCount();
            deals = dialog->dealWidget()->table()->rowCount();
            orders = dialog->orderWidget()->table()->rowCount();
            // The third column from the right looks its text up by row key. If its delegate has
            // another type, broker is null, the loop is skipped and accountsShown stays 0, which
            // fails the check at the end.
            auto* broker = qobject_cast<UW::CBaseTableColumnSimpleTextDelegate*>(s->columnDelegate(s->columnCount() - 3));
            for (int r = 0; broker && r < stats; ++r)
                accountsShown += broker->hasItem(s->getDataModel()->rowAt(r)->key()) ? 1 : 0;
            KDS::CHpfDataModel* m = dialog->orderWidget()->table()->getDataModel();
            for (int r = 0; r < orders; ++r) {
                auto o = boost::dynamic_pointer_cast<rkservice::COrderDetail>(m->rowAt(r)->record());
                // Two kinds of order must not be listed: those without an order number, and those
                // with a number of 0 or less in status 56. Number 0 with status 48 may be shown;
                // number 0 with status 56 may not.
                if (!o || o->m_nOrderNo == rkservice::COrderDetail::kNoOrderNo || (o->m_nOrderNo <= 0 && o->m_nOrderStatus == 56))
                    ordersFiltered = false;
            }
            dialog->reject();
        });
        QVERIFY(CTableDriver::clickRowButton(table, 0, 2, 83));
        // No pending action means the handler has run; until then the counts say nothing.
        QTRY_COMPARE(driver.pendingActions(), 0);
        QVERIFY(driver.boxes().isEmpty());
        QVERIFY(stats > 0);
        QVERIFY(deals > 0);
        QVERIFY(orders > 0);
        QVERIFY(ordersFiltered);
        // Some statistics belong to an account the list lacks and show no account.
        QVERIFY(accountsShown > 0 && accountsShown < stats);
        // The panel goes before the store it reads from is removed.
        panel.reset();
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->removeAllStores();
    }
};

QTEST_MAIN(TestTradeAdmin)
#include "tst_trade_admin.moc"
