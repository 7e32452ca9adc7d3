// Sorting kit tables by a header click: each column by the kind its texts read as, ascending then
// descending, in the view only (row keys, texts and row buttons stay with their rows), kept
// across clear, refill and row removal; exports and copies follow the order shown.
#include "KitTablePanel.h"

#include "kit/CTableActions.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QtTest>

// Table clicks reach their receiver on the next event-loop turn.
static void deliverClicks()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

namespace {

void clickHeader(UW::CStandardTable* table, int column)
{
    QHeaderView* hh = table->view()->horizontalHeader();
    const QPoint pos(hh->sectionViewportPosition(column) + hh->sectionSize(column) / 2, hh->height() / 2);
    QTest::mouseClick(hh->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    deliverClicks();
}

// Column c of the rows in the order shown.
QStringList shown(UW::CStandardTable* table, int column)
{
    table->flush();
    QStringList out;
    QAbstractItemModel* m = table->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out.append(m->index(r, column).data().toString());
    return out;
}

} // namespace

class TestKitTableSort : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        QTest::qWait(0);
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a test leaked a top-level widget");
    }

    void headerClickSortsByKind_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("addresses with ports")
            << QStringList{"10.0.0.10:80", "192.168.1.1:21", "10.0.0.9:443", "10.0.0.9:80", "2.0.0.1:1"}
            << QStringList{"2.0.0.1:1", "10.0.0.9:80", "10.0.0.9:443", "10.0.0.10:80", "192.168.1.1:21"};
        QTest::newRow("addresses, IPv6 and a host name after")
            << QStringList{"[::1]:80", "gw.local:80", "10.0.0.2", "::ffff:10.0.0.1", "[fe80::1]:8"}
            << QStringList{"[::1]:80", "::ffff:10.0.0.1", "10.0.0.2", "[fe80::1]:8", "gw.local:80"};
        QTest::newRow("numbers and amounts")
            << QStringList{"1,200.50", "-3", "25", "100", "9.75", "-", ""}
            << QStringList{"-", "", "-3", "9.75", "25", "100", "1,200.50"};
        QTest::newRow("dates and times")
            << QStringList{"2026-12-23 09:30:00", "2026-12-03 10:00:00", "2025-01-01", "2026-12-23 09:05:07"}
            << QStringList{"2025-01-01", "2026-12-03 10:00:00", "2026-12-23 09:05:07", "2026-12-23 09:30:00"};
        QTest::newRow("Chinese texts by collation")
            << QStringList{"张三", "李四", "王五", "阿明", "北京"}
            << QStringList{"阿明", "北京", "李四", "王五", "张三"};
        QTest::newRow("texts with an empty one and a repeated one")
            << QStringList{"李四", "", "张三", "李四", "阿明"}
            << QStringList{"", "阿明", "李四", "李四", "张三"};
    }

    // Ascending on the first click, descending on the second; the table's rows stay in place.
    void headerClickSortsByKind()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, ascending);
        Panel p;
        for (const QString& t : texts) {
            const int row = p.table->appendRow();
            p.table->setItemText(row, 4, t);
        }
        p.show();

        clickHeader(p.table, 4);
        QCOMPARE(p.table->sortColumn(), 4);
        QCOMPARE(p.table->sortOrder(), Qt::AscendingOrder);
        QCOMPARE(shown(p.table, 4), ascending);
        clickHeader(p.table, 4);
        QCOMPARE(p.table->sortOrder(), Qt::DescendingOrder);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        // Equal keys (the two empty texts) keep their table order in both directions.
        if (ascending.mid(0, 2) == QStringList{"-", ""})
            descending = QStringList(descending.mid(0, descending.size() - 2)) << "-" << "";
        QCOMPARE(shown(p.table, 4), descending);
        for (int r = 0; r < texts.size(); ++r)
            QCOMPARE(p.table->itemText(r, 4), texts[r]);
    }

    // Sorted, a row's buttons and check text stay on that row and a click carries its own row
    // key; the sort holds through clear and refill, later rows and a row removal. A click on
    // the buttons column sorts nothing.
    void rowKeysFollowRowsWhileSorted()
    {
        Panel p;
        for (const char* name : {"c", "a", "d", "b"}) {
            const int row = p.addRow(QString::fromUtf8(name));
            p.texts->setItemText(QString::number(row), QStringLiteral("校验%1").arg(name), false);
        }
        p.show();
        clickHeader(p.table, 0);
        QCOMPARE(shown(p.table, 0), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(p.table->viewRow(1), 0); // "a" is table row 1
        QCOMPARE(p.table->tableRow(0), 1);

        // The first row shown is table row 1: its button says so.
        const QModelIndex first = p.table->model()->index(0, 2);
        const QRect button = p.buttons->buttonRect(p.table->view()->visualRect(first), QStringLiteral("1"), 8);
        QVERIFY(!button.isNull());
        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, {}, button.center());
        deliverClicks();
        QTRY_COMPARE(p.target.count(227), 1);
        QCOMPARE(p.target.events.last().text, QStringLiteral("1"));

        // The check texts sort too (their delegate's texts).
        clickHeader(p.table, 3);
        QCOMPARE(p.table->sortColumn(), 3);
        QCOMPARE(shown(p.table, 0), (QStringList{"a", "b", "c", "d"}));
        clickHeader(p.table, 3);
        QCOMPARE(shown(p.table, 0), (QStringList{"d", "c", "b", "a"}));
        clickHeader(p.table, 2); // row buttons: no sort
        QCOMPARE(p.table->sortColumn(), 3);
        QCOMPARE(p.table->view()->horizontalHeader()->sortIndicatorSection(), 3);
        QVERIFY(p.table->view()->horizontalHeader()->isSortIndicatorShown());

        // Reload: cleared and refilled in another order; the order shown holds.
        clickHeader(p.table, 0);
        p.table->clear();
        for (const char* name : {"y", "x", "z"})
            p.addRow(QString::fromUtf8(name));
        QCOMPARE(shown(p.table, 0), (QStringList{"x", "y", "z"}));
        p.addRow(QStringLiteral("a0")); // a later row goes to its place
        QCOMPARE(shown(p.table, 0), (QStringList{"a0", "x", "y", "z"}));
        p.table->removeRow(0); // "y"
        QCOMPARE(shown(p.table, 0), (QStringList{"a0", "x", "z"}));
        QCOMPARE(p.table->itemText(2, 0), QStringLiteral("a0"));
        QCOMPARE(p.table->viewRow(2), 0);
        QVERIFY(!p.buttons->itemButtons(QStringLiteral("2")).isEmpty());
        p.table->setItemText(1, 0, QStringLiteral("zz")); // "z" renamed: moves to the end
        QCOMPARE(shown(p.table, 0), (QStringList{"a0", "x", "zz"}));

        p.table->sortByColumn(-1, Qt::AscendingOrder);
        QCOMPARE(shown(p.table, 0), (QStringList{"x", "zz", "a0"}));
    }

    // A reload while sorted (cleared and refilled, as the panels do) shows the new rows in
    // order at once: texts seen before and new ones, a row's button carries the key of the row
    // it shows, and the selection stays on its row through a later row's arrival.
    void reloadWhileSortedKeepsOrderAndRowKeys_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("reload");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("texts, some seen before")
            << 0 << QStringList{"深圳", "北京", "上海"} << QStringList{"上海", "阿明", "深圳", "北京", "张三"}
            << QStringList{"阿明", "北京", "上海", "深圳", "张三"};
        QTest::newRow("texts, none seen before")
            << 0 << QStringList{"b", "a"} << QStringList{"d", "c", "e"} << QStringList{"c", "d", "e"};
        QTest::newRow("addresses") << 1 << QStringList{"10.0.0.2:80", "10.0.0.1:80"}
                                   << QStringList{"10.0.0.10:1", "10.0.0.1:80", "9.0.0.1:8"}
                                   << QStringList{"9.0.0.1:8", "10.0.0.1:80", "10.0.0.10:1"};
    }

    void reloadWhileSortedKeepsOrderAndRowKeys()
    {
        QFETCH(int, column);
        QFETCH(QStringList, first);
        QFETCH(QStringList, reload);
        QFETCH(QStringList, ascending);
        Panel p;
        auto fill = [&](const QStringList& texts) {
            p.table->clear();
            for (const QString& t : texts) {
                const int row = p.addRow(column == 0 ? t : QStringLiteral("n%1").arg(t));
                p.table->setItemText(row, column, t);
            }
        };
        fill(first);
        p.show();
        clickHeader(p.table, column);
        fill(reload);
        QCOMPARE(shown(p.table, column), ascending);
        for (int v = 0; v < ascending.size(); ++v) {
            const int row = p.table->tableRow(v);
            QCOMPARE(p.table->itemText(row, column), ascending[v]);
            QCOMPARE(p.table->viewRow(row), v);
        }
        // The button of the last row shown reports that row's own key.
        const int lastView = ascending.size() - 1;
        const QString lastKey = QString::number(p.table->tableRow(lastView));
        const QRect button = p.buttons->buttonRect(p.table->view()->visualRect(p.table->model()->index(lastView, 2)),
                                                   lastKey, 8);
        QVERIFY(!button.isNull());
        QTest::mouseClick(p.table->view()->viewport(), Qt::LeftButton, {}, button.center());
        deliverClicks();
        QTRY_COMPARE(p.target.count(227), 1);
        QCOMPARE(p.target.events.last().text, lastKey);

        // Descending after a second reload of the same texts.
        clickHeader(p.table, column);
        fill(reload);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(shown(p.table, column), descending);

        // The selected row stays selected when a row that sorts first arrives.
        p.table->view()->selectRow(0);
        const int selected = p.table->tableRow(0);
        const int row = p.addRow(QStringLiteral("0"));
        p.table->setItemText(row, column, ascending.last() + QLatin1Char('z'));
        p.table->flush();
        QCOMPARE(p.table->tableRow(0), row);
        const QModelIndexList rows = p.table->view()->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(p.table->tableRow(rows.first().row()), selected);
    }

    // A refill that brings every row's text back in its row keeps the order from before; any
    // other refill is sorted again: the order shown is the rows' own either way.
    void refillWhileSortedShowsItsOwnOrder_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("refill");
        QTest::addColumn<bool>("turnWhileEmpty"); // descending chosen between the clear and the refill
        QTest::addColumn<QVector<int>>("rowsShown");
        // Refills with fewer rows first, one a string of one-letter texts (a filter's subsets).
        QTest::addColumn<QStringList>("between");
        const QStringList cadb{"c", "a", "d", "b"};
        QTest::newRow("the same texts in the same rows") << cadb << cadb << false << QVector<int>{1, 3, 0, 2} << QStringList();
        QTest::newRow("one text changed") << cadb << QStringList{"c", "e", "d", "b"} << false
                                          << QVector<int>{3, 0, 2, 1} << QStringList();
        QTest::newRow("the rows in another order") << cadb << QStringList{"a", "b", "c", "d"} << false
                                                   << QVector<int>{0, 1, 2, 3} << QStringList();
        QTest::newRow("two rows swap their texts") << cadb << QStringList{"a", "c", "d", "b"} << false
                                                   << QVector<int>{0, 3, 1, 2} << QStringList();
        QTest::newRow("repeated texts, the same in the same rows") << QStringList{"b", "a", "b", "a"}
                                                                   << QStringList{"b", "a", "b", "a"} << false
                                                                   << QVector<int>{1, 3, 0, 2} << QStringList();
        QTest::newRow("equal texts keep the table's order") << QStringList{"b", "a", "b", "a"}
                                                            << QStringList{"a", "b", "a", "b"} << false
                                                            << QVector<int>{0, 2, 1, 3} << QStringList();
        QTest::newRow("a row more") << cadb << QStringList{"c", "a", "d", "b", "a"} << false
                                    << QVector<int>{1, 4, 3, 0, 2} << QStringList();
        QTest::newRow("a row fewer") << cadb << QStringList{"c", "a", "d"} << false << QVector<int>{1, 0, 2} << QStringList();
        QTest::newRow("the same texts, descending chosen while empty") << cadb << cadb << true
                                                                        << QVector<int>{2, 0, 3, 1} << QStringList();
        const QStringList subset{"da"};
        QTest::newRow("after a subset, the same texts in the same rows") << cadb << cadb << false
                                                                         << QVector<int>{1, 3, 0, 2} << subset;
        QTest::newRow("after a subset, one text changed") << cadb << QStringList{"c", "e", "d", "b"} << false
                                                          << QVector<int>{3, 0, 2, 1} << subset;
        QTest::newRow("after a subset, the rows in another order") << cadb << QStringList{"a", "b", "c", "d"}
                                                                   << false << QVector<int>{0, 1, 2, 3} << subset;
        QTest::newRow("after a subset, descending chosen while empty") << cadb << cadb << true
                                                                       << QVector<int>{2, 0, 3, 1} << subset;
        QTest::newRow("after two subsets") << cadb << cadb << false << QVector<int>{1, 3, 0, 2}
                                           << QStringList{"dab", "d"};
    }

    void refillWhileSortedShowsItsOwnOrder()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, refill);
        QFETCH(bool, turnWhileEmpty);
        QFETCH(QVector<int>, rowsShown);
        QFETCH(QStringList, between);
        Panel p;
        for (const QString& t : first)
            p.addRow(t);
        p.show();
        clickHeader(p.table, 0);
        for (const QString& letters : between) {
            p.table->clear();
            p.table->flush();
            QStringList part;
            for (const QChar c : letters)
                part << QString(c);
            for (const QString& t : part)
                p.addRow(t);
            p.table->flush();
            std::sort(part.begin(), part.end());
            QCOMPARE(shown(p.table, 0), part);
        }
        p.table->clear();
        p.table->flush();
        if (turnWhileEmpty)
            p.table->sortByColumn(0, Qt::DescendingOrder);
        for (const QString& t : refill)
            p.addRow(t);
        p.table->flush();
        QVector<int> rows;
        for (int v = 0; v < refill.size(); ++v) {
            rows.append(p.table->tableRow(v));
            QCOMPARE(p.table->viewRow(rows.last()), v);
        }
        QCOMPARE(rows, rowsShown);
        QStringList texts;
        for (int row : rowsShown)
            texts.append(refill[row]);
        QCOMPARE(shown(p.table, 0), texts);
    }

    // Export and copy take the order shown.
    void exportAndCopyFollowTheSort()
    {
        Panel p;
        for (const char* name : {"b", "c", "a"})
            p.addRow(QString::fromUtf8(name));
        p.show();
        clickHeader(p.table, 0);
        clickHeader(p.table, 0); // descending
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sorted.csv"));
        UW::CTableActions* actions = UW::CTableActions::of(p.table->view());
        QVERIFY(actions->exportTo(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[1].startsWith("c,10.0.0.1:80"));
        QVERIFY(lines[2].startsWith("b,10.0.0.0:80"));
        QVERIFY(lines[3].startsWith("a,10.0.0.2:80"));

        p.table->view()->selectRow(0);
        p.table->view()->setFocus();
        QTest::keyClick(p.table->view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("c\t10.0.0.1:80\t\tremark\n"));
    }
};

QTEST_MAIN(TestKitTableSort)
#include "tst_kit_table_sort.moc"
