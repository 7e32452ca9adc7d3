// Widget kit tables: stable columns, batched row announcement, delegates (painted row buttons,
// clickable texts), incremental column widths, and a guard against super-linear filling.
#include "CTableDriver.h"
#include "KitTablePanel.h"
#include "KitTestUtil.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CStandardTable.h"
#include "kit/CTextWidthCache.h"
#include "kit/CWidgetList.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

// Table clicks reach their receiver on the next event-loop turn.
static void deliverClicks()
{
    // Only posted MetaCall events are sent, for every receiver in this thread: queued calls run
    // now, while deferred deletes and other posted events stay in the queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Table tests build a fresh table in the test body and read the receiver's event list for clicks
// that came through. Appended rows and changed texts reach the model with a flush, explicit or
// queued, so a test flushes or waits before it looks at the model or the view.
class TestKitTable : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        // qWait() also delivers deferred deletes, so widgets dropped with deleteLater() are gone
        // before the check. QTest calls cleanup() after each test function and each data row, so a
        // leak is reported close to its cause.
        QTest::qWait(0);
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a test leaked a top-level widget");
    }

    void columnsKeepTheirNumbersWhenRemoved()
    {
        Panel p;
        UW::CStandardTable* t = p.table;
        const int row = t->appendRow();
        t->removeColumn(2);
        t->removeColumn(2); // harmless
        t->removeColumn(99);
        t->setItemText(row, 3, QStringLiteral("全局"));
        t->setItemText(row, 4, QStringLiteral("备注一"));
        t->flush();

        QVERIFY(t->isColumnRemoved(2));
        QVERIFY(!t->isColumnRemoved(3));
        // Removal hides a column and does not renumber the rest: five columns still exist and four
        // are shown, so the header and texts of column 3 are still addressed as 3 in the table,
        // the model and the view.
        QCOMPARE(t->columnCount(), 5);
        QCOMPARE(t->visibleColumnCount(), 4);
        QVERIFY(t->view()->isColumnHidden(2));
        QVERIFY(!t->view()->isColumnHidden(3));
        QCOMPARE(t->itemText(row, 3), QStringLiteral("全局"));
        QCOMPARE(t->model()->index(row, 3).data().toString(), QStringLiteral("全局"));
        QCOMPARE(t->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("安全校验结果"));
        QCOMPARE(t->model()->index(row, 4).data().toString(), QStringLiteral("备注一"));
        QCOMPARE(t->columnHeader(4), QStringLiteral("备注"));
        // Delegates stay on their columns.
        QCOMPARE(t->columnDelegate(2), static_cast<UW::CBaseTableColumnWidgetDelegate*>(p.buttons));
        QCOMPARE(t->columnDelegate(3), static_cast<UW::CBaseTableColumnWidgetDelegate*>(p.texts));
        QCOMPARE(t->view()->itemDelegateForColumn(3), static_cast<QAbstractItemDelegate*>(p.texts));
        QCOMPARE(p.texts->parent(), static_cast<QObject*>(t)); // the table owns it

        // Column 5 is one past the last of 0 to 4, and rows 7 and -1 were never appended. Reads
        // out of range give an empty string.
        QCOMPARE(t->itemText(row, 5), QString());
        QCOMPARE(t->itemText(7, 0), QString());
        QCOMPARE(t->itemText(-1, 0), QString());
        t->setItemText(7, 0, QStringLiteral("ignored")); // out of range: no effect, no crash
        QCOMPARE(t->rowCount(), 1);
    }

    void appendedRowsAreAnnouncedInOneBatch()
    {
        Panel p;
        UW::CStandardTable* t = p.table;
        // The two spies tell the forms of announcement apart: a reset makes the view read
        // everything again, an insertion only adds to what it has.
        QSignalSpy inserted(t->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(t->model(), &QAbstractItemModel::modelReset);
        for (int i = 0; i < 1000; ++i)
            p.addRow(QStringLiteral("n%1").arg(i));
        // The table counts and reads appended rows at once, while its model still reports none.
        // Code that goes through the model has to flush first.
        QCOMPARE(t->rowCount(), 1000);
        QCOMPARE(t->model()->rowCount(), 0); // pending until the next turn
        QCOMPARE(t->itemText(999, 0), QStringLiteral("n999"));

        // Into an empty table the rows come as one reset; later rows as an insertion.
        QTRY_COMPARE(t->model()->rowCount(), 1000); // the queued flush
        QCOMPARE(reset.count(), 1);
        QCOMPARE(inserted.count(), 0);
        p.addRow(QStringLiteral("n1000"));
        t->flush();
        QCOMPARE(inserted.count(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row, both inclusive. One
        // row added behind rows 0 to 999 gives 1000 for both.
        QCOMPARE(inserted[0][1].toInt(), 1000);
        QCOMPARE(inserted[0][2].toInt(), 1000);
        QCOMPARE(reset.count(), 1);

        // Explicit flush; texts on announced rows are reported once per flush.
        QSignalSpy changed(t->model(), &QAbstractItemModel::dataChanged);
        // One pending row and 50 changed texts on announced rows meet in the same flush: the row
        // must come as one insertion (1001 rows become 1002) and the texts as one dataChanged
        // signal, not 50.
        t->appendRow();
        for (int i = 0; i < 50; ++i)
            t->setItemText(i, 4, QStringLiteral("changed"));
        QCOMPARE(changed.count(), 0);
        t->flush();
        QCOMPARE(t->model()->rowCount(), 1002);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(t->model()->index(10, 4).data().toString(), QStringLiteral("changed"));
        t->flush(); // nothing pending
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(changed.count(), 1);

        // The flushed rows are in the view.
        p.show();
        QVERIFY(t->view()->verticalHeader()->count() == 1002);
        QVERIFY(t->view()->indexAt(p.cell(0, 0).center()).isValid());
        QCOMPARE(t->view()->verticalHeader()->sectionSize(0), int(UW::CStandardTable::kRowHeight));
    }

    // A refill shows in one repaint of the rows, resized columns and a scroll bar coming or going
    // included: each further one would repaint every visible row again.
    void aRefillIsPaintedOnce_data()
    {
        // "before" is the row count on show when counting starts, "after" the count of the refill.
        // Going from 3 to 1000 makes the scroll bar appear, and from 1000 to 3 makes it vanish,
        // which changes the viewport's width along with the rows.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("into an empty table, columns widened") << 0 << 1000;
        QTest::newRow("a scroll bar comes") << 3 << 1000;
        QTest::newRow("the same rows") << 1000 << 1000;
        QTest::newRow("the scroll bar goes") << 1000 << 3;
    }

    void aRefillIsPaintedOnce()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        Panel p;
        UW::CStandardTable* t = p.table;
        // Texts of one width, so that the columns keep theirs.
        auto fill = [&](int rows) {
            for (int i = 0; i < rows; ++i)
                t->setItemText(p.addRow(QStringLiteral("n%1").arg(i)), 1, QStringLiteral("10.0.0.1:80"), true);
        };
        fill(before);
        p.show();
        // Lets the paints of the first show pass. The counter is installed only after this wait,
        // so they are not counted.
        QTest::qWait(50);
        struct Paints : QObject
        {
            int count = 0;
            // Returning false passes the event on, so the viewport still paints while it is being
            // counted.
            bool eventFilter(QObject*, QEvent* e) override
            {
                count += e->type() == QEvent::Paint;
                return false;
            }
        } paints;
        // The counter is declared after the panel and so is destroyed before it; Qt drops a
        // destroyed filter from the object it watched.
        t->view()->viewport()->installEventFilter(&paints);
        // No event-loop turn lies between clear() and the refill. Paints scheduled by either are
        // left to the wait below, where they have to merge into one.
        t->clear();
        fill(after);
        QTest::qWait(100);
        // The limit only separates the refill sizes used here, 3 and 1000; any number from 3 to
        // 999 would serve as well.
        QCOMPARE(t->view()->verticalScrollBar()->isVisible(), after > 20);
        QCOMPARE(paints.count, 1);
    }

    void clearDropsRowsAndDelegateItems()
    {
        Panel p;
        p.addRow(QStringLiteral("a"));
        p.addRow(QStringLiteral("b"));
        // Delegate items are keyed by the row number written as text, so "0" is the item of row 0.
        p.texts->setItemText(QStringLiteral("0"), QStringLiteral("校验中"), false);
        p.table->flush();
        // Both delegates must hold something first, otherwise the checks after clear() would also
        // pass on delegates that were never filled.
        QVERIFY(p.buttons->contentWidth() > 0);
        QVERIFY(p.texts->hasItem(QStringLiteral("0")));

        // clear() reaches the model without a flush and empties the delegates too. Their items are
        // keyed by row number, so any left behind would turn up on the new rows 0 and 1 after a
        // refill.
        p.table->clear();
        QCOMPARE(p.table->rowCount(), 0);
        QCOMPARE(p.table->model()->rowCount(), 0);
        QVERIFY(p.buttons->itemButtons(QStringLiteral("0")).isEmpty());
        QVERIFY(!p.buttons->isItemVisible(QStringLiteral("1")));
        QCOMPARE(p.buttons->contentWidth(), 0);
        QVERIFY(!p.texts->hasItem(QStringLiteral("0")));
        QCOMPARE(p.texts->contentWidth(), 0);
        QCOMPARE(p.table->itemText(0, 0), QString());

        // Refilled after a clear (the panels' reload pattern), rows count from 0 again.
        QCOMPARE(p.addRow(QStringLiteral("c")), 0);
        p.table->flush();
        QCOMPARE(p.table->model()->rowCount(), 1);
        QCOMPARE(p.table->model()->index(0, 0).data().toString(), QStringLiteral("c"));
    }

    // Aims real mouse events at rectangles computed by the delegate, then checks what the receiver
    // recorded. The event count is compared after each step, so a click that should do nothing
    // shows up as an extra event.
    void clickingPaintedRowButtonDelivers227()
    {
        Panel p;
        for (int i = 0; i < 5; ++i)
            p.addRow(QStringLiteral("row%1").arg(i));
        p.show();

        const QRect cell = p.cell(3, 2);
        // The place of a painted button is worked out from the cell rectangle, the row key and the
        // button id. The cell rectangle has to belong to the same row as the key.
        const QRect edit = p.buttons->buttonRect(cell, QStringLiteral("3"), 9);
        const QRect del = p.buttons->buttonRect(cell, QStringLiteral("3"), 8);
        QVERIFY(edit.isValid() && del.isValid());
        QVERIFY(cell.contains(edit) && cell.contains(del));
        QVERIFY(!edit.intersects(del));
        QVERIFY(del.left() < edit.left()); // in list order
        // An id that the row does not have gives a null rectangle.
        QVERIFY(p.buttons->buttonRect(cell, QStringLiteral("3"), 77).isNull());

        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, edit.center());
        deliverClicks();
        QTRY_COMPARE(p.target.events.size(), 1);
        QCOMPARE(p.target.events[0].event, int(UW::EVT_TABLE_BUTTON_CLICKED));
        // "sub" carries the button id and "text" the row key, so one receiver can tell which
        // button of which row was hit.
        QCOMPARE(p.target.events[0].sub, 9);
        QCOMPARE(p.target.events[0].text, QStringLiteral("3"));

        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          p.buttons->buttonRect(p.cell(0, 2), QStringLiteral("0"), 8).center());
        deliverClicks();
        QCOMPARE(p.target.events.size(), 2);
        QCOMPARE(p.target.events[1].sub, 8);
        QCOMPARE(p.target.events[1].text, QStringLiteral("0"));

        // Beside the buttons, and on a row whose buttons are hidden: nothing.
        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(cell.right() - 2, cell.center().y()));
        deliverClicks();
        p.buttons->setItemVisible(QStringLiteral("1"), false);
        const QRect hidden = p.buttons->buttonRect(p.cell(1, 2), QStringLiteral("1"), 8);
        QVERIFY(hidden.isNull());
        // With no rectangle left to aim at, the click goes to a fixed spot, 12 pixels right of and
        // 15 below the cell's top left corner.
        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          p.cell(1, 2).topLeft() + QPoint(12, 15));
        deliverClicks();
        QCOMPARE(p.target.events.size(), 2);

        // A press on one button released on another is no click.
        QTest::mousePress(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, del.center());
        QTest::mouseRelease(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, edit.center());
        deliverClicks();
        QCOMPARE(p.target.events.size(), 2);

        // Button texts.
        QCOMPARE(p.buttons->getText(QStringLiteral("3"), 8), QStringLiteral("删除"));
        // Row 3 has no button with id 5, which reads as an empty text.
        QCOMPARE(p.buttons->getText(QStringLiteral("3"), 5), QString());
        p.buttons->setItemButtonText(QStringLiteral("3"), 8, QStringLiteral("开始安全性校验"));
        QCOMPARE(p.buttons->getText(QStringLiteral("3"), 8), QStringLiteral("开始安全性校验"));
        const QRect wider = p.buttons->buttonRect(cell, QStringLiteral("3"), 8);
        QVERIFY(wider.width() > del.width());
        // contentWidth() is measured from the left edge of the cell. If the widened button ended
        // at cell.left() + 150, the content width would have to be at least 150.
        QVERIFY(p.buttons->contentWidth() >= wider.right() - cell.left());
    }

    // A panel may rebuild the table from inside the click's handler (a reload, a filter).
    void handlerMayRebuildTableDuringClick()
    {
        Panel p;
        for (int i = 0; i < 20; ++i)
            p.addRow(QStringLiteral("r%1").arg(i));
        p.show();
        // Runs inside handleEvent, while the click is still being delivered. Events other than a
        // button click return early, so the table is rebuilt once for the one click.
        p.target.onEvent = [&p](int event, int, const QString&) {
            if (event != UW::EVT_TABLE_BUTTON_CLICKED)
                return;
            p.table->clear();
            for (int i = 0; i < 3; ++i)
                p.addRow(QStringLiteral("new%1").arg(i));
            p.table->flush();
        };
        // After the rebuild only rows 0 to 2 exist, so an index kept from the click on row 10
        // would point past the end.
        const QRect r = p.buttons->buttonRect(p.cell(10, 2), QStringLiteral("10"), 8);
        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        deliverClicks();
        QTRY_COMPARE(p.target.events.size(), 1);
        QCOMPARE(p.table->rowCount(), 3);
        QCOMPARE(p.table->model()->rowCount(), 3);
        // Runs whatever the click left in the event queue against the rebuilt table, then grab()
        // forces a paint of it.
        QTest::qWait(0);
        QVERIFY(!p.table->view()->grab().isNull());
    }

    // The receiver may destroy the table while it handles a click (the host closing the panel
    // during a box it runs): the view under the click must not be used afterwards.
    void handlerMayDestroyTheTable()
    {
        Panel p;
        for (int i = 0; i < 3; ++i)
            p.addRow(QStringLiteral("r%1").arg(i));
        p.show();
        // The QPointer becomes null once the list is destroyed. The handler holds its own copy, so
        // deleting a second time through it would be a delete of null, which does nothing.
        QPointer<UW::CWidgetList> list = p.list;
        p.target.onEvent = [list](int event, int, const QString&) {
            if (event == UW::EVT_TABLE_BUTTON_CLICKED)
                delete list.data();
        };
        const QRect r = p.buttons->buttonRect(p.cell(1, 2), QStringLiteral("1"), 8);
        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        deliverClicks();
        // From here on only the QPointer and the receiver are read, not the table or its view.
        QTRY_VERIFY(!list);
        QCOMPARE(p.target.events.size(), 1);
    }

    void clickableTextCellDelivers226()
    {
        Panel p;
        for (int i = 0; i < 3; ++i)
            p.addRow(QStringLiteral("m%1").arg(i));
        // The rows cover three cases: row 0 has a clickable text, row 1 a text that is not
        // clickable, and row 2 gets no item here. Only a click on row 0 may reach the receiver.
        p.texts->setItemText(QStringLiteral("0"), QStringLiteral("校验未通过"), false);
        p.texts->setItemColorKey(QStringLiteral("0"), QStringLiteral("clr_global_rise"), false);
        p.texts->setItemClickable(QStringLiteral("0"), true, true);
        p.texts->setItemText(QStringLiteral("1"), QStringLiteral("校验通过"), false);
        p.texts->setItemClickable(QStringLiteral("1"), false, false);
        p.show();

        QCOMPARE(p.texts->itemColorKey(QStringLiteral("0")), QStringLiteral("clr_global_rise"));
        // A row without a color key of its own reads as an empty one.
        QCOMPARE(p.texts->itemColorKey(QStringLiteral("2")), QString());
        QVERIFY(p.texts->isItemClickable(QStringLiteral("0")));
        QVERIFY(!p.texts->isItemClickable(QStringLiteral("1")));

        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, p.cell(1, 3).center());
        deliverClicks();
        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, p.cell(2, 3).center());
        deliverClicks();
        // Both clicks have been given their turn by deliverClicks(), so a count of zero means they
        // were dropped and are not merely still queued.
        QCOMPARE(p.target.events.size(), 0);
        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, p.cell(0, 3).center());
        deliverClicks();
        QTRY_COMPARE(p.target.events.size(), 1);
        QCOMPARE(p.target.events[0].event, int(UW::EVT_TABLE_TEXT_CLICKED));
        QCOMPARE(p.target.events[0].text, QStringLiteral("0"));

        // Plain cells select whole rows.
        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, p.cell(2, 0).center());
        deliverClicks();
        // selectedRows() returns only rows in which every column is selected, so one result for a
        // click in column 0 shows that the click selected the whole row.
        const QModelIndexList rows = p.table->view()->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].row(), 2);
    }

    void columnWidthsCoverWidestText()
    {
        Panel p;
        const QString cjk = QStringLiteral("功能扩展模块白名单的一个相当长的中文名称");
        const QString latin = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.example.com");
        p.addRow(QStringLiteral("a"));
        p.addRow(cjk);
        p.addRow(QStringLiteral("b"));
        // The long texts sit in different rows: row 1 for column 0, row 0 for column 1 and row 2
        // for column 4. Widths taken from just the first or the last row would fail the checks.
        p.table->setItemText(0, 1, latin);
        p.table->setItemText(2, 4, QStringLiteral("混合 mixed テキスト 123"));
        p.table->adjustColumnWidth();
        p.show();

        // The expected widths are measured with the view's own font metrics. The checks are lower
        // bounds, so a column may be wider than its text but not narrower.
        const QFontMetrics fm = p.table->view()->fontMetrics();
        const int margin = 6; // the item text margins of a plain cell
        QVERIFY2(p.table->columnWidth(0) >= fm.horizontalAdvance(cjk) + margin,
                 qPrintable(QStringLiteral("%1 < %2").arg(p.table->columnWidth(0)).arg(fm.horizontalAdvance(cjk))));
        QVERIFY(p.table->columnWidth(1) >= fm.horizontalAdvance(latin) + margin);
        QVERIFY(p.table->columnWidth(4) >= fm.horizontalAdvance(QStringLiteral("混合 mixed テキスト 123")) + margin);
        // Column 2 holds painted buttons, so the delegate and not the cell text says how wide it
        // must be.
        QVERIFY(p.table->columnWidth(2) >= p.buttons->contentWidth());
        // The header can have another font than the cells, so its caption is measured with the
        // header's metrics.
        const QFontMetrics hfm = p.table->view()->horizontalHeader()->fontMetrics();
        QVERIFY(p.table->columnWidth(3) >= hfm.horizontalAdvance(QStringLiteral("安全校验结果")));

        // The elided text would differ from the full text if the column were too narrow.
        const QRect cell = p.cell(1, 0);
        QCOMPARE(fm.elidedText(cjk, Qt::ElideRight, cell.width() - margin), cjk);

        // Widths only change at adjustColumnWidth(): one flush, once.
        const int before = p.table->columnWidth(0);
        const int row = p.addRow(cjk + cjk);
        Q_UNUSED(row)
        QCOMPARE(p.table->columnWidth(0), before); // not yet
        // Adding the row left the width as it was; this flush widens the column to the doubled
        // text.
        p.table->flush();
        QVERIFY(p.table->columnWidth(0) >= fm.horizontalAdvance(cjk + cjk) + margin);

        // A removed column is left alone.
        p.table->removeColumn(4);
        p.table->adjustColumnWidth();
        p.table->flush();
        QVERIFY(p.table->view()->isColumnHidden(4));
    }

    // The last shown column takes the room left, whichever columns were removed; it never
    // gets narrower than its text.
    void lastShownColumnFillsTheWidth()
    {
        Panel p;
        p.addRow(QStringLiteral("a"));
        p.show();
        QTableView* view = p.table->view();
        // Gives the first x past a column in viewport coordinates. A column at 400 that is 120
        // wide ends at 520, and it fills the view when that equals the viewport width.
        auto right = [&](int column) { return view->columnViewportPosition(column) + view->columnWidth(column); };
        QCOMPARE(right(4), view->viewport()->width());
        p.table->removeColumn(4);
        // With column 4 gone, column 3 is the last one shown and takes over the remaining room at
        // this flush.
        p.table->flush();
        QCOMPARE(right(3), view->viewport()->width());

        // When a text needs more than the room left, the column has to follow the text and not the
        // viewport.
        const QString wide(300, QLatin1Char('W'));
        p.table->setItemText(0, 3, wide);
        p.table->adjustColumnWidth();
        p.table->flush();
        QVERIFY(view->columnWidth(3) >= view->fontMetrics().horizontalAdvance(wide));
    }

    // Compares the cache with QFontMetricsF for the same font and device. A cache that measured
    // too little would make columns cut off their texts.
    void widthCacheMatchesShaping()
    {
        // Measured for the widget the text is painted on (QTest runs with AA_Use96Dpi while the
        // offscreen screen has 100 dpi: device-less metrics would be narrower).
        QWidget device;
        const QFont font = device.font();
        UW::CTextWidthCache cache(font, &device);
        const QFontMetricsF fm(font, &device);
        // The samples cover CJK, Latin and mixed texts. The emoji takes two QChars, a surrogate
        // pair, so adding up widths QChar by QChar would go wrong there.
        const QStringList samples = {QStringLiteral("网络连接名称"), QStringLiteral("10.0.0.1:8080"),
                                     QStringLiteral("Hello, World"), QStringLiteral("自定义"),
                                     QStringLiteral("校验未通过"), QStringLiteral("abc全局xyz"),
                                     QString::fromUtf8("emoji \xF0\x9F\x98\x80 text")};
        for (const QString& s : samples) {
            const qreal shaped = fm.horizontalAdvance(s);
            const int cached = cache.width(s);
            // The cache returns whole pixels. For a shaped width of 57.3 it may answer 57 to 60:
            // qFloor gives 57, and qCeil plus 2 gives 60.
            QVERIFY2(cached >= qFloor(shaped) && cached <= qCeil(shaped) + 2,
                     qPrintable(QStringLiteral("%1: cached %2 shaped %3").arg(s).arg(cached).arg(shaped)));
        }
        QCOMPARE(cache.width(QString()), 0);
    }

    // Removing rows one after another, each by a click on its own button: every row keeps its
    // items (buttons and texts) and a later click still names the row clicked.
    void removedRowsTakeTheirKeysAlong()
    {
        CRecordingTarget target;
        UW::CStandardSimpleTable* table = new UW::CStandardSimpleTable(0, &target);
        table->setColumnCount(3);
        auto* buttons = new UW::CBaseTableColumnMultiButtonsDelegate(1, table);
        auto* texts = new UW::CBaseTableColumnSimpleTextDelegate(2, table);
        table->setColumnDelegate(1, buttons);
        table->setColumnDelegate(2, texts);
        // The index returned by appendRow() is also the key of the row's delegate items, while n
        // only labels the texts. After removals the two differ: the label "r4" can sit in row 3
        // under key "3".
        const auto addRow = [&](int n) {
            const QString key = QString::number(table->appendRow());
            table->setItemText(key.toInt(), 0, QStringLiteral("r%1").arg(n));
            buttons->setItemButtons(key, {UW::ButtonData(1, QStringLiteral("删除"), 1)});
            buttons->setItemVisible(key, true);
            texts->setItemText(key, QStringLiteral("t%1").arg(n), false);
        };
        for (int n = 0; n < 6; ++n)
            addRow(n);
        // One key is no number and the other lies far beyond the six rows, so they show what
        // removals do to items that belong to no row.
        texts->setItemText(QStringLiteral("x"), QStringLiteral("not a row"), false);
        texts->setItemText(QStringLiteral("5000"), QStringLiteral("far"), false);
        // Removes the row from inside the handler of its own click, taking the key in the event as
        // the current row number.
        target.onEvent = [&](int event, int sub, const QString& text) {
            if (event == UW::EVT_TABLE_BUTTON_CLICKED && sub == 1)
                table->removeRow(text.toInt());
        };
        target.resize(600, 400);
        table->resize(600, 400);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));

        // Checks the table against the labels expected from row 0 on. The delegate text follows
        // from the label: "r4" gives "t4", since mid(1) drops the first letter. A failing check
        // returns from this lambda only, so the test goes on but is marked as failed.
        const auto expectRows = [&](const QStringList& names) {
            table->flush();
            QCOMPARE(table->rowCount(), names.size());
            QCOMPARE(table->model()->rowCount(), names.size());
            for (int row = 0; row < names.size(); ++row) {
                const QString key = QString::number(row);
                QCOMPARE(table->itemText(row, 0), names[row]);
                QCOMPARE(texts->getItemText(key), QStringLiteral("t") + names[row].mid(1));
                QVERIFY(buttons->isItemVisible(key));
            }
            // The key just past the last row must be empty again, otherwise the next appended row
            // would start with old buttons and texts.
            QVERIFY(!buttons->isItemVisible(QString::number(names.size())));
            QVERIFY(!texts->hasItem(QString::number(names.size())));
        };
        // Each entry holds the row to click, numbered as it is at that moment, and the labels left
        // afterwards. The second click on row 3 hits "r4", which moved up when "r3" was removed.
        const struct { int row; QStringList left; } clicks[] = {
            {3, {"r0", "r1", "r2", "r4", "r5"}},
            {3, {"r0", "r1", "r2", "r5"}},
            {0, {"r1", "r2", "r5"}},
            {2, {"r1", "r2"}},
        };
        for (const auto& click : clicks) {
            QVERIFY(CTableDriver::clickRowButton(table, click.row, 1, 1));
            QCOMPARE(target.events.last().text, QString::number(click.row));
            expectRows(click.left);
        }
        QCOMPARE(target.events.size(), 4);
        QCOMPARE(texts->getItemText(QStringLiteral("x")), QStringLiteral("not a row"));
        // Each of the four removals was of a row before 5000, so the item moved down by four, from
        // 5000 to 4996.
        QCOMPARE(texts->getItemText(QStringLiteral("4996")), QStringLiteral("far"));

        // Rows not yet shown by the view are removed the same way.
        addRow(6);
        addRow(7);
        // The rows are now r1, r2, r6 and r7, and the last two are not flushed yet. Removing row 2
        // drops r6, so r7 moves up while it is still pending.
        table->removeRow(2);
        table->removeRow(99); // out of range: nothing
        table->removeRow(-1);
        expectRows({"r1", "r2", "r7"});
        QVERIFY(CTableDriver::clickRowButton(table, 2, 1, 1));
        expectRows({"r1", "r2"});
    }

    // Texts and row items are kept in fixed chunks; a removal shifts every later row across
    // the chunk boundaries (cells and items fall on different ones) and empties the last row.
    void removalShiftsRowsAcrossStorageChunks_data()
    {
        // The rows are removed one after another, each number counted after the earlier removals.
        // {818, 819, 820} takes the original rows 818, 820 and 822, and {1023, 1023, 1024} the
        // original rows 1023, 1024 and 1026.
        QTest::addColumn<QList<int>>("removed");
        QTest::newRow("first row") << QList<int>{0};
        QTest::newRow("around cell chunk end") << QList<int>{818, 819, 820};
        QTest::newRow("around item chunk end") << QList<int>{1023, 1023, 1024};
        QTest::newRow("last row, then refill") << QList<int>{4999};
    }

    void removalShiftsRowsAcrossStorageChunks()
    {
        QFETCH(QList<int>, removed);
        Panel p;
        const int n = 5000;
        // The list mirrors the table: every removal is repeated on it, so names[row] is what that
        // row must hold in the end.
        QStringList names;
        for (int i = 0; i < n; ++i) {
            names << QStringLiteral("m%1").arg(i);
            p.addRow(names.last());
            p.texts->setItemText(QString::number(i), QStringLiteral("t%1").arg(i), false);
        }
        for (int row : removed) {
            p.table->removeRow(row);
            names.removeAt(row);
        }
        p.table->flush();
        QCOMPARE(p.table->rowCount(), names.size());
        for (int row = 0; row < names.size(); ++row) {
            const QString key = QString::number(row);
            QCOMPARE(p.table->itemText(row, 0), names[row]);
            QCOMPARE(p.texts->getItemText(key), QStringLiteral("t") + names[row].mid(1));
            QVERIFY(p.buttons->isItemVisible(key));
        }
        // The numbers freed at the end must hold neither text nor items. After three removals from
        // 5000 rows these are 4997 to 4999.
        for (int row = names.size(); row < n; ++row) {
            QCOMPARE(p.table->itemText(row, 0), QString());
            QVERIFY(!p.texts->hasItem(QString::number(row)));
            QVERIFY(!p.buttons->isItemVisible(QString::number(row)));
        }
        // A row appended after removals starts empty, whatever its chunk held before.
        const int row = p.table->appendRow();
        // The new row takes the first freed number, for example 4999 after one removal, where an
        // earlier row had a text and delegate items.
        QCOMPARE(row, names.size());
        QCOMPARE(p.table->itemText(row, 4), QString());
        QVERIFY(!p.texts->hasItem(QString::number(row)));
    }

    void simpleTableHasPlainLook()
    {
        // The argument is the table's id, not a number of columns or rows; the columns are set
        // separately.
        UW::CStandardSimpleTable t(3);
        QVERIFY(!t.view()->showGrid());
        QCOMPARE(t.id(), 3);
        t.setColumnCount(2);
        t.setItemText(t.appendRow(), 1, QStringLiteral("x"));
        t.flush();
        QCOMPARE(t.model()->rowCount(), 1);
        QCOMPARE(t.view()->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(t.view()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(t.view()->editTriggers(), QAbstractItemView::NoEditTriggers);
        // The resize mode is asked of section 0, which exists only because a row was appended and
        // flushed above.
        QCOMPARE(t.view()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    }

    void replacingADelegateDeletesTheOldOne()
    {
        UW::CStandardTable t(0);
        t.setColumnCount(3);
        QPointer<UW::CBaseTableColumnSimpleTextDelegate> first = new UW::CBaseTableColumnSimpleTextDelegate(1, &t);
        t.setColumnDelegate(1, first);
        t.setColumnDelegate(1, first); // same again: kept
        // The wait also runs deferred deletes, so a delegate wrongly scheduled for deletion by the
        // repeated call would be gone by now.
        QTest::qWait(0);
        QVERIFY(first);
        UW::CBaseTableColumnSimpleTextDelegate* second = new UW::CBaseTableColumnSimpleTextDelegate(1, &t);
        t.setColumnDelegate(1, second);
        QCOMPARE(t.columnDelegate(1), static_cast<UW::CBaseTableColumnWidgetDelegate*>(second));
        // The replaced delegate may be destroyed later than the call that replaces it, so its end
        // is waited for and not checked at once.
        QTRY_VERIFY(!first);
    }

    // A large fill with flushes interleaved ends with every row announced and the last page
    // painted; its cost is measured in bench/.
    void largeFillWithInterleavedFlushes()
    {
        Panel p;
        p.show();
        const int n = 60000;
        // Events run at every 5000th row starting with 0, which makes 12 turns for 60000 rows. The
        // first turn comes after a single row, and rows 55001 to 59999 are left to the final
        // flush.
        for (int i = 0; i < n; ++i) {
            const int row = p.addRow(QStringLiteral("module_%1").arg(i));
            const QString key = QString::number(row);
            p.texts->setItemText(key, QStringLiteral("校验通过"), false);
            p.texts->setItemColorKey(key, QStringLiteral("clr_text_default"), false);
            p.texts->setItemClickable(key, false, false);
            if (i % 5000 == 0)
                QCoreApplication::processEvents(); // flushes interleaved with the fill
        }
        p.table->flush();
        QCoreApplication::processEvents();
        QCOMPARE(p.table->model()->rowCount(), n);
        // Paint the last page: only visible rows are touched.
        p.table->view()->scrollToBottom();
        QCOMPARE(p.table->view()->grab().isNull(), false);
    }
};

// QTEST_MAIN supplies a main() that creates the application object and runs the private slots. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestKitTable)
#include "tst_kit_table.moc"
