// Loads 10 000 and 100 000 network whitelist entries through the panel's own load path,
// filters them, and compares with a plain QTableWidget fill and with building the strings alone.
// Run by hand (RelWithDebInfo): ./bench_network_load [runs] [1m]   (1m: also 1 000 000 entries)

#include "BenchSupport.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CStandardTable.h"
#include "kit/StringConv.h"
#include "network/CNetworkConnectWhiteListPanel.h"

#include <QApplication>
#include <cstring>
#include <QElapsedTimer>
#include <QTableWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

using namespace bench;

namespace {

// Granted once in main(), before the first panel is made; rowButtonList() relies on the full set.
const std::set<int> ALL_RIGHTS = {10672, 10674, 10676};
// Used as UTF-8 bytes by the bare search and converted with fromUtf8() for the panel, so this
// source has to be compiled as UTF-8.
const char* const FILTER_TEXT = "上海"; // in every tenth name

// Exposes the panel's protected load and filter paths.
class CBenchPanel : public KDS::CNetworkConnectWhiteListPanel
{
public:
    // Enters at the result handler, leaving the query itself out of the timed load.
    void load(const std::vector<rkservice::IDataPtr>& records) { slotMsgCallBack(true, records, QString()); }
    void filter(const QString& text) { filterTradeTable(text); }
    // Returns the first match among the panel's descendants, or null if there is none. measure()
    // calls it for the last time before it adds its own kit table under the same panel; later, the
    // search could find that one instead.
    UW::CStandardTable* table() const { return findChild<UW::CStandardTable*>(); }
};

std::vector<rkservice::IDataPtr> makeRecords(int count)
{
    std::vector<rkservice::IDataPtr> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        char name[64];
        // Spreads the numbers so that the input isn't in name order: with count 10 000, record 3
        // gets 003757, because 23757 is reduced modulo 10 000. At 10 000 and 100 000 entries no
        // number occurs twice.
        std::snprintf(name, sizeof name, "%s网关-%06d", i % 10 == 0 ? "上海" : "深圳", (i * 7919) % count);
        // Splits i into three bytes: 70 000 is 1 * 65536 + 17 * 256 + 112 and gives 10.1.17.112.
        // Addresses stay distinct below 16 777 216 records.
        const std::string address = "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) +
                                    "." + std::to_string(i % 256);
        std::vector<std::string> users;
        // Every third record gets two user ids, which gives it the custom scope. Below 89 both
        // remainders equal i, so record 3 lists "3" twice; record 90 lists "90" and "1".
        if (i % 3 == 0)
            users = {std::to_string(i % 97), std::to_string(i % 89)};
        // Ports run from 1024 to 51023 and then start again, so record 50 000 has the port of
        // record 0 but another address.
        out.push_back(testrec::network(name, address, std::to_string(1024 + i % 50000), users,
                                       i % 2 ? "交易通道" : "行情"));
    }
    return out;
}

// Has no field for the buttons: the strings-alone figure doesn't include their labels.
struct RowTexts
{
    QString name, address, scope, remark;
};

// The cast is unchecked, so the record must be a CNetworkConnectWhite. Address and port are joined
// first and converted once.
RowTexts texts(const rkservice::IDataPtr& data)
{
    const auto& r = static_cast<const rkservice::CNetworkConnectWhite&>(*data);
    return {UW::sToQs(r.m_strName), UW::sToQs(r.m_strAddress + ":" + r.m_strPort),
            r.m_vecUserIds.empty() ? QStringLiteral("全局") : QStringLiteral("自定义"), UW::sToQs(r.m_strRemark)};
}

// A kit table like the panel's: five columns, row buttons in column 2.
struct KitTable
{
    // Neither pointer owns anything; the table is created under the panel passed as parent and
    // isn't deleted by hand.
    UW::CStandardTable* table;
    UW::CBaseTableColumnMultiButtonsDelegate* buttons;
};

KitTable newKitTable(QWidget* parent)
{
    KitTable k;
    k.table = new UW::CStandardTable(0, parent, 0x1ff);
    k.table->setColumnCount(5);
    // The delegate is told its column here and attached to the same column in the next call;
    // change both together.
    k.buttons = new UW::CBaseTableColumnMultiButtonsDelegate(2, k.table);
    k.table->setColumnDelegate(2, k.buttons);
    k.table->resize(1200, 700);
    k.table->show();
    return k;
}

// The buttons of a row, with every right.
QVector<UW::ButtonData> rowButtonList()
{
    // Built once per block and handed to every row, which is cheap because QVector copies share
    // their data.
    return {UW::ButtonData(8, QStringLiteral("删除"), 1), UW::ButtonData(9, QStringLiteral("编辑"), 1)};
}

// Returns once the new panel has settled, so its start-up events don't run into a measurement.
std::unique_ptr<CBenchPanel> newPanel()
{
    std::unique_ptr<CBenchPanel> panel(new CBenchPanel());
    panel->resize(1200, 800);
    panel->show();
    CTestEnvironment::settle();
    return panel;
}

// Runs all variants in every round, so a slow spell of the machine doesn't hit just one of them. s
// collects the times, f the memory and the match count.
Figures measure(int count, int runs)
{
    const std::vector<rkservice::IDataPtr> records = makeRecords(count);
    Figures f;
    Samples s;
    // These must stay references: the samples have to land in s, where best() looks for them.
    std::vector<double>& load = s.load;
    std::vector<double>& plain = s.plain;
    std::vector<double>& floor = s.floor;
    std::vector<double>& filter = s.filter;
    std::vector<double>& bare = s.bare;
    for (int run = 0; run < runs; ++run) {
        // Floor: the strings alone.
        {
            QElapsedTimer t;
            t.start();
            std::vector<RowTexts> built;
            built.reserve(records.size());
            for (const rkservice::IDataPtr& r : records)
                built.push_back(texts(r));
            // Taken before built is destroyed, so the figure is for making the strings and not for
            // freeing them.
            floor.push_back(ms(t.nsecsElapsed()));
        }

        // A plain QTableWidget, an item per cell, filled once.
        {
            // Comes before the resident size is read, so that leftovers of the last block don't
            // hide part of the table's growth.
            releaseMemory();
            const long before = rssKb();
            QTableWidget widget(0, 5);
            widget.resize(1200, 800);
            widget.show();
            // Gets the empty widget's show events out of the way before the clock starts.
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            widget.setRowCount(int(records.size()));
            for (int row = 0; row < int(records.size()); ++row) {
                const RowTexts x = texts(records[row]);
                // Column 2, where the panel has its buttons, gets no item, so this fill makes four
                // items per row. The widget owns them.
                widget.setItem(row, 0, new QTableWidgetItem(x.name));
                widget.setItem(row, 1, new QTableWidgetItem(x.address));
                widget.setItem(row, 3, new QTableWidgetItem(x.scope));
                widget.setItem(row, 4, new QTableWidgetItem(x.remark));
            }
            QCoreApplication::processEvents(); // its first paint
            plain.push_back(ms(t.nsecsElapsed()));
            // First run alone: later fills may reuse memory that is already resident and would
            // show less growth.
            if (run == 0)
                f.plainMb = (rssKb() - before) / 1024.0;
        }

        // The panel's load: result records in, table filled, rows announced, widths laid out.
        {
            releaseMemory();
            std::unique_ptr<CBenchPanel> panel = newPanel();
            // The empty panel is already included here, so the difference is what the rows add.
            const long before = rssKb();
            QElapsedTimer t;
            t.start();
            panel->load(records);
            // Part of the timed section in all the kit-table variants, which keeps their figures
            // comparable.
            panel->table()->flush();
            load.push_back(ms(t.nsecsElapsed()));
            if (run == 0)
                f.tableMb = (rssKb() - before) / 1024.0;
            CTestEnvironment::settle(); // the account query that follows

            // The same result again into the filled panel, as after an operation or a refresh.
            t.restart();
            panel->load(records);
            panel->table()->flush();
            s.reload.push_back(ms(t.nsecsElapsed()));
            CTestEnvironment::settle();

            // Filter: the panel's own, against a bare substring loop plus refilling the matches.
            t.restart();
            panel->filter(QString::fromUtf8(FILTER_TEXT));
            panel->table()->flush();
            filter.push_back(ms(t.nsecsElapsed()));
            // Overwritten in every run with the same number, since the records don't change.
            f.matched = panel->table()->rowCount();

            // The same kind of table as the panel's, with the same texts and row buttons.
            const KitTable bareKit = newKitTable(panel.get());
            UW::CStandardTable* bareTable = bareKit.table;
            const QVector<UW::ButtonData> buttons = rowButtonList();
            // Takes the next free row, so the caller's order becomes the table's order. The row
            // number serves as the button key.
            auto fillBare = [&](const rkservice::IDataPtr& record) {
                const RowTexts x = texts(record);
                const int row = bareTable->appendRow();
                bareTable->setItemText(row, 0, x.name, true);
                bareTable->setItemText(row, 1, x.address, true);
                bareTable->setItemText(row, 3, x.scope, true);
                bareTable->setItemText(row, 4, x.remark, true);
                bareKit.buttons->setItemButtons(QString::number(row), buttons);
                bareKit.buttons->setItemVisible(QString::number(row), true);
            };
            // Prepared outside the timing: what is compared with the panel's filter is the search,
            // the clearing and the refill.
            std::vector<std::pair<std::string, rkservice::IDataPtr>> byName;
            byName.reserve(records.size());
            for (const rkservice::IDataPtr& r : records)
                byName.emplace_back(r->getKey(), r);
            // Compares the keys alone; the record pointers have no meaningful order.
            std::sort(byName.begin(), byName.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            // Starts full, as the panel's table does.
            for (const auto& entry : byName)
                fillBare(entry.second);
            bareTable->flush();
            t.restart();
            const std::string needle(FILTER_TEXT);
            std::vector<size_t> hits;
            // All matches are found before the table is cleared. The positions in hits refer to
            // byName, which isn't changed again.
            for (size_t i = 0; i < byName.size(); ++i)
                if (byName[i].first.find(needle) != std::string::npos)
                    hits.push_back(i);
            bareTable->clear();
            for (size_t i : hits)
                fillBare(byName[i].second);
            bareTable->flush();
            bare.push_back(ms(t.nsecsElapsed()));
        }

        // The strings and the kit's calls of every row, in result order into a new table like the
        // panel's: what the load costs without the rights, the name map and the panel's own work.
        {
            releaseMemory();
            // Gets no records; it is there as the parent of the table under test.
            std::unique_ptr<CBenchPanel> panel = newPanel();
            const KitTable kit = newKitTable(panel.get());
            UW::CStandardTable* kitTable = kit.table;
            UW::CBaseTableColumnMultiButtonsDelegate* kitButtons = kit.buttons;
            // Settles the panel and the new table together before the timer starts.
            CTestEnvironment::settle();
            const QVector<UW::ButtonData> buttons = rowButtonList();
            // Indexed by row below, so it needs one key per record; building it here keeps that
            // work out of the figure.
            const std::vector<QString> keys = rowKeys(records.size());
            QElapsedTimer t;
            t.start();
            for (const rkservice::IDataPtr& record : records) {
                RowTexts x = texts(record);
                const int row = kitTable->appendRow();
                // Name, address and remark are fresh strings not needed again and are moved; the
                // scope comes from a literal.
                kitTable->setItemText(row, 0, std::move(x.name), true);
                kitTable->setItemText(row, 1, std::move(x.address), true);
                kitTable->setItemText(row, 3, x.scope, true);
                kitTable->setItemText(row, 4, std::move(x.remark), true);
                const QString& key = keys[size_t(row)];
                kitButtons->setItemButtons(key, buttons);
                kitButtons->setItemVisible(key, true);
                // Called per row rather than once at the end, so that its cost counts in this
                // figure.
                kitTable->adjustColumnWidth();
            }
            kitTable->flush();
            s.kit.push_back(ms(t.nsecsElapsed()));
        }

        releaseMemory();
    }
    // best() knows the times in s; the other three values must be added from f or they would be
    // missing from the result.
    Figures m = s.best();
    m.tableMb = f.tableMb;
    m.plainMb = f.plainMb;
    m.matched = f.matched;
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, which reads the variable when constructed; a platform chosen by
    // the caller stays in force.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Zero, negative or non-numeric input becomes one run; without an argument there are seven.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    CTestEnvironment::initProcess();
    CTestEnvironment env;
    env.setRights(ALL_RIGHTS);

    // The flag is looked for in second place and must match exactly, so "1m" as the first argument
    // would be read as a run count of 1.
    const bool million = argc > 2 && std::strcmp(argv[2], "1m") == 0;

    const Figures small = measure(10000, runs);
    const Figures large = measure(100000, runs);
    // The records are built once per call and outlive the measurement. Unlike in the module
    // benchmark, the panel factory needs nothing from them.
    auto waits = [&](int count, int n, bool stalls) {
        const std::vector<rkservice::IDataPtr> records = makeRecords(count);
        return measureWaits<CBenchPanel>(
            env, 12407, records, n, [] { return newPanel(); },
            [](CBenchPanel& p, const QString& text) { p.filter(text); }, QString::fromUtf8(FILTER_TEXT), 0, stalls);
    };
    const Waits smallWaits = waits(10000, runs, false);
    const Waits largeWaits = waits(100000, runs, true);
    // Stays default-constructed without the flag; the printing below then skips it and passes a
    // null pointer in its place.
    Waits millionWaits;
    if (million)
        millionWaits = waits(1000000, 2, false);
    std::printf("fastest of %d runs (the first load also given; 1 000 000: of 2 runs)\n", runs);
    print(10000, small);
    print(100000, large);
    printWaits(10000, smallWaits);
    printWaits(100000, largeWaits);
    if (million)
        printWaits(1000000, millionWaits);
    printTargets(large, smallWaits, largeWaits, million ? &millionWaits : nullptr);
    return 0;
}
