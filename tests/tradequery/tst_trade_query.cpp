/*
 * Drives the trade query pages through their real widgets and a fake store, then checks what the
 * store was asked and what the table, loading mask, tip and message boxes show. init() and
 * cleanup() give each test its own environment and modal driver, with the clock fixed at kToday so
 * that dates are predictable. page() returns a shown widget that has been reset and given a
 * module; the test sets the store's answer and then clicks. runQuery() covers a whole query, while
 * hold(), waitHeld() and release() split one so that a test can act with the answer still under
 * way. The panel test takes the longer path, from a table row's button into the modal dialog.
 */
#include "CMetaMethods.h"
#include "CModalDriver.h"
#include "CTableDriver.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "controls/CHpfDataModel.h"
#include "controls/CHpfDataTable.h"
#include "kit/CBaseTabPage.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CLoadingMaskWidget.h"
#include "kit/CMessageTip.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CSoftCalendarLineEdit.h"
#include "kit/CStandardTabControl.h"
#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"
#include "module/CStrengthenTradeListPanel.h"
#include "records/CDealDetail.h"
#include "records/COrderDetail.h"
#include "records/CTradeStatsDetail.h"
#include "records/DataTypes.h"
#include "tradequery/CStrengthenTradeQueryDialog.h"
#include "tradequery/CStrengthenTradeQueryWidget.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"
#include "utils/CTodayClock.h"

#include <QApplication>
#include <QMetaMethod>
#include <QTableView>
#include <QtTest>
#include <climits>
#include <deque>
#include <mutex>
#include <memory>

using namespace rkservice;

namespace {

// Set as the clock's day in init(). Statistics pages default to the day before, 2026-03-01, which
// is also the date stats() puts in its record; orders and deals are dated on the day itself.
const QDate kToday(2026, 3, 2);
const int kQueryButton = 1;
// Column and button id passed to CTableDriver::clickRowButton() to open the dialog from a panel
// row. kQueryButton is an id inside the page instead.
const int kOperateColumn = 2;
const int kTradeQueryButton = 83;

// The sequence number is what a test reads back to tell which orders survived, so orders in one
// result need different ones. Number and status are parameters because together they decide
// whether an order is shown. Without a terminal the link stays null.
boost::shared_ptr<COrderDetail> order(int seq, int orderNo, int status, const CTerminalInfoPtr& terminal = {})
{
    boost::shared_ptr<COrderDetail> o(new COrderDetail());
    o->m_strOrderDate = "20260302";
    o->m_strOrderTime = "093000";
    o->m_nSeqNo = seq;
    o->m_strSecCode = "600101";
    o->m_strSecName = "示例科技";
    o->m_nOrderNo = orderNo;
    o->m_nOrderStatus = status;
    o->m_ptrTerminalInfo = terminal;
    return o;
}

// The same null terminal default as in order(); the deal number is what sets one deal apart from
// another.
boost::shared_ptr<CDealDetail> deal(const std::string& no, const CTerminalInfoPtr& terminal = {})
{
    boost::shared_ptr<CDealDetail> d(new CDealDetail());
    d->m_strDealDate = "20260302";
    d->m_strDealTime = "093001";
    d->m_strDealNo = no;
    d->m_strFundAccount = "100200300";
    // Filled in although eachKindShowsItsColumns() expects the deal table to have no column for
    // it.
    d->m_dComssion = 5;
    d->m_ptrTerminalInfo = terminal;
    return d;
}

// The account key is what the page looks up in its account map. The order count of 3 is read back
// later as proof that the record's own columns are filled too.
boost::shared_ptr<CTradeStatsDetail> stats(const std::string& accountKey)
{
    boost::shared_ptr<CTradeStatsDetail> s(new CTradeStatsDetail());
    s->m_strTradeDate = "20260301";
    s->m_accountInfoKey = accountKey;
    s->m_nOrderCount = 3;
    return s;
}

// A linked terminal with a given mark. The mark matters as well as the link: mark 0 is shown with
// the same text as no terminal at all.
CTerminalInfoPtr terminal(int64_t mark)
{
    CTerminalInfoPtr t(new CTerminalInfo());
    t->m_nTerminalMark = mark;
    return t;
}

// Searches all descendants of the page and picks the button by its id. Returns null when there is
// none, so callers have to check before using it.
UW::CSmallNormalButton* queryButton(QWidget* page)
{
    for (UW::CSmallNormalButton* b : page->findChildren<UW::CSmallNormalButton*>()) {
        if (b->id() == kQueryButton)
            return b;
    }
    return nullptr;
}

// Starts a query and returns without waiting for the answer; callers let it come in with settle().
// A failing QVERIFY leaves only this helper, so the calling test is marked failed but goes on.
void clickQuery(QWidget* page)
{
    UW::CSmallNormalButton* b = queryButton(page);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

// The shown texts of one column, row by row.
QStringList columnTexts(KDS::CHpfDataTable* table, int column)
{
    // The flush has to come before the rows are counted, or updates still waiting in the table
    // would be missed.
    table->flush();
    QStringList out;
    const QAbstractItemModel* model = table->view()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, column).data().toString();
    return out;
}

// Answers the queries in turn from a list, after the hold of the fake store.
class CSequenceStore : public CFakeStore
{
public:
    // Queues one answer. Answers are handed out in the order they were queued, one for each query,
    // whatever data type the query asks for.
    void answerNext(const std::vector<IDataPtr>& records, const utils::RKError& err = utils::RKError())
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back({records, err});
    }

    // Runs the base query first and then replaces its records and error with the queued answer.
    // With the queue empty, the base class's own result stands.
    utils::RKError query(const CItsmQueryDataReq& req, std::vector<IDataPtr>& records) override
    {
        // Called before the lock is taken because it blocks while the store is held; with the
        // mutex locked, answerNext() would be blocked for just as long.
        utils::RKError err = CFakeStore::query(req, records);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_answers.empty()) {
            records = m_answers.front().first;
            err = m_answers.front().second;
            m_answers.pop_front();
        }
        return err;
    }

private:
    std::mutex m_mutex;
    std::deque<std::pair<std::vector<IDataPtr>, utils::RKError>> m_answers;
};

// Gives the tests the panel's trade query dialog.
class TestPanel : public KDS::CStrengthenTradeListPanel
{
public:
    UW::CStandardTable* table() const { return m_pTable; }
    KDS::CStrengthenTradeQueryDialog* queryDialog() const { return m_pQueryDialog; }
};

} // namespace

class TestTradeQuery : public QObject
{
    Q_OBJECT
private:
    // A fresh pair for each test, made in init(). The environment is created first and destroyed
    // last.
    std::unique_ptr<CTestEnvironment> m_env;
    std::unique_ptr<CModalDriver> m_driver;

    // The centre's store of the current environment. A new environment is made for each test, so a
    // reference must not be kept past cleanup().
    CFakeStore& store() { return m_env->centre(); }

    // A shown page of one kind for module "A", as the dialog prepares it.
    std::unique_ptr<KDS::CStrengthenTradeQueryWidget> page(int dataType,
                                                          const std::map<std::string, IDataPtr>& accounts = {})
    {
        // Has no parent, so the returned pointer is the sole owner and a test may destroy the page
        // early with reset().
        std::unique_ptr<KDS::CStrengthenTradeQueryWidget> w(new KDS::CStrengthenTradeQueryWidget(dataType, nullptr));
        w->resize(1000, 500);
        w->show();
        // Puts the dates at the default the clock gives. The module name set next is what a query
        // sends as its parameter.
        w->resetQuery();
        w->setModuleInfo(QStringLiteral("A"), accounts);
        return w;
    }

    // Queries the page and waits for the result to be shown.
    void runQuery(KDS::CStrengthenTradeQueryWidget* w)
    {
        // The click only starts the query. settle() lets the answer arrive and flush() brings the
        // table up to date, so the row count can be read as soon as this returns.
        clickQuery(w);
        CTestEnvironment::settle();
        w->table()->flush();
    }

private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    // Qt Test calls this before each test function, and for data-driven tests before each data
    // row, so no row sees requests or boxes left by another.
    void init()
    {
        // Set before the environment and the pages exist, so a default date taken while they are
        // being built already comes from kToday.
        utils::CTodayClock::setToday(kToday);
        m_env.reset(new CTestEnvironment());
        m_driver.reset(new CModalDriver());
    }

    void cleanup()
    {
        // A modal box that the test did not announce fails it here. The count has to be read
        // before the driver is destroyed.
        QCOMPARE(m_driver->unexpectedCount(), 0);
        m_driver.reset();
        m_env.reset();
        utils::CTodayClock::setToday(QDate());
        // Objects handed to deleteLater() would otherwise wait for an event loop and could live on
        // into the next test, so their deletion is forced now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void datesStartAtTheirDayAndCannotGoBeyondIt_data()
    {
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QDate>("day");
        QTest::newRow("statistics: yesterday") << int(DATA_TYPE_TRADE_STATS) << kToday.addDays(-1);
        QTest::newRow("deals: today") << int(DATA_TYPE_DEAL) << kToday;
        QTest::newRow("orders: today") << int(DATA_TYPE_ORDER) << kToday;
    }

    // Checks the default date, its upper limit and the effect of a new day on both date fields.
    void datesStartAtTheirDayAndCannotGoBeyondIt()
    {
        QFETCH(int, dataType);
        QFETCH(QDate, day);
        auto w = page(dataType);
        for (UW::CSoftCalendarLineEdit* edit : {w->startDateEdit(), w->endDateEdit()}) {
            QCOMPARE(edit->getDate(), day);
            QCOMPARE(edit->maximumDate(), day);
            // For deals this tries 2026-03-03 against a limit of 2026-03-02; the field has to stay
            // at 2026-03-02.
            edit->setDate(day.addDays(1));
            QCOMPARE(edit->getDate(), day);
        }
        // A day later the next showing moves both the date and its limit.
        w->startDateEdit()->setDate(day.addDays(-10));
        // The start date has just been moved ten days back, for statistics to 2026-02-19. After
        // the clock moves on, resetQuery() must bring it to 2026-03-02, which shows that the date
        // is replaced and not merely kept when it is within the limit.
        utils::CTodayClock::setToday(kToday.addDays(1));
        w->resetQuery();
        QCOMPARE(w->startDateEdit()->getDate(), day.addDays(1));
        QCOMPARE(w->endDateEdit()->maximumDate(), day.addDays(1));
    }

    void queryAsksTheCentreForTheModuleAndDays_data()
    {
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QString>("tableName");
        QTest::newRow("statistics") << int(DATA_TYPE_TRADE_STATS) << "";
        QTest::newRow("deals") << int(DATA_TYPE_DEAL) << "DealTradeFrameWork";
        QTest::newRow("orders") << int(DATA_TYPE_ORDER) << "OrderTradeFrameWork";
    }

    void queryAsksTheCentreForTheModuleAndDays()
    {
        QFETCH(int, dataType);
        QFETCH(QString, tableName);
        // Another client exists beside the centre, yet the query must reach the centre's store,
        // and exactly once.
        m_env->addClient("branch");
        auto w = page(dataType);
        // Replaces the "A" set by page(). A name outside ASCII also checks the conversion, since
        // the request holds a std::string that is read back here as UTF-8.
        w->setModuleInfo(QStringLiteral("网格交易"), {});
        // Equal days are a valid range.
        w->startDateEdit()->setDate(QDate(2026, 2, 27));
        w->endDateEdit()->setDate(QDate(2026, 2, 27));
        clickQuery(w.get());
        // Looked at before settle(): the mask must be up as soon as the click returns and down
        // again once the answer has been handled.
        QVERIFY(w->loadingMask()->isVisible());
        CTestEnvironment::settle();
        QVERIFY(!w->loadingMask()->isVisible());
        const auto sent = store().queries(dataType);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(QString::fromStdString(sent[0].query.m_strParam), QStringLiteral("网格交易"));
        QCOMPARE(sent[0].query.m_strBeginDate, std::string("20260227"));
        QCOMPARE(sent[0].query.m_strEndDate, std::string("20260227"));
        QCOMPARE(QString::fromStdString(sent[0].query.m_strTableName), tableName);

        // Only the start date moves. back() is the newest request, which must carry 20260105
        // together with the unchanged end of 20260227.
        w->startDateEdit()->setDate(QDate(2026, 1, 5));
        clickQuery(w.get());
        CTestEnvironment::settle();
        QCOMPARE(store().queries(dataType).back().query.m_strBeginDate, std::string("20260105"));
        QCOMPARE(store().queries(dataType).back().query.m_strEndDate, std::string("20260227"));
    }

    // A refused range must leave everything as it was: no request, no mask, and the rows of the
    // last good query still in the table.
    void startAfterEndIsRefusedWithATip()
    {
        auto w = page(DATA_TYPE_DEAL);
        store().setQueryResult(DATA_TYPE_DEAL, {deal("d1")});
        runQuery(w.get());
        QCOMPARE(w->table()->rowCount(), 1);
        // Forgets the first, valid query, so that an empty request list later proves the refused
        // click sent nothing.
        store().clearRequests();

        w->startDateEdit()->setDate(kToday);
        w->endDateEdit()->setDate(kToday.addDays(-1));
        clickQuery(w.get());
        CTestEnvironment::settle();
        QCOMPARE(UW::CMessageTip::currentTip(), QStringLiteral("开始日期不能大于结束日期!"));
        QCOMPARE(UW::CMessageTip::currentAnchor(), static_cast<QWidget*>(w->startDateEdit()));
        QVERIFY(store().requests().empty());
        QCOMPARE(w->table()->rowCount(), 1);
        QVERIFY(!w->loadingMask()->isVisible());
        // The tip is reached through static functions and not through the page, so it is taken
        // down here rather than left for later tests to find.
        UW::CMessageTip::hideTip();
    }

    void ordersWithoutAUsableNumberAreDropped_data()
    {
        QTest::addColumn<int>("orderNo");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("shown");
        // A number of zero or below drops the order when its status is 56, while the same 0 with
        // status 57 stays. A positive number such as 5 is enough to keep status 56.
        QTest::newRow("no number, rejected") << 0 << 56 << false;
        QTest::newRow("negative number, rejected") << -1 << 56 << false;
        QTest::newRow("number 5, rejected") << 5 << 56 << true;
        QTest::newRow("no number, filled") << 0 << 57 << true;
        // INT_MAX means that the number was not set. It drops the order under all three statuses
        // tried, even under 57, which lets 0 through.
        QTest::newRow("not set, rejected") << INT_MAX << 56 << false;
        QTest::newRow("not set, filled") << INT_MAX << 57 << false;
        QTest::newRow("not set, unsent") << INT_MAX << 48 << false;
    }

    void ordersWithoutAUsableNumberAreDropped()
    {
        QFETCH(int, orderNo);
        QFETCH(int, status);
        QFETCH(bool, shown);
        // The order under test has sequence number 1. Order 2, with number 7 and status 50, is
        // expected in each case, so an empty table cannot pass for a correctly dropped order.
        auto w = page(DATA_TYPE_ORDER);
        // A record of another type in an order result is skipped.
        store().setQueryResult(DATA_TYPE_ORDER, {order(1, orderNo, status), deal("x"), order(2, 7, 50)});
        runQuery(w.get());
        // Looks the column up by record field, so the test does not depend on where the column
        // stands in the table.
        const int seqColumn = w->table()->getColumnIdByFileId(COrderDetail::ITEM_m_nSeqNo);
        QCOMPARE(columnTexts(w->table(), seqColumn), shown ? (QStringList{"1", "2"}) : (QStringList{"2"}));
    }

    void terminalTextFollowsTheLinkedTerminal_data()
    {
        QTest::addColumn<int>("dataType");
        QTest::addColumn<int>("link"); // -1: none, else the mark
        QTest::addColumn<QString>("text");
        // Two record types with three links each give six rows. No terminal and mark 0 expect the
        // same text; only mark 9 expects the other one.
        for (int type : {int(DATA_TYPE_DEAL), int(DATA_TYPE_ORDER)}) {
            const char* kind = type == DATA_TYPE_DEAL ? "deal" : "order";
            QTest::addRow("%s without terminal", kind) << type << -1 << QStringLiteral("其他终端");
            QTest::addRow("%s, mark 0", kind) << type << 0 << QStringLiteral("其他终端");
            QTest::addRow("%s, mark 9", kind) << type << 9 << QStringLiteral("本终端");
        }
    }

    void terminalTextFollowsTheLinkedTerminal()
    {
        QFETCH(int, dataType);
        QFETCH(int, link);
        QFETCH(QString, text);
        auto w = page(dataType);
        // A link of -1 gives a null pointer. Zero and above give a real terminal with that mark,
        // which keeps "no terminal" and "mark 0" apart as inputs.
        const CTerminalInfoPtr t = link < 0 ? CTerminalInfoPtr() : terminal(link);
        // The test keeps a shared pointer to the very record it gives the store, so it can read
        // what the page wrote into it. Both branches are converted to IDataPtr because the deal
        // and order pointers have no common type of their own.
        IDataPtr record = dataType == DATA_TYPE_DEAL ? IDataPtr(deal("d1", t)) : IDataPtr(order(1, 100, 50, t));
        store().setQueryResult(dataType, {record});
        runQuery(w.get());
        // Written into the record itself, and shown.
        const std::string& written = dataType == DATA_TYPE_DEAL ? boost::static_pointer_cast<CDealDetail>(record)->m_strTerminal
                                                                : boost::static_pointer_cast<COrderDetail>(record)->m_strTerminal;
        QCOMPARE(QString::fromStdString(written), text);
        const int column = w->table()->getColumnIdByFileId(dataType == DATA_TYPE_DEAL ? int(CDealDetail::ITEM_m_strTerminal)
                                                                                       : int(COrderDetail::ITEM_m_strTerminal));
        QCOMPARE(columnTexts(w->table(), column), QStringList{text});
    }

    void eachKindShowsItsColumns()
    {
        auto statsPage = page(DATA_TYPE_TRADE_STATS);
        KDS::CHpfDataTable* t = statsPage->table();
        // A negative id means that the field has no column in the table.
        QVERIFY(t->getColumnIdByFileId(CTradeStatsDetail::ITEM_m_accountInfoKey) < 0);
        // All record fields less the hidden account key, plus the four account columns the page
        // adds: N fields give N + 3 visible columns.
        QCOMPARE(t->visibleColumnCount(), int(CTradeStatsDetail::fields().size()) - 1 + 4);
        QStringList added;
        // The added columns are the last four, after those of the record;
        // statisticsShowTheirAccount() finds them by the same rule.
        for (int c = t->columnCount() - 4; c < t->columnCount(); ++c) {
            QVERIFY(!t->isColumnRemoved(c));
            QVERIFY(qobject_cast<UW::CBaseTableColumnSimpleTextDelegate*>(t->columnDelegate(c)));
            added << t->columnHeader(c);
        }
        QCOMPARE(added, (QStringList{"账号类型", "证券公司", "账号名称", "资金账号"}));

        auto dealPage = page(DATA_TYPE_DEAL);
        // The commission is the one field a deal page leaves out, hence the count of fields less
        // one. An order page shows all of its fields.
        QVERIFY(dealPage->table()->getColumnIdByFileId(CDealDetail::ITEM_m_dComssion) < 0);
        QCOMPARE(dealPage->table()->visibleColumnCount(), int(CDealDetail::fields().size()) - 1);

        auto orderPage = page(DATA_TYPE_ORDER);
        QCOMPARE(orderPage->table()->visibleColumnCount(), int(COrderDetail::fields().size()));
        QCOMPARE(orderPage->table()->columnHeader(orderPage->table()->getColumnIdByFileId(COrderDetail::ITEM_m_nOrderStatus)),
                 QStringLiteral("委托状态"));
    }

    // The meta-object order the host relies on; what was added comes after it. The
    // dialog has no meta-object of its own.
    void metaObjectOrder()
    {
        const QStringList methods = CMetaMethods::own(&KDS::CStrengthenTradeQueryWidget::staticMetaObject);
        QCOMPARE(QString::fromLatin1(KDS::CStrengthenTradeQueryWidget::staticMetaObject.className()),
                 QStringLiteral("KDS::CStrengthenTradeQueryWidget"));
        // Makes sure both methods exist before their order is compared, so a missing one is
        // reported as such.
        QVERIFY(methods.size() >= 2);
        QCOMPARE(methods.mid(0, 2),
                 QStringList({CMetaMethods::normalized("signal ", "sigUpdateTable(const std::vector<rkservice::IDataPtr>&)"),
                              CMetaMethods::normalized("protected slot ", "slotUpdateTable(const std::vector<rkservice::IDataPtr>&)")}));
        // moc numbers signals before slots. A second signal would take index 1 and push
        // slotUpdateTable to 2, so only slots or other non-signal methods may be added.
        for (const QString& added : methods.mid(2))
            QVERIFY2(!added.startsWith(QLatin1String("signal ")), qPrintable(added));

        QWidget parent;
        KDS::CStrengthenTradeQueryDialog dialog(&parent);
        // A class without Q_OBJECT reports the meta-object of its nearest base that has one. The
        // name seen here must therefore belong to a base outside the KDS namespace.
        QVERIFY(dialog.metaObject() != &KDS::CStrengthenTradeQueryWidget::staticMetaObject);
        QVERIFY(!QByteArray(dialog.metaObject()->className()).startsWith("KDS::"));
    }

    // Each page's export is named for its kind and module.
    void exportNamesThePageAndModule_data()
    {
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QString>("name");
        QTest::newRow("statistics") << int(DATA_TYPE_TRADE_STATS) << "交易统计-A-20260302-093000.csv";
        QTest::newRow("deals") << int(DATA_TYPE_DEAL) << "成交明细-A-20260302-093000.csv";
        QTest::newRow("orders") << int(DATA_TYPE_ORDER) << "委托明细-A-20260302-093000.csv";
    }

    void exportNamesThePageAndModule()
    {
        QFETCH(int, dataType);
        QFETCH(QString, name);
        auto w = page(dataType);
        const UW::CTableActions* actions = UW::CTableActions::of(w->table()->view());
        QVERIFY(actions);
        // The time is passed in and not taken from the clock: 09:30 on kToday becomes
        // 20260302-093000. The "A" in the name is the module set by page().
        QCOMPARE(actions->defaultFileName(QDateTime(kToday, QTime(9, 30))), name);
    }

    // Follows four records through the added account columns, whose texts are kept in the column
    // delegates under each row's key.
    void statisticsShowTheirAccount()
    {
        std::map<std::string, IDataPtr> accounts;
        IDataPtr known = testrec::account(1, "演示证券", "张三普通账户", "100200300");
        // The map is keyed by the account record's own key, the string a statistics record
        // carries, and holds the inner account info rather than the record around it.
        accounts[known->getKey()] = boost::static_pointer_cast<CItsmAccountInfo>(known)->m_accountInfo;
        auto w = page(DATA_TYPE_TRADE_STATS, accounts);
        // A known account, one the map lacks, a byte-different key, and a record of another type.
        store().setQueryResult(DATA_TYPE_TRADE_STATS,
                               {stats(known->getKey()), stats("1_999"), stats(known->getKey() + " "), deal("d9")});
        runQuery(w.get());
        KDS::CHpfDataTable* t = w->table();
        // The deal is not dropped here, unlike in an order result: it keeps a row, which must then
        // stay blank.
        QCOMPARE(t->rowCount(), 4);
        const int first = t->columnCount() - 4;
        auto cell = [&](int row, int column) { return t->view()->model()->index(row, column).data().toString(); };
        QStringList shown;
        QStringList numbersOfUnknown;
        for (int c = first; c < first + 4; ++c) {
            // Texts are asked of the delegate by row key, not by model index, so each row's key is
            // fetched from the data model first.
            auto* d = qobject_cast<UW::CBaseTableColumnSimpleTextDelegate*>(t->columnDelegate(c));
            const QString key = t->getDataModel()->rowAt(0)->key();
            shown << d->getItemText(key);
            QVERIFY(!d->isItemClickable(key));
            // An account the list lacks is named by its number, in the fund account column alone.
            for (int r = 1; r < 3; ++r) {
                const QString rowKey = t->getDataModel()->rowAt(r)->key();
                // Rows 1 and 2 have no account in the map. hasItem() must be true for them in the
                // last added column and false in the other three.
                QCOMPARE(d->hasItem(rowKey), c == first + 3);
                if (d->hasItem(rowKey))
                    numbersOfUnknown << d->getItemText(rowKey);
            }
            // The deal in row 3 has no account key, so none of the four columns may hold a text
            // for it.
            QVERIFY(!d->hasItem(t->getDataModel()->rowAt(3)->key()));
        }
        QCOMPARE(shown, (QStringList{"普通账户", "演示证券", "张三普通账户", "100200300"}));
        // The number is the part of the key after the underscore: "1_999" gives "999". The known
        // key with a blank added gives "100200300 " with the blank kept, so keys are compared byte
        // for byte and not trimmed.
        QCOMPARE(numbersOfUnknown, (QStringList{"999", "100200300 "}));
        QCOMPARE(cell(0, t->getColumnIdByFileId(CTradeStatsDetail::ITEM_m_nOrderCount)), QStringLiteral("3"));
        QCOMPARE(cell(3, t->getColumnIdByFileId(CTradeStatsDetail::ITEM_m_nOrderCount)), QString()); // not statistics
    }

    // The first query puts a row into the table, so the zero rows afterwards show that an empty
    // answer clears the old result.
    void emptyResultShowsAnEmptyTableAndNoMessage()
    {
        auto w = page(DATA_TYPE_DEAL);
        store().setQueryResult(DATA_TYPE_DEAL, {deal("d1")});
        runQuery(w.get());
        store().setQueryResult(DATA_TYPE_DEAL, {});
        runQuery(w.get());
        QCOMPARE(w->table()->rowCount(), 0);
        // An empty answer is a valid result and must not be reported like a failed query.
        QVERIFY(m_driver->boxes().isEmpty());
        QVERIFY(!w->loadingMask()->isVisible());
    }

    // A failure shows the store's own text in a box and empties the table, unlike a refused date
    // range, which keeps the old rows.
    void failedQueryIsReported()
    {
        auto w = page(DATA_TYPE_ORDER);
        store().setQueryResult(DATA_TYPE_ORDER, {order(1, 5, 50)});
        runQuery(w.get());
        store().setQueryError(DATA_TYPE_ORDER, "交易数据服务不可用");
        // Arranged before the query because the box is modal: with no answer ready, runQuery()
        // would be stuck in it. An announced box also does not count as unexpected in cleanup().
        m_driver->answerBox(QMessageBox::Ok);
        runQuery(w.get());
        QCOMPARE(m_driver->boxes().size(), 1);
        QCOMPARE(m_driver->boxes()[0].title, QStringLiteral("提示"));
        QCOMPARE(m_driver->boxes()[0].text, QStringLiteral("交易数据服务不可用"));
        QCOMPARE(w->table()->rowCount(), 0);
        QVERIFY(!w->loadingMask()->isVisible());
    }

    void aResultOfAnEarlierShowingIsDropped()
    {
        auto w = page(DATA_TYPE_DEAL);
        store().setQueryResult(DATA_TYPE_DEAL, {deal("of A")});
        store().hold();
        clickQuery(w.get());
        // Makes sure the query has reached the store before the page is reset. Without this wait
        // the reset could come before the request was under way, and nothing would be tested.
        QVERIFY(store().waitHeld());
        // Shown again, for module B, before A's answer arrives.
        w->resetQuery();
        w->setModuleInfo(QStringLiteral("B"), {});
        store().release();
        // A's answer arrives only now, when the page already belongs to B. It must add no row and
        // must not leave the mask up.
        CTestEnvironment::settle();
        w->table()->flush();
        QCOMPARE(w->table()->rowCount(), 0);
        QVERIFY(!w->loadingMask()->isVisible());

        // A later click's answer is the one shown.
        store().setQueryResult(DATA_TYPE_DEAL, {deal("of B")});
        // Dropping the stale answer must not make the page deaf to its next query.
        runQuery(w.get());
        QCOMPARE(w->table()->rowCount(), 1);
    }

    // Two clicks overlap and the first one fails. Only the second may decide what is shown, so the
    // failure must raise no box and the two later rows must appear.
    void anOlderClicksFailureDoesNotHideTheLaterQuery()
    {
        boost::shared_ptr<CSequenceStore> sequence(new CSequenceStore());
        // Takes the place of the centre's store for this test, so the answers come from the
        // sequence and not from store().
        utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), sequence);
        // The old answer has one record and an error, the later one two records and none. A leak
        // of the first would show as a box or as a row count other than 2.
        sequence->answerNext({deal("old")}, utils::RKError::fail("超时"));
        sequence->answerNext({deal("d1"), deal("d2")});
        auto w = page(DATA_TYPE_DEAL);
        sequence->hold();
        clickQuery(w.get());
        // The first query must be in the store before the second click; otherwise the two could
        // take each other's answers.
        QVERIFY(sequence->waitHeld());
        clickQuery(w.get()); // the second query waits behind the first
        sequence->release();
        CTestEnvironment::settle();
        w->table()->flush();
        QVERIFY(m_driver->boxes().isEmpty());
        QCOMPARE(w->table()->rowCount(), 2);
        QVERIFY(!w->loadingMask()->isVisible());
    }

    void completionAfterTheWidgetIsGoneIsDropped()
    {
        auto w = page(DATA_TYPE_ORDER);
        store().setQueryResult(DATA_TYPE_ORDER, {order(1, 5, 50)});
        store().hold();
        clickQuery(w.get());
        QVERIFY(store().waitHeld());
        // Destroys the page while its query is still held; the answer is let through only
        // afterwards.
        w.reset();
        store().release();
        CTestEnvironment::settle(); // a completion reaching the destroyed page would crash here
        QVERIFY(m_driver->boxes().isEmpty());
    }

    void panelOpensTheDialogForModuleAThenB()
    {
        m_env->setRights({12536});
        // The modules and the account are in the store before switchSystem() makes the panel load,
        // so both rows exist when the test looks for them.
        store().setQueryResult(12398, {testrec::module("A", "0123456789abcdef0123456789abcdef"),
                                       testrec::module("B", "0123456789abcdef0123456789abcdef")});
        IDataPtr account = testrec::account(1, "演示证券", "张三普通账户", "100200300");
        store().setQueryResult(12203, {account});
        TestPanel panel;
        panel.resize(1400, 700);
        panel.show();
        panel.switchSystem(0, QString());
        CTestEnvironment::settle();
        panel.table()->flush();

        QString title;
        QStringList tabs;
        int tab = -1;
        bool partsShown = false;
        // Run by the modal driver while the dialog is open. What the test checks after closing is
        // copied into the captured variables.
        auto look = [&](QWidget* w) {
            auto* dialog = dynamic_cast<KDS::CStrengthenTradeQueryDialog*>(w);
            QVERIFY(dialog);
            title = dialog->title();
            // look() runs once for each opening, so the tab names of the first must not add up
            // with those of the second.
            tabs.clear();
            for (int i = 0; i < dialog->tabControl()->count(); ++i)
                tabs << dialog->tabControl()->tabText(i);
            tab = dialog->tabControl()->currentIndex();
            // The current page shows its date fields, its button and its table.
            auto* shown = dynamic_cast<KDS::CStrengthenTradeQueryWidget*>(dialog->tabControl()->page(tab)->content());
            // Becomes false if the current page is not a query widget, or if one of the four parts
            // is missing or hidden.
            partsShown = shown != nullptr;
            if (shown) {
                for (QWidget* part : std::initializer_list<QWidget*>{shown->startDateEdit(), shown->endDateEdit(),
                                                                     queryButton(shown), shown->table()})
                    partsShown = partsShown && part && part->isVisible();
            }
            for (auto* p : {dialog->statsWidget(), dialog->dealWidget(), dialog->orderWidget()}) {
                // The title starts with four characters and " - ", seven in all, so mid(7) leaves
                // the module name. All three pages must have it, not just the current one.
                QCOMPARE(p->moduleName(), title.mid(7));
                // On the second opening this also shows that the deal found for module A has been
                // cleared, and that the dates are back at their default.
                QCOMPARE(p->table()->rowCount(), 0);
                QCOMPARE(p->startDateEdit()->getDate(), p->defaultDate());
            }
            // Query deals of this module, and leave the dialog on the order tab.
            store().setQueryResult(DATA_TYPE_DEAL, {deal("d1")});
            // The deal page is queried although its tab is not current: tab 0 is on the first
            // opening and tab 2 on the second.
            clickQuery(dialog->dealWidget());
            CTestEnvironment::settle();
            QCOMPARE(dialog->dealWidget()->table()->rowCount(), 1);
            dialog->tabControl()->setCurrentIndex(2);
            // Ends the dialog's modal loop; until then the code that opened it cannot go on.
            dialog->reject();
        };
        // Makes no assumption about how the panel sorts its rows. There are just two modules, so B
        // is in row 1 - rowA.
        const int rowA = panel.table()->itemText(0, 0) == QLatin1String("A") ? 0 : 1;
        // Registered before the click, because the click is what brings up the modal dialog that
        // look() has to close.
        m_driver->onModal(look);
        QVERIFY(CTableDriver::clickRowButton(panel.table(), rowA, kOperateColumn, kTradeQueryButton));
        // Waits until look() has been used up; the captured variables have no values from this
        // opening before that.
        QTRY_COMPARE(m_driver->pendingActions(), 0);
        QCOMPARE(title, QStringLiteral("交易查询 - A"));
        QCOMPARE(tabs, (QStringList{"交易统计", "成交明细", "委托明细"}));
        QCOMPARE(tab, 0);
        QVERIFY(partsShown);
        // The panel still holds the dialog after it was closed. The same one serves module B,
        // which is why the tab chosen in look() is kept.
        QCOMPARE(panel.queryDialog()->statsWidget()->moduleName(), QStringLiteral("A"));
        QCOMPARE(store().queries(DATA_TYPE_DEAL).back().query.m_strParam, std::string("A"));

        m_driver->onModal(look);
        QVERIFY(CTableDriver::clickRowButton(panel.table(), 1 - rowA, kOperateColumn, kTradeQueryButton));
        QTRY_COMPARE(m_driver->pendingActions(), 0);
        QCOMPARE(title, QStringLiteral("交易查询 - B"));
        QCOMPARE(tab, 2); // the tab left current stays current
        QVERIFY(partsShown);
        QCOMPARE(store().queries(DATA_TYPE_DEAL).back().query.m_strParam, std::string("B"));
    }
};

// Supplies main() with an application object. The test class is declared in a .cpp file, so its
// moc output has to be included after it.
QTEST_MAIN(TestTradeQuery)
#include "tst_trade_query.moc"
