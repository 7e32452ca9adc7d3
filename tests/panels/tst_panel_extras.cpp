// What both whitelist panels offer beyond their own parts: the count line under the table and
// a sort that holds across reloads and filters, with row actions still on the row clicked.
#include "PanelUnderTest.h"

#include "CTableDriver.h"

#include <QApplication>
#include <QDialog>
#include <QScopeGuard>
#include <QHeaderView>
#include <QTableView>
#include <QToolTip>

class TestPanelExtras : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }
    void cleanup()
    {
        QTest::qWait(0);
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a test leaked a top-level widget");
    }

    void bothPanels_data()
    {
        QTest::addColumn<PanelUnderTest::Kind>("kind");
        QTest::newRow("network") << PanelUnderTest::NETWORK;
        QTest::newRow("module") << PanelUnderTest::MODULE;
    }

    void countLineFollowsLoadsAndFilters_data() { bothPanels_data(); }
    void countLineFollowsLoadsAndFilters()
    {
        QFETCH(PanelUnderTest::Kind, kind);
        PanelUnderTest p(kind);
        QTRY_COMPARE(p.countText(), QStringLiteral("共 0 条"));
        p.load({"alpha", "beta", "gamma-2", "gamma-10"});
        QTRY_COMPARE(p.countText(), QStringLiteral("共 4 条"));

        p.filter(QStringLiteral("gamma"));
        QTRY_COMPARE(p.countText(), QStringLiteral("筛选出 2 / 4 条"));
        p.filter(QStringLiteral("zzz"));
        QTRY_COMPARE(p.countText(), QStringLiteral("无匹配项"));

        // A reload with a filter in the box: the filter stands over the new entries.
        p.setEntries({"alpha", "zzz-1", "beta"});
        QTest::mouseClick(p.byId<UW::CSmallNormalButton>(0), Qt::LeftButton);
        CTestEnvironment::settle();
        QTRY_COMPARE(p.countText(), QStringLiteral("筛选出 1 / 3 条"));

        p.filter(QString());
        QTRY_COMPARE(p.countText(), QStringLiteral("共 3 条"));
    }

    // The order chosen by a header click holds through a reload and a filter, and a row
    // button acts on the entry of the row it is drawn on.
    void sortHoldsAcrossReloadAndFilter_data() { bothPanels_data(); }
    void sortHoldsAcrossReloadAndFilter()
    {
        QFETCH(PanelUnderTest::Kind, kind);
        PanelUnderTest p(kind);
        p.load({"b-mid", "a-first", "c-last", "ab"});
        QHeaderView* hh = p.table()->view()->horizontalHeader();
        const QPoint pos(hh->sectionViewportPosition(0) + 10, hh->height() / 2);
        QTest::mouseClick(hh->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseClick(hh->viewport(), Qt::LeftButton, {}, pos);
        QCOMPARE(p.shownNames(), (QStringList{"c-last", "b-mid", "ab", "a-first"}));

        p.setEntries({"a-first", "d-new", "b-mid"});
        QTest::mouseClick(p.byId<UW::CSmallNormalButton>(0), Qt::LeftButton);
        CTestEnvironment::settle();
        QCOMPARE(p.shownNames(), (QStringList{"d-new", "b-mid", "a-first"}));
        p.filter(QStringLiteral("-"));
        QCOMPARE(p.shownNames(), (QStringList{"d-new", "b-mid", "a-first"}));
        p.filter(QStringLiteral("b"));
        QCOMPARE(p.shownNames(), (QStringList{"b-mid"}));
        p.filter(QString());

        // "删除" on the first row shown asks about that row's entry and sends it.
        p.driver.answerBox(QMessageBox::Yes);
        const int tableRow = p.table()->tableRow(0);
        QCOMPARE(p.table()->itemText(tableRow, 0), QStringLiteral("d-new"));
        QVERIFY(CTableDriver::clickRowButton(p.table(), tableRow, p.operationsColumn(), p.deleteButton()));
        CTestEnvironment::settle();
        QTRY_VERIFY(!p.driver.boxes().isEmpty());
        QVERIFY(p.driver.boxes()[0].buttons & QMessageBox::Yes); // the question, then the outcome
        const std::vector<CFakeStore::Request> sent = p.env.centre().operations(p.dataType());
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(int(sent[0].operate.m_vecDatas.size()), 1);
        QCOMPARE(sent[0].operate.m_vecDatas[0]->getKey(), std::string("d-new"));
    }
    // Sorted by a column of equal texts, clearing the filter shows what a reload shows: equal
    // texts in the result's order. A name the result gives twice shows once, its later record,
    // with equal texts in name order; so does a table whose entry was deleted since the load.
    void sortedClearShowsWhatAReloadShows_data()
    {
        QTest::addColumn<PanelUnderTest::Kind>("kind");
        QTest::addColumn<QStringList>("names"); // the second for chosen users, the rest for all
        QTest::addColumn<bool>("deleteFirst");
        QTest::addColumn<QStringList>("reloaded");
        QTest::addColumn<QStringList>("cleared");
        for (PanelUnderTest::Kind kind : {PanelUnderTest::NETWORK, PanelUnderTest::MODULE}) {
            const char* k = kind == PanelUnderTest::NETWORK ? "network" : "module";
            QTest::addRow("%s, every name once", k) << kind << QStringList{"d", "x", "c", "b"} << false
                                                    << QStringList{"d", "c", "b", "x"} << QStringList{"d", "c", "b", "x"};
            QTest::addRow("%s, a name twice", k) << kind << QStringList{"d", "x", "c", "b", "c"} << false
                                                 << QStringList{"d", "c", "b", "c", "x"}
                                                 << QStringList{"b", "c", "d", "x"};
            QTest::addRow("%s, an entry deleted since", k) << kind << QStringList{"d", "x", "c", "b"} << true
                                                           << QStringList{"d", "c", "b", "x"}
                                                           << QStringList{"b", "c", "x"};
        }
    }

    void sortedClearShowsWhatAReloadShows()
    {
        QFETCH(PanelUnderTest::Kind, kind);
        QFETCH(QStringList, names);
        QFETCH(bool, deleteFirst);
        QFETCH(QStringList, reloaded);
        QFETCH(QStringList, cleared);
        PanelUnderTest p(kind);
        p.load(names);
        p.table()->sortByColumn(p.scopeColumn(), Qt::AscendingOrder);
        p.panel->switchSystem(0, QString());
        CTestEnvironment::settle();
        QCOMPARE(p.shownNames(), reloaded);

        if (deleteFirst) {
            // The service answers the delete only after the filter is cleared.
            p.env.centre().hold();
            p.driver.answerBox(QMessageBox::Yes);
            QVERIFY(CTableDriver::clickRowButton(p.table(), p.table()->tableRow(0), p.operationsColumn(),
                                                 p.deleteButton()));
            QVERIFY(p.env.centre().waitHeld());
        }
        // Typed and entered, as p.filter() does, without waiting for the held service.
        for (const QString& text : {QStringLiteral("c"), QString()}) {
            p.filterEdit()->clear();
            QTest::keyClicks(p.filterEdit(), text);
            QTest::keyClick(p.filterEdit(), Qt::Key_Return);
        }
        QCOMPARE(p.shownNames(), cleared);
        if (deleteFirst) {
            p.driver.answerBox(QMessageBox::Ok); // the outcome
            p.env.centre().release();
            CTestEnvironment::settle();
        }
    }

    // F5 refreshes, Ctrl+F goes to the filter, a pause in typing filters, Del asks the row's
    // delete question (on the row shown, sorted or not) and does nothing without the right.
    void keysDoWhatTheirControlsDo_data() { bothPanels_data(); }
    void keysDoWhatTheirControlsDo()
    {
        QFETCH(PanelUnderTest::Kind, kind);
        PanelUnderTest p(kind);
        p.load({"alpha", "beta", "gamma-2", "gamma-10"});
        QTableView* view = p.table()->view();
        view->setFocus();
        const int loads = p.env.centre().queryCount(p.dataType());
        QTest::keyClick(view, Qt::Key_F5);
        CTestEnvironment::settle();
        QCOMPARE(p.env.centre().queryCount(p.dataType()), loads + 1);

        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(p.filterEdit()));
        QTest::keyClicks(p.filterEdit(), QStringLiteral("gam"));
        QCOMPARE(p.shownNames().size(), 4); // not yet: typing goes on
        QTRY_COMPARE(p.shownNames(), (QStringList{"gamma-10", "gamma-2"}));
        QTRY_COMPARE(p.countText(), QStringLiteral("筛选出 2 / 4 条"));
        p.filter(QString());

        // Sorted descending, the first row shown is "gamma-2"; Del on it asks, No keeps it.
        p.table()->sortByColumn(0, Qt::DescendingOrder);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(p.table()->model()->index(0, 0)).center());
        p.driver.answerBox(QMessageBox::No);
        QTest::keyClick(view, Qt::Key_Delete);
        QTRY_COMPARE(p.driver.boxes().size(), 1);
        QVERIFY(p.driver.boxes()[0].buttons & QMessageBox::Yes);
        CTestEnvironment::settle();
        QVERIFY(p.env.centre().operations(p.dataType()).empty());
        p.driver.answerBox(QMessageBox::Yes);
        QTest::keyClick(view, Qt::Key_Delete);
        QTRY_COMPARE(int(p.env.centre().operations(p.dataType()).size()), 1);
        QCOMPARE(p.env.centre().operations(p.dataType())[0].operate.m_vecDatas[0]->getKey(), std::string("gamma-2"));
        CTestEnvironment::settle();
    }

    void delNeedsTheDeleteRight_data() { bothPanels_data(); }
    void delNeedsTheDeleteRight()
    {
        QFETCH(PanelUnderTest::Kind, kind);
        PanelUnderTest p(kind, false);
        p.load({"alpha", "beta"});
        QTableView* view = p.table()->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(p.table()->model()->index(0, 0)).center());
        QTest::keyClick(view, Qt::Key_Delete);
        QTest::qWait(50);
        QVERIFY(p.driver.boxes().isEmpty());
        QVERIFY(p.env.centre().operations(p.dataType()).empty());
    }

    // The scope cell of a custom entry names its users; a module's name cell shows its MD5.
    void tooltipsNameUsersAndMd5_data() { bothPanels_data(); }
    void tooltipsNameUsersAndMd5()
    {
        QFETCH(PanelUnderTest::Kind, kind);
        PanelUnderTest p(kind);
        p.load({"alpha", "beta"});
        const int scope = kind == PanelUnderTest::NETWORK ? 3 : 4;
        auto tipAt = [&p](int row, int column) {
            QTableView* view = p.table()->view();
            const QRect cell = view->visualRect(p.table()->model()->index(p.table()->viewRow(row), column));
            QHelpEvent help(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(view->viewport(), &help);
            return QToolTip::text();
        };
        QTRY_COMPARE(tipAt(1, scope), QStringLiteral("zhangsan、lisi、777"));
        QCOMPARE(tipAt(0, scope), QStringLiteral("全局"));
        if (kind == PanelUnderTest::MODULE)
            QCOMPARE(tipAt(1, 0), QStringLiteral("MD5: 0123456789abcdef0123456789abcd11"));
        else
            QCOMPARE(tipAt(1, 0), QStringLiteral("beta"));
        QToolTip::hideText();
    }

    // The entry dialog opens with the cursor in its first field that can be edited; Enter in
    // the last field saves; Esc closes without saving.
    void entryDialogKeys_data() { bothPanels_data(); }
    void entryDialogKeys()
    {
        QFETCH(PanelUnderTest::Kind, kind);
        PanelUnderTest p(kind);
        p.load({"alpha"});
        const bool network = kind == PanelUnderTest::NETWORK;
        QString focused;
        // A failed check still closes the dialog: the test must not hang in it.
        auto closeAfter = [](QWidget* dialog) {
            return qScopeGuard([dialog]() {
                if (dialog->isVisible())
                    static_cast<QDialog*>(dialog)->reject();
            });
        };
        p.driver.onModal([&](QWidget* dialog) {
            auto closer = closeAfter(dialog);
            QTRY_VERIFY(qobject_cast<UW::CLineEdit*>(dialog->focusWidget()));
            focused = QString::number(static_cast<UW::CLineEdit*>(dialog->focusWidget())->id());
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
            QVERIFY(!dialog->isVisible());
        });
        QTest::mouseClick(p.byId<UW::CSmallNormalButton>(1), Qt::LeftButton);
        QTRY_COMPARE(p.driver.pendingActions(), 0);
        QCOMPARE(focused, QStringLiteral("2")); // the name
        QVERIFY(p.env.centre().operations(p.dataType()).empty());

        p.driver.onModal([&](QWidget* dialog) {
            auto closer = closeAfter(dialog);
            QTRY_VERIFY(qobject_cast<UW::CLineEdit*>(dialog->focusWidget()));
            QCOMPARE(static_cast<UW::CLineEdit*>(dialog->focusWidget())->id(), 2); // again, after a reuse
            QTest::keyClicks(dialog->focusWidget(), QStringLiteral("delta"));
            QList<UW::CLineEdit*> edits = dialog->findChildren<UW::CLineEdit*>();
            for (UW::CLineEdit* e : edits) {
                if (network && e->id() == 3)
                    QTest::keyClicks(e, QStringLiteral("10.0.0.9"));
                if (network && e->id() == 4)
                    QTest::keyClicks(e, QStringLiteral("9000"));
                if (!network && e->id() == 3)
                    QTest::keyClicks(e, QStringLiteral("0123456789abcdef0123456789abcdef"));
            }
            for (UW::CLineEdit* e : edits) {
                if (e->id() == (network ? 9 : 7)) { // the remark, the last field
                    e->setFocus();
                    QTest::keyClick(e, Qt::Key_Return);
                }
            }
            QTRY_VERIFY(!dialog->isVisible()); // saved
        });
        p.driver.answerBox(QMessageBox::Ok);
        QTest::mouseClick(p.byId<UW::CSmallNormalButton>(1), Qt::LeftButton);
        QTRY_COMPARE(int(p.env.centre().operations(p.dataType()).size()), 1);
        QCOMPARE(p.env.centre().operations(p.dataType())[0].operate.m_vecDatas[0]->getKey(), std::string("delta"));
        CTestEnvironment::settle();
    }
};

QTEST_MAIN(TestPanelExtras)
#include "tst_panel_extras.moc"
