// What both whitelist panels offer beyond their own parts: the count line under the table and
// a sort that holds across reloads and filters, with row actions still on the row clicked.
#include "PanelUnderTest.h"

#include "CTableDriver.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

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
};

QTEST_MAIN(TestPanelExtras)
#include "tst_panel_extras.moc"
