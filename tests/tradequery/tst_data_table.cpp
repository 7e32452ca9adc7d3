/*
 * Checks the trade data table from its columns to its painted cells, using deal records made in
 * memory. Records are wrapped by row(), queued with updateData(), and become visible in the view
 * at updateTable(), after which cell() reads them back through the view's model. Column ids, row
 * keys and the key index are tested apart from the texts, because delegates and later updates find
 * their cells through them. Clicks need a further step, since they are delivered as queued calls.
 */
#include "CTestEnvironment.h"

#include "controls/CHpfDataModel.h"
#include "controls/CHpfDataTable.h"
#include "controls/CHpfExpandKeyData.h"
#include "controls/CHpfKeyIndex.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CBaseWidget.h"
#include "kit/KitEvents.h"
#include "records/CDealDetail.h"
#include "records/COrderDetail.h"
#include "records/DataTypes.h"

#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

// Table clicks reach their receiver on the next event-loop turn.
static void deliverClicks()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

using namespace rkservice;
using KDS::CHpfDataTable;

namespace {

// Deals that differ only in price, quantity or name share a key, which the replacement tests below
// rely on; a different deal number gives a different row.
boost::shared_ptr<CDealDetail> deal(const std::string& no, double price = 1.5, int qty = 100, const std::string& name = "x")
{
    boost::shared_ptr<CDealDetail> d(new CDealDetail());
    d->m_strDealDate = "20260302";
    d->m_strDealTime = "093001";
    d->m_strDealNo = no;
    d->m_strFundAccount = "100200300";
    d->m_strSecName = name;
    d->m_dDealPrice = price;
    d->m_nDealQty = qty;
    d->m_nDirection = TRADE_DIRECTION_SELL;
    return d;
}

// Takes the column map and types from the table's own model, so the record's fields land in that
// table's columns. Call it after the columns the test needs are in place.
boost::shared_ptr<KDS::CHpfData> row(CHpfDataTable& t, const IDataPtr& record)
{
    KDS::CHpfDataModel* m = t.getDataModel();
    return boost::shared_ptr<KDS::CHpfData>(new KDS::CHpfExpandKeyData(m->tradeType(), record, m->fieldColumnMap(), m->dataType()));
}

// Reads through the view's model, so r is a row as shown, and rows still waiting for updateTable()
// are not found.
QVariant cell(CHpfDataTable& t, int r, int column, int role = Qt::DisplayRole)
{
    return t.view()->model()->index(r, column).data(role);
}

// Collects the kit events of the widgets inside it.
class CEventSink : public UW::CBaseWidget
{
public:
    bool handleEvent(int event, int id, int sub, QString text, void* data) override
    {
        Q_UNUSED(data)
        events << QStringLiteral("%1/%2/%3/%4").arg(event).arg(id).arg(sub).arg(text);
        // The text is filled in last, so a percent sign followed by a digit in a row key cannot be
        // taken for a placeholder by a later arg().
        return true;
    }
    QStringList events;
};

} // namespace

class TestDataTable : public QObject
{
    Q_OBJECT
private slots:
    // Has to come before the first table is used, so that a queued signal with an unregistered
    // type ends the run instead of getting lost.
    void initTestCase() { CTestEnvironment::initProcess(); }

    // A column's id is its position at creation and stays valid when another column is removed.
    // With N fields, the added column gets id N; removing the commission column only hides it, so
    // the last field keeps N - 1 and the visible count is N + 1 - 1 = N.
    void columnsFollowTheFieldsAndKeepTheirIds()
    {
        CHpfDataTable t(0, DATA_TYPE_DEAL, nullptr, VO_TRADER_ALL);
        const std::vector<CFieldDesc>& fields = CDealDetail::fields();
        QCOMPARE(t.columnCount(), int(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
            QCOMPARE(t.getColumnIdByFileId(fields[i].id), int(i));
            QCOMPARE(t.columnHeader(int(i)), QString::fromUtf8(fields[i].heading));
        }
        const int added = t.addColumn(KDS::CHpfDataColumnProperty(QStringLiteral("备注"), 10, 1), false);
        QCOMPARE(added, int(fields.size()));
        const int commission = t.getColumnIdByFileId(CDealDetail::ITEM_m_dComssion);
        t.removeColumn(commission);
        t.removeColumn(commission); // harmless
        // A removed field has no column id any more, although its section still exists, hidden, in
        // the view.
        QVERIFY(t.getColumnIdByFileId(CDealDetail::ITEM_m_dComssion) < 0);
        QCOMPARE(t.getColumnIdByFileId(CDealDetail::ITEM_m_strTerminal), int(fields.size()) - 1);
        QCOMPARE(t.columnHeader(added), QStringLiteral("备注"));
        QCOMPARE(t.visibleColumnCount(), int(fields.size()));
        QVERIFY(t.view()->isColumnHidden(commission));
        QVERIFY(!t.view()->isColumnHidden(added));
        // The model's own map has to agree with the table's look-up, since row() builds its
        // records from that map.
        QCOMPARE(t.getDataModel()->fieldColumnMap().value(CDealDetail::ITEM_m_strDealNo),
                 t.getColumnIdByFileId(CDealDetail::ITEM_m_strDealNo));
    }

    // The raw values are chosen to show each format: "20260302" gains dashes, "093001" gains
    // colons, 23.4 is padded to three decimals as a price and 28080 to two as an amount, while
    // quantity and order number stay plain integers.
    void cellsAreFormattedByTheirDescription()
    {
        CHpfDataTable t(0, DATA_TYPE_DEAL, nullptr, VO_TRADER_ALL);
        auto d = deal("d1", 23.4, 1200, "示例科技");
        d->m_dDealAmount = 28080;
        d->m_nOrderNo = 77;
        t.updateData(row(t, d), false);
        // Another type's record has a row but no field texts.
        t.updateData(row(t, boost::shared_ptr<COrderDetail>(new COrderDetail())), false);
        t.updateTable();
        auto col = [&](int field) { return t.getColumnIdByFileId(field); };
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_strDealDate)).toString(), QStringLiteral("2026-03-02"));
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_strDealTime)).toString(), QStringLiteral("09:30:01"));
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_strSecName)).toString(), QStringLiteral("示例科技"));
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_nDirection)).toString(), QStringLiteral("卖出"));
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_dDealPrice)).toString(), QStringLiteral("23.400"));
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_dDealAmount)).toString(), QStringLiteral("28080.00"));
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_nDealQty)).toString(), QStringLiteral("1200"));
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_nOrderNo)).toString(), QStringLiteral("77"));
        const int right = int(Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_dDealPrice), Qt::TextAlignmentRole).toInt(), right);
        QCOMPARE(cell(t, 0, col(CDealDetail::ITEM_m_nDealQty), Qt::TextAlignmentRole).toInt(), right);
        // Only the left bit is tested, as the vertical part of the alignment does not matter here;
        // the numeric cells above must match exactly.
        QVERIFY(cell(t, 0, col(CDealDetail::ITEM_m_strSecName), Qt::TextAlignmentRole).toInt() & Qt::AlignLeft);
        QCOMPARE(cell(t, 1, col(CDealDetail::ITEM_m_strSecName)).toString(), QString());
        QCOMPARE(cell(t, 1, col(CDealDetail::ITEM_m_dDealPrice)).toString(), QString());
    }

    void aRowOfTheSameKeyIsReplacedWhereItStands()
    {
        CHpfDataTable t(0, DATA_TYPE_DEAL, nullptr, VO_TRADER_ALL);
        // The spies are attached before the first update, so they count every signal the batches
        // cause.
        QSignalSpy inserted(t.getDataModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(t.getDataModel(), &QAbstractItemModel::dataChanged);
        for (int i = 0; i < 500; ++i)
            t.updateData(row(t, deal("d" + std::to_string(i))), false);
        QCOMPARE(t.view()->model()->rowCount(), 0); // shown at updateTable, in one batch
        t.updateTable();
        // One signal for 500 rows: inserting row by row would make the view do its work 500 times.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(t.view()->model()->rowCount(), 500);

        const int qty = t.getColumnIdByFileId(CDealDetail::ITEM_m_nDealQty);
        // Deal d250 was the 251st record, so it sits in row 250 and must stay there with its new
        // quantity. The unknown key "new" goes to the end as row 500, which makes 501 rows.
        t.updateData(row(t, deal("d250", 1.5, 900)), false);
        t.updateData(row(t, deal("new")), false);
        t.updateTable();
        QCOMPARE(t.rowCount(), 501);
        QCOMPARE(cell(t, 250, qty).toString(), QStringLiteral("900"));
        QCOMPARE(t.getDataModel()->rowOfKey(t.getDataModel()->rowAt(500)->key()), 500);
        // Only the replaced row counts as a change; the appended one is reported as an insertion.
        QCOMPARE(changed.count(), 1);

        t.clear();
        // The view follows clear() once the table is flushed. The key index has to be emptied too,
        // or the look-up below would still return a row for d3.
        t.flush();
        QCOMPARE(t.view()->model()->rowCount(), 0);
        QCOMPARE(t.getDataModel()->rowOfKey(QString::fromStdString(deal("d3")->getKey())), -1);
    }

    // A result into an empty table is taken without a look-up per row; should it hold a key
    // twice, the later record takes the earlier one's row once a key is looked up.
    void aKeyTwiceInAResultIsMergedAtTheNextLookUp()
    {
        CHpfDataTable t(0, DATA_TYPE_DEAL, nullptr, VO_TRADER_ALL);
        const int qty = t.getColumnIdByFileId(CDealDetail::ITEM_m_nDealQty);
        for (const char* key : {"a", "b", "c"})
            t.updateData(row(t, deal(key)), false);
        // The fourth record of the batch repeats the key of row 1, with quantity 900 instead of
        // 100.
        t.updateData(row(t, deal("b", 1.5, 900)), false);
        t.updateTable();
        // This look-up has to come before the row counts, since it is what triggers the merge: a,
        // b, c, b becomes a, b, c, with the later b in row 1.
        QCOMPARE(t.getDataModel()->rowOfKey(QString::fromStdString(deal("b")->getKey())), 1);
        QCOMPARE(t.rowCount(), 3);
        QCOMPARE(t.view()->model()->rowCount(), 3);
        QCOMPARE(cell(t, 1, qty).toString(), QStringLiteral("900"));
        // The row after the merged one keeps its number, so its index entry must still be right.
        QCOMPARE(t.getDataModel()->rowOfKey(QString::fromStdString(deal("c")->getKey())), 2);
        t.updateData(row(t, deal("c", 2.5, 700)), false); // a later batch looks its keys up
        t.updateTable();
        QCOMPARE(t.rowCount(), 3);
        QCOMPARE(cell(t, 2, qty).toString(), QStringLiteral("700"));
    }

    void keysOfEqualHashAreToldApart()
    {
        const std::vector<std::string> keys = {"a", "b", "c"};
        // The index gets its keys by calling back with a row number, so the vector captured by
        // reference must outlive it and stay in the same order.
        KDS::CHpfKeyIndex index([&](int row) { return keys[size_t(row)]; });
        for (int r = 0; r < 3; ++r)
            index.insert(42, r); // one hash for all: every lookup compares keys
        for (int r = 0; r < 3; ++r)
            QCOMPARE(index.find(keys[size_t(r)], 42), r);
        // Shares the hash with all three rows, so it is refused only by comparing keys. The next
        // look-up has a known key under a hash that was never inserted, and must fail as well.
        QCOMPARE(index.find("d", 42), -1);
        QCOMPARE(index.find("a", 43), -1);
        // Grows past its first size and still finds every row.
        std::vector<std::string> many;
        for (int i = 0; i < 5000; ++i)
            many.push_back("k" + std::to_string(i));
        KDS::CHpfKeyIndex big([&](int row) { return many[size_t(row)]; });
        for (int i = 0; i < 5000; ++i)
            big.insert(KDS::CHpfKeyIndex::hashOf(many[size_t(i)]), i);
        // Steps of 97 sample 52 rows spread from 0 to 4947, so that entries inserted both early
        // and late are checked.
        for (int i = 0; i < 5000; i += 97)
            QCOMPARE(big.find(many[size_t(i)], KDS::CHpfKeyIndex::hashOf(many[size_t(i)])), i);
    }

    void columnsAreWideEnoughForEveryRow()
    {
        CHpfDataTable t(0, DATA_TYPE_DEAL, nullptr, VO_TRADER_ALL);
        t.resize(1200, 600);
        t.show();
        // The widest texts sit deep in the table, beyond any sampled rows.
        for (int i = 0; i < 3000; ++i) {
            // Row 2500 alone holds the long name, price and quantity. A width measured from the
            // first rows or the last ones would come out too small.
            const bool wide = i == 2500;
            t.updateData(row(t, deal("d" + std::to_string(i), wide ? 123456.789 : 1.5, wide ? -1234567 : 100,
                                     wide ? "一个非常长的证券名称用来撑宽这一列" : "短")),
                         false);
        }
        t.updateTable();
        t.adjustColumnWidth();
        // Waits for the width instead of reading it once, as it need not be final when
        // adjustColumnWidth() returns.
        QTRY_VERIFY(t.columnWidth(t.getColumnIdByFileId(CDealDetail::ITEM_m_strSecName)) > 100);
        // Measures with the view's font on its viewport, so the numbers compare with what is
        // painted there.
        const QFontMetrics fm(t.view()->font(), t.view()->viewport());
        for (int field : {int(CDealDetail::ITEM_m_strSecName), int(CDealDetail::ITEM_m_dDealPrice),
                          int(CDealDetail::ITEM_m_nDealQty), int(CDealDetail::ITEM_m_strDealDate)}) {
            const int c = t.getColumnIdByFileId(field);
            const QString widest = cell(t, 2500, c).toString();
            QVERIFY2(t.columnWidth(c) >= fm.horizontalAdvance(widest), qPrintable(widest));
        }
    }

    // Follows a click from the painted text to the surrounding widget: the delegate has to report
    // the row's key, not its number, and keep its column when another one is removed.
    void delegatesAddressRowsByKey()
    {
        CEventSink sink;
        sink.resize(900, 400);
        CHpfDataTable* t = new CHpfDataTable(0, DATA_TYPE_DEAL, &sink, VO_TRADER_ALL);
        sink.setInnerStretchWidget(t, 0, 0, 0, 0);
        const int c = t->addColumn(KDS::CHpfDataColumnProperty(QStringLiteral("账号名称"), 10, 1), false);
        auto* d = new UW::CBaseTableColumnSimpleTextDelegate(c, t);
        t->setColumnDelegate(c, d);
        sink.show();
        for (const char* no : {"a", "b", "c"})
            t->updateData(row(*t, deal(no)), false);
        t->updateTable();
        const QString key = t->getDataModel()->rowAt(1)->key();
        // The text is stored under the key of row 1, deal "b". The record has no field for this
        // column, so the cell's text comes from the delegate alone.
        d->setItemText(key, QStringLiteral("李四"), false);
        d->setItemClickable(key, true, false);
        t->flush();
        t->view()->scrollTo(t->view()->model()->index(1, c));
        const QRect r = t->view()->visualRect(t->view()->model()->index(1, c));
        // Aims 8 pixels in from the left edge at mid height, because a two-character text may not
        // reach the middle of the cell.
        QTest::mouseClick(t->view()->viewport(), Qt::LeftButton, Qt::NoModifier, r.topLeft() + QPoint(8, r.height() / 2));
        deliverClicks();
        // The expected line reads event, column, 0, key, as the sink writes it. Comparing the
        // whole list also proves that the click was reported only once.
        QTRY_COMPARE(sink.events, QStringList{QStringLiteral("%1/%2/0/%3").arg(UW::EVT_TABLE_TEXT_CLICKED).arg(c).arg(key)});
        // The width has to take in texts held by a delegate, not just those of the records.
        QVERIFY(t->columnWidth(c) >= QFontMetrics(t->view()->font()).horizontalAdvance(QStringLiteral("李四")));
        // Removing another column moves nothing: the delegate still paints its own column.
        t->removeColumn(t->getColumnIdByFileId(CDealDetail::ITEM_m_dComssion));
        QCOMPARE(t->columnDelegate(c), static_cast<UW::CBaseTableColumnWidgetDelegate*>(d));
        // Table and view each answer for the delegate of a column, so both are asked; if they
        // differed, the wrong column would be painted.
        QCOMPARE(t->view()->itemDelegateForColumn(c), static_cast<QAbstractItemDelegate*>(d));
    }
};

// The class is declared in a .cpp, so its moc output is included below, after the declaration it
// needs.
QTEST_MAIN(TestDataTable)
#include "tst_data_table.moc"
