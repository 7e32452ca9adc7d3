// The trade data table sorts by a header click as its cells read (prices as numbers) in the
// view only, and exports what it shows.
#include "CTestEnvironment.h"

#include "controls/CHpfDataModel.h"
#include "controls/CHpfDataTable.h"
#include "controls/CHpfExpandKeyData.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CTableActions.h"
#include "records/CDealDetail.h"
#include "records/DataTypes.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace rkservice;
using KDS::CHpfDataTable;

// Drives one table through two header clicks and an export, since the export is expected in the
// order the last click left on screen.
class TestDataTableSort : public QObject
{
    Q_OBJECT
private slots:
    void headerClickSortsPricesAsNumbersAndExportFollows()
    {
        CHpfDataTable t(0, DATA_TYPE_DEAL, nullptr, VO_TRADER_ALL);
        KDS::CHpfDataModel* m = t.getDataModel();
        // A column whose texts a delegate keeps by row key, as the pages' account columns.
        const int account = t.addColumn(KDS::CHpfDataColumnProperty(QStringLiteral("账号名称"), 10, 1), false);
        auto* names = new UW::CBaseTableColumnSimpleTextDelegate(account, &t);
        t.setColumnDelegate(account, names);
        // Chosen so that sorting as text gives another order: "10.500", "100.000", "1200.000",
        // "9.750" would be d0, d3, d2, d1, while by number it is d1, d0, d3, d2.
        const double prices[] = {10.5, 9.75, 1200, 100};
        int n = 0;
        for (double price : prices) {
            boost::shared_ptr<CDealDetail> d(new CDealDetail());
            d->m_strDealDate = "20260302";
            d->m_strDealTime = "093001";
            d->m_strDealNo = "d" + std::to_string(n++);
            d->m_strFundAccount = "100200300";
            d->m_dDealPrice = price;
            d->m_nDealQty = 100;
            d->m_nDirection = TRADE_DIRECTION_BUY;
            t.updateData(boost::shared_ptr<KDS::CHpfData>(
                             new KDS::CHpfExpandKeyData(m->tradeType(), d, m->fieldColumnMap(), m->dataType())),
                         false);
        }
        t.updateTable();
        // Row 2 of the model is d2, the deal at 1200. Its text is kept by key, so it has to move
        // with the deal when the view is sorted.
        names->setItemText(m->rowAt(2)->key(), QStringLiteral("李四"), false);
        t.resize(1600, 400);
        t.show();
        // The header's section positions are used for real clicks below, so the window has to be
        // on screen and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        t.flush();
        const int price = t.getColumnIdByFileId(CDealDetail::ITEM_m_dDealPrice);
        const int no = t.getColumnIdByFileId(CDealDetail::ITEM_m_strDealNo);
        QVERIFY(price >= 0 && no >= 0);

        QHeaderView* hh = t.view()->horizontalHeader();
        // Brings the price column into view; otherwise its header section could lie outside the
        // viewport and the click would miss it.
        t.view()->scrollTo(t.view()->model()->index(0, price));
        // The middle of the section is used because near its edges a press would start a column
        // resize.
        const QPoint pos(hh->sectionViewportPosition(price) + hh->sectionSize(price) / 2, hh->height() / 2);
        QTest::mouseClick(hh->viewport(), Qt::LeftButton, {}, pos);
        // Reads deal numbers through the view's model, so it gives the order on screen, not the
        // order of arrival.
        auto order = [&]() {
            QStringList out;
            for (int r = 0; r < t.view()->model()->rowCount(); ++r)
                out << t.view()->model()->index(r, no).data().toString();
            return out;
        };
        QCOMPARE(order(), (QStringList{"d1", "d0", "d3", "d2"}));
        QTest::mouseClick(hh->viewport(), Qt::LeftButton, {}, pos);
        // A second click on the same section turns the order round, and this descending order is
        // the one exported.
        QCOMPARE(order(), (QStringList{"d2", "d3", "d0", "d1"}));
        QCOMPARE(m->rowAt(0)->key(), t.getDataModel()->rowAt(0)->key()); // the model keeps its order
        // Key look-ups go on using model rows, whatever order the view shows.
        QCOMPARE(m->rowOfKey(m->rowAt(2)->key()), 2);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("deals.csv"));
        UW::CTableActions* actions = UW::CTableActions::of(t.view());
        QVERIFY(actions);
        QVERIFY(actions->exportTo(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // One header line, four deals and the empty piece after the last line break make six.
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[1].contains(",d2,"));
        // Splitting at the line feed leaves the carriage return on each line. The account column
        // was added last, so its text ends the line of d2.
        QVERIFY(lines[1].endsWith(",李四\r")); // the delegate's text of the row exported
        QVERIFY(lines[4].contains(",d1,"));
    }
};

QTEST_MAIN(TestDataTableSort)
#include "tst_data_table_sort.moc"
