// Loads 20 000, 200 000 and 2 000 000 deal records into the trade query's deal page, through the
// service (query sent, records queued back, table filled, first paint) and through its result slot
// alone, and compares, in the same run, with a QStandardItemModel holding the same texts in a
// QTableView (filled the fast way: rows appended before the model is set on the view; not at
// 2 000 000, where it needs gigabytes) and with building the strings alone. Then the first sort
// click at 200 000 and the statistics page.
// Run by hand (RelWithDebInfo): ./bench_trade_load [runs]

#include "CTestEnvironment.h"

#include "controls/CHpfDataModel.h"
#include "controls/CHpfDataTable.h"
#include "kit/CTableActions.h"
#include "kit/KitEvents.h"
#include "records/CTradeStatsDetail.h"
#include "records/CDealDetail.h"
#include "records/DataTypes.h"
#include "records/TypeManager.h"
#include "tradequery/CStrengthenTradeQueryWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace rkservice;

namespace {

// Exposes the page's protected result slot.
class CBenchPage : public KDS::CStrengthenTradeQueryWidget
{
public:
    explicit CBenchPage(int dataType = DATA_TYPE_DEAL) : KDS::CStrengthenTradeQueryWidget(dataType, nullptr) {}
    void load(const std::vector<IDataPtr>& records) { slotUpdateTable(records); }
    // The query button: the page clears its table and asks the service.
    void queryNow() { handleEvent(UW::EVT_BUTTON_CLICKED, 1, 0, QString(), nullptr); }
};

// Sends the page's query and waits for its rows to be shown and painted.
double loadThroughService(CBenchPage& page)
{
    QElapsedTimer t;
    t.start();
    page.queryNow();
    CTestEnvironment::settle();
    page.table()->flush();
    QCoreApplication::processEvents(); // the paints the load asks for
    return t.nsecsElapsed() / 1e6;
}

std::vector<IDataPtr> makeStats(int count)
{
    std::vector<IDataPtr> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        boost::shared_ptr<CTradeStatsDetail> s(new CTradeStatsDetail());
        s->m_strTradeDate = "202612" + std::to_string(10 + i % 18);
        s->m_accountInfoKey = "1_" + std::to_string(100200300 + i / 18);
        s->m_nOrderCount = i % 40;
        s->m_nDealCount = i % 30;
        s->m_nCancelCount = i % 7;
        s->m_dBuyAmount = 1000.0 * (i % 977);
        s->m_dSellAmount = 900.0 * (i % 991);
        s->m_dDealAmount = s->m_dBuyAmount + s->m_dSellAmount;
        out.push_back(s);
    }
    return out;
}

const char* const kNames[] = {"示例科技", "样本银行", "演示能源", "测试医药", "模拟制造", "范例指数ETF"};

std::vector<IDataPtr> makeRecords(int count)
{
    std::vector<IDataPtr> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        boost::shared_ptr<CDealDetail> d(new CDealDetail());
        d->m_strDealDate = "202612" + std::to_string(10 + i % 18);
        char time[16]; // the values make at most 9 bytes; the compiler counts 7 to 9
        std::snprintf(time, sizeof time, "%02d%02d%02d", 9 + i / 3600 % 6, i / 60 % 60, i % 60);
        d->m_strDealTime = time;
        d->m_strSecCode = std::to_string(600000 + i % 997);
        d->m_strSecName = kNames[i % 6];
        d->m_nDirection = 1 + i % 2;
        d->m_dDealPrice = 3.5 + (i % 5000) / 100.0;
        d->m_nDealQty = 100 * (1 + i % 50);
        d->m_dDealAmount = d->m_dDealPrice * d->m_nDealQty;
        d->m_dComssion = std::max(5.0, d->m_dDealAmount * 0.00025);
        d->m_strDealNo = std::to_string(5200000 + i);
        d->m_nOrderNo = 310000 + i / 2;
        d->m_strFundAccount = i % 3 ? "100200300" : "880001";
        if (i % 3) {
            d->m_ptrTerminalInfo.reset(new CTerminalInfo());
            d->m_ptrTerminalInfo->m_nTerminalMark = i % 2;
        }
        out.push_back(d);
    }
    return out;
}

// The texts of the columns the deal page shows, formatted as the page shows them.
QStringList texts(const CDealDetail& d)
{
    const std::string date = d.m_strDealDate.substr(0, 4) + "-" + d.m_strDealDate.substr(4, 2) + "-" + d.m_strDealDate.substr(6);
    const std::string time = d.m_strDealTime.substr(0, 2) + ":" + d.m_strDealTime.substr(2, 2) + ":" + d.m_strDealTime.substr(4);
    const bool own = d.m_ptrTerminalInfo && d.m_ptrTerminalInfo->m_nTerminalMark != 0;
    return {QString::fromStdString(date),
            QString::fromStdString(time),
            QString::fromStdString(d.m_strSecCode),
            QString::fromStdString(d.m_strSecName),
            QString::fromStdString(TypeManager::instance()->getEnumItemName("rkservice::ETradeDirection", d.m_nDirection,
                                                                            VO_TRADER_STOCK)),
            QString::number(d.m_dDealPrice, 'f', 3),
            QString::number(d.m_nDealQty),
            QString::number(d.m_dDealAmount, 'f', 2),
            QString::fromStdString(d.m_strDealNo),
            QString::number(d.m_nOrderNo),
            QString::fromStdString(d.m_strFundAccount),
            own ? QStringLiteral("本终端") : QStringLiteral("其他终端")};
}

long rssKb()
{
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void releaseMemory()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    malloc_trim(0);
}

double ms(qint64 ns) { return ns / 1e6; }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures
{
    double load = 0, standard = 0, floor = 0, service = 0, serviceFirst = 0;
    double tableMb = 0, recordsMb = 0, standardMb = 0;
    int rows = 0;
};

Figures measure(CTestEnvironment& env, int count, int runs, bool standardModel)
{
    Figures f;
    releaseMemory();
    long before = rssKb();
    const std::vector<IDataPtr> records = makeRecords(count);
    f.recordsMb = (rssKb() - before) / 1024.0;
    std::vector<double> load, standard, floor;
    for (int run = 0; run < runs; ++run) {
        // Floor: every shown cell's string.
        {
            QElapsedTimer t;
            t.start();
            std::vector<QStringList> built;
            built.reserve(records.size());
            for (const IDataPtr& r : records)
                built.push_back(texts(static_cast<const CDealDetail&>(*r)));
            floor.push_back(ms(t.nsecsElapsed()));
        }

        // QStandardItemModel, rows appended before it is set on the view, then laid out and shown.
        if (standardModel) {
            releaseMemory();
            before = rssKb();
            QElapsedTimer t;
            t.start();
            std::unique_ptr<QStandardItemModel> model(new QStandardItemModel(0, 12));
            for (const IDataPtr& r : records) {
                QList<QStandardItem*> row;
                for (const QString& text : texts(static_cast<const CDealDetail&>(*r)))
                    row << new QStandardItem(text);
                model->appendRow(row);
            }
            QTableView view;
            view.resize(1100, 560);
            view.verticalHeader()->setDefaultSectionSize(30);
            view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            view.setModel(model.get());
            view.resizeColumnsToContents();
            view.show();
            QCoreApplication::processEvents();
            standard.push_back(ms(t.nsecsElapsed()));
            if (run == 0)
                f.standardMb = (rssKb() - before) / 1024.0;
        }

        releaseMemory();
    }
    // The page's load is a few milliseconds at the small size: more runs steady its median.
    const int pageRuns = count <= 20000 ? 5 * runs : runs;
    for (int run = 0; run < pageRuns; ++run) {
        // The deal page: result records in, terminal texts written, rows made, table filled,
        // widths from every row, shown.
        {
            releaseMemory();
            std::unique_ptr<CBenchPage> page(new CBenchPage());
            page->resize(1100, 600);
            page->show();
            QCoreApplication::processEvents();
            before = rssKb();
            QElapsedTimer t;
            t.start();
            page->load(records);
            page->table()->flush();
            QCoreApplication::processEvents();
            load.push_back(ms(t.nsecsElapsed()));
            if (run == 0)
                f.tableMb = (rssKb() - before) / 1024.0;
            f.rows = page->table()->getDataModel()->rowCount();
        }
        releaseMemory();
    }
    // Through the service, as the query button does: the first load and the fastest.
    env.centre().setQueryResult(DATA_TYPE_DEAL, records);
    std::vector<double> service;
    for (int run = 0; run < runs; ++run) {
        releaseMemory();
        std::unique_ptr<CBenchPage> page(new CBenchPage());
        page->resize(1100, 600);
        page->show();
        QCoreApplication::processEvents();
        service.push_back(loadThroughService(*page));
        page.reset();
        releaseMemory();
    }
    env.centre().setQueryResult(DATA_TYPE_DEAL, {});
    f.serviceFirst = service.front();
    f.service = *std::min_element(service.begin(), service.end());
    f.load = median(load);
    f.standard = standard.empty() ? 0 : median(standard);
    f.floor = median(floor);
    return f;
}

void print(int count, const Figures& f)
{
    std::printf("%7d deals (%d rows): through the service %8.1f ms (first %8.1f ms) | result slot alone %8.1f ms\n",
                count, f.rows, f.service, f.serviceFirst, f.load);
    if (f.standard > 0)
        std::printf("               QStandardItemModel %8.1f ms | strings alone %8.1f ms | load / QStandardItemModel %.2fx, "
                    "load / strings %.2fx\n",
                    f.standard, f.floor, f.service / f.standard, f.service / f.floor);
    else
        std::printf("               strings alone %8.1f ms | load / strings %.2fx\n", f.floor, f.service / f.floor);
    std::printf("               memory: table %.1f MB + the records it keeps %.1f MB = %.1f MB | QStandardItemModel %.1f MB\n",
                f.tableMb, f.recordsMb, f.tableMb + f.recordsMb, f.standardMb);
}

const char* verdict(bool met) { return met ? "met" : "not met"; }

} // namespace

// What an administrator does with a large page: sort it by price, export it to CSV (sliced over
// event-loop turns with the progress bar up, as from the context menu).
double exportAndSort(int count, int runs)
{
    const std::vector<IDataPtr> records = makeRecords(count);
    // The first click on a freshly loaded page: what an administrator waits for.
    std::vector<double> firstMs;
    for (int run = 0; run < runs; ++run) {
        CBenchPage fresh;
        fresh.resize(1100, 600);
        fresh.show();
        fresh.load(records);
        fresh.table()->flush();
        QCoreApplication::processEvents();
        const int column = fresh.table()->getColumnIdByFileId(CDealDetail::ITEM_m_dDealPrice);
        QElapsedTimer clock;
        clock.start();
        fresh.table()->view()->horizontalHeader()->sectionClicked(column);
        QCoreApplication::processEvents(); // its paint
        firstMs.push_back(ms(clock.nsecsElapsed()));
    }
    CBenchPage page;
    page.resize(1100, 600);
    page.show();
    page.load(records);
    page.table()->flush();
    KDS::CHpfDataTable* table = page.table();
    const int price = table->getColumnIdByFileId(CDealDetail::ITEM_m_dDealPrice);
    QHeaderView* hh = table->view()->horizontalHeader();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deals.csv"));
    UW::CTableActions* actions = UW::CTableActions::of(table->view());
    std::vector<double> sortMs, exportMs;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        hh->sectionClicked(price); // as a click on the header
        sortMs.push_back(ms(clock.nsecsElapsed()));
        clock.restart();
        QEventLoop loop;
        QObject::connect(actions, &UW::CTableActions::sigExportFinished, &loop, &QEventLoop::quit);
        actions->exportTo(path);
        loop.exec();
        exportMs.push_back(ms(clock.nsecsElapsed()));
        hh->sectionClicked(price); // back to ascending/descending: the next run sorts again
    }
    const double first = *std::min_element(firstMs.begin(), firstMs.end());
    std::printf("\n%d deals: first sort click by price %.1f ms (first run %.1f ms), later clicks %.0f ms, CSV export %.0f ms "
                "(%lld bytes)\n",
                count, first, firstMs.front(), median(sortMs), median(exportMs), static_cast<long long>(QFileInfo(path).size()));
    return first;
}

// The statistics page through the service, with its account columns.
void statisticsPage(CTestEnvironment& env, int count, int runs)
{
    const std::vector<IDataPtr> records = makeStats(count);
    env.centre().setQueryResult(DATA_TYPE_TRADE_STATS, records);
    std::vector<double> loads;
    for (int run = 0; run < runs; ++run) {
        releaseMemory();
        CBenchPage page(DATA_TYPE_TRADE_STATS);
        page.resize(1100, 600);
        page.show();
        QCoreApplication::processEvents();
        loads.push_back(loadThroughService(page));
    }
    env.centre().setQueryResult(DATA_TYPE_TRADE_STATS, {});
    std::printf("statistics page, %d rows: through the service %.1f ms (first %.1f ms)\n", count,
                *std::min_element(loads.begin(), loads.end()), loads.front());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    CTestEnvironment::initProcess();
    CTestEnvironment env;

    const Figures small = measure(env, 20000, runs, true);
    const Figures large = measure(env, 200000, runs, true);
    const Figures huge = measure(env, 2000000, runs, false);
    std::printf("through the service: the fastest of %d runs and the first; the rest: medians\n", runs);
    print(20000, small);
    print(200000, large);
    print(2000000, huge);

    const double vsStandard = large.service / large.standard;
    const double growth = large.service / small.service;
    const double linear = huge.service / large.service;
    // The records are the service's result; the table keeps them instead of strings.
    const double memory = large.tableMb / large.standardMb;
    const double withRecords = (large.tableMb + large.recordsMb) / large.standardMb;
    std::printf("\ntargets\n");
    std::printf("  200k load / QStandardItemModel fill        %5.2f  (<= 0.2)  %s\n", vsStandard, verdict(vsStandard <= 0.2));
    std::printf("  200k load / 20k load                       %5.2f  (<= 11)   %s\n", growth, verdict(growth <= 11));
    std::printf("  2M load / 200k load                        %5.2f  (<= 11)   %s\n", linear, verdict(linear <= 11));
    std::printf("  2M load                                    %5.0f ms (<= 1500) %s\n", huge.service,
                verdict(huge.service <= 1500));
    std::printf("  200k memory held by the table / QSIM's     %5.2f  (<= 0.2)  %s\n", memory, verdict(memory <= 0.2));
    std::printf("    (with the records it keeps alive: %.2f)\n", withRecords);
    const double firstSort = exportAndSort(200000, runs);
    std::printf("  200k first sort click                      %5.1f ms (<= 100) %s\n", firstSort, verdict(firstSort <= 100));
    std::printf("\n");
    statisticsPage(env, 20000, runs);
    statisticsPage(env, 200000, runs);
    return 0;
}
