// Loads 10 000 and 100 000 module whitelist entries through the panel's own load path (rows,
// row buttons with their rights checks, check texts, a width adjustment after every row),
// filters them, and compares with a plain QTableWidget fill and with building the strings alone.
// Run by hand (RelWithDebInfo): ./bench_module_load [runs] [1m]   (1m: also 1 000 000 entries)

#include "BenchSupport.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CStandardTable.h"
#include "kit/StringConv.h"
#include "module/CStrengthenTradeListPanel.h"
#include "records/CFrameWorkWhite.h"
#include "safety/CSafetyCheck.h"
#include "utils/CSingletonT.h"
#include "utils/LuaModuleCtrl.h"

#include <QApplication>
#include <cstring>
#include <QElapsedTimer>
#include <QTableWidget>
#include <boost/thread/locks.hpp>
#include <cstdlib>
#include <memory>

using namespace bench;

namespace {

// The panel's filter and the bare search loop in measure() both look for this text. Of 10 000
// records, makeRecords() puts it in 1000 names.
const char* const FILTER_TEXT = "basket"; // in every tenth name
// prepareCheckState() takes this as a record number, while texts() and fillKitRows() take it as a
// table row. 7 % 4 is 3, so even with dense checks the record under check has no result entry of
// its own; a value with remainder 0 or 1 would get both.
const int CHECK_ROW = 7;

class CBenchPanel : public KDS::CStrengthenTradeListPanel
{
public:
    // Calls the result handler directly, so a timed load has no query in front of it.
    void load(const std::vector<rkservice::IDataPtr>& records) { slotMsgCallBack(true, records, QString()); }
    void filter(const QString& text) { filterTradeTable(text); }
    UW::CStandardTable* table() const { return m_pTable; }

    // One module in a thousand passed, one in a thousand failed, one under check: all kinds of
    // check text, as many as an administrator checks. BENCH_DENSE_CHECKS: every fourth of each.
    void prepareCheckState(const std::vector<rkservice::IDataPtr>& records)
    {
        // The variable's presence decides, not its value: BENCH_DENSE_CHECKS=0 also gives 4.
        const size_t every = std::getenv("BENCH_DENSE_CHECKS") ? 4 : 1000;
        std::map<KDS::CSafetyCheck::Key, std::set<std::string>> results;
        KDS::CSafetyCheck::Key current;
        for (size_t r = 0; r < records.size(); ++r) {
            const std::string& name = static_cast<const rkservice::CFrameWorkWhite&>(*records[r]).m_strName;
            const KDS::CSafetyCheck::Key key(std::string(), name);
            // Naming results[key] is enough to create an entry with an empty set, which means
            // passed; the next branch puts an address in the set, which means failed. With 10 000
            // records and a step of 1000, records 0, 1000, 2000 and so on pass, 1, 1001, 2001 and
            // so on fail, ten of each, and the rest have no entry.
            if (r % every == 0)
                results[key];
            else if (r % every == 1)
                results[key].insert("10.1.2.3:8080");
            // With fewer than eight records this never matches and current stays
            // default-constructed.
            if (int(r) == CHECK_ROW)
                current = key;
        }
        m_pSafetyCheck->restore(current, results);
    }
};

// Depends on nothing but count, so every run and every variant works on equal data.
std::vector<rkservice::IDataPtr> makeRecords(int count)
{
    std::vector<rkservice::IDataPtr> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        char name[64];
        // The multiplication scatters the names so that they don't arrive sorted: with count 10
        // 000, record 1 gets 007919 and record 2 gets 005838. 7919 shares no factor with 10 000 or
        // 100 000, so at those sizes no number repeats and the names stay unique.
        std::snprintf(name, sizeof name, "%s_module_%06d", i % 10 == 0 ? "basket" : "grid", (i * 7919) % count);
        std::map<std::string, std::string> run;
        // The same condition as for the "basket" prefix, so the modules that match the filter text
        // are exactly those with run information.
        if (i % 10 == 0)
            run["user" + std::to_string(i) + ":10.0.0.1:4411"] = "2024-01-02 09:30:00";
        std::vector<std::string> users;
        // A non-empty user list is what makes texts() show the custom scope instead of the global
        // one.
        if (i % 3 == 0)
            users = {"2", "3"};
        out.push_back(testrec::module(name, "0123456789abcdef0123456789abcdef", users,
                                      i % 2 ? "网格交易" : "篮子交易", run));
    }
    return out;
}

// Every string a row shows: its cells, its check text and its button labels.
struct RowTexts
{
    // The button labels are joined into one string because the plain table shows them as cell
    // text; the kit tables get ButtonData instead.
    QString name, state, buttons, check, scope, remark;
};

// The record decides name, state, scope and remark; the row decides buttons and check text. The
// cast is unchecked, so data must be a CFrameWorkWhite.
RowTexts texts(const rkservice::IDataPtr& data, int row)
{
    const auto& r = static_cast<const rkservice::CFrameWorkWhite&>(*data);
    RowTexts t;
    t.name = UW::sToQs(r.m_strName);
    t.state = r.m_mapRunInfo.empty() ? QStringLiteral("-") : QStringLiteral("运行中");
    t.buttons = row == CHECK_ROW ? QStringLiteral("删除 编辑 运行监控 交易查询 停止")
                                 : QStringLiteral("删除 编辑 运行监控 交易查询 开始安全性校验");
    // CHECK_ROW is tested first and so wins over the pattern of four: row 4 passed, row 5 failed,
    // row 6 has no text, row 7 is under check. The pattern ignores BENCH_DENSE_CHECKS, so about
    // half the rows here have a check text, whatever the panel was prepared with.
    t.check = row == CHECK_ROW ? QStringLiteral("校验中")
              : row % 4 == 0   ? QStringLiteral("校验通过")
              : row % 4 == 1   ? QStringLiteral("校验未通过")
                               : QString();
    t.scope = r.m_vecUserIds.empty() ? QStringLiteral("全局") : QStringLiteral("自定义");
    t.remark = UW::sToQs(r.m_strRemark);
    return t;
}

// The kit's calls of every row alone (kept out of line, so that a profiler can name it).
__attribute__((noinline)) void fillKitRows(const std::vector<rkservice::IDataPtr>& records, UW::CStandardTable* kitTable,
                                           UW::CBaseTableColumnMultiButtonsDelegate* kitButtons,
                                           UW::CBaseTableColumnSimpleTextDelegate* kitChecks,
                                           const QVector<UW::ButtonData>& buttons, const std::vector<QString>& keys)
{
    // Expects an empty table, so that rows count up from 0, and at least as many keys as records,
    // since keys is indexed by row.
    for (size_t i = 0; i < records.size(); ++i) {
        const int row = kitTable->appendRow();
        RowTexts x = texts(records[i], row);
        // Name and remark were built for this row and aren't read again, so they are moved; state
        // and scope come from literals and are cheap to pass on.
        kitTable->setItemText(row, 0, std::move(x.name), true);
        kitTable->setItemText(row, 1, x.state, true);
        kitTable->setItemText(row, 4, x.scope, true);
        kitTable->setItemText(row, 5, std::move(x.remark), true);
        const QString& key = keys[size_t(row)];
        // Columns 2 and 3 get no cell text: their delegates hold the content under the row's key,
        // so both must be given the same key.
        kitButtons->setItemButtons(key, buttons);
        kitButtons->setItemVisible(key, true);
        kitChecks->setItemText(key, x.check, false);
        // True for exactly the rows to which texts() gives a check text. A failed row such as 5
        // gets the highlight colour and is clickable; rows 4 and 7 get the default colour and
        // aren't.
        if (row % 4 < 2 || row == CHECK_ROW) {
            kitChecks->setItemColorKey(key, row % 4 == 1 ? QStringLiteral("clr_global_rise")
                                                         : QStringLiteral("clr_text_default"), false);
            kitChecks->setItemClickable(key, row % 4 == 1 && row != CHECK_ROW, false);
        }
        // Stays inside the loop on purpose: the panel adjusts after every row too, and this cost
        // belongs in the figure.
        kitTable->adjustColumnWidth();
    }
}

// A kit table like the panel's: six columns, row buttons in column 2, check texts in column 3.
struct KitTable
{
    // Plain pointers without ownership: measure() passes a panel as the parent and never deletes
    // the table itself, so they mustn't be used after that panel is gone.
    UW::CStandardTable* table;
    UW::CBaseTableColumnMultiButtonsDelegate* buttons;
    UW::CBaseTableColumnSimpleTextDelegate* checks;
};

KitTable newKitTable(QWidget* parent)
{
    KitTable k;
    k.table = new UW::CStandardTable(0, parent, 0x1ff);
    k.table->setColumnCount(6);
    k.buttons = new UW::CBaseTableColumnMultiButtonsDelegate(2, k.table);
    k.checks = new UW::CBaseTableColumnSimpleTextDelegate(3, k.table);
    // The column numbers must agree with those given to the delegates' constructors above.
    k.table->setColumnDelegate(2, k.buttons);
    k.table->setColumnDelegate(3, k.checks);
    k.table->resize(1400, 700);
    k.table->show();
    return k;
}

// The buttons of a row not under check, with every right.
QVector<UW::ButtonData> rowButtonList()
{
    // One list serves all rows, CHECK_ROW included. Copies of a QVector share their data until one
    // is changed, so passing it per row doesn't rebuild the labels.
    return {UW::ButtonData(80, QStringLiteral("删除"), 1), UW::ButtonData(81, QStringLiteral("编辑"), 1),
            UW::ButtonData(82, QStringLiteral("运行监控"), 1), UW::ButtonData(83, QStringLiteral("交易查询"), 1),
            UW::ButtonData(84, QStringLiteral("开始安全性校验"), 1)};
}

// The check state is restored before any load, so the first rows filled already find it. Settling
// last keeps start-up work out of the timings that follow.
std::unique_ptr<CBenchPanel> newPanel(const std::vector<rkservice::IDataPtr>& records)
{
    std::unique_ptr<CBenchPanel> panel(new CBenchPanel());
    panel->resize(1400, 800);
    panel->show();
    panel->prepareCheckState(records);
    CTestEnvironment::settle();
    return panel;
}

// Times go into s, one sample per run, while memory and match count go into f. Every variant has
// its own block, so its widgets are destroyed before the next one starts.
Figures measure(int count, int runs)
{
    const std::vector<rkservice::IDataPtr> records = makeRecords(count);
    Figures f;
    Samples s;
    for (int run = 0; run < runs; ++run) {
        {
            QElapsedTimer t;
            t.start();
            std::vector<RowTexts> built;
            built.reserve(records.size());
            for (size_t i = 0; i < records.size(); ++i)
                built.push_back(texts(records[i], int(i)));
            // Read while built is still alive, so freeing the strings isn't counted.
            s.floor.push_back(ms(t.nsecsElapsed()));
        }

        {
            // Memory left over from the block before could be reused by the new table and make its
            // growth look too small.
            releaseMemory();
            const long before = rssKb();
            QTableWidget widget(0, 6);
            widget.resize(1400, 800);
            widget.show();
            // Handles the events of showing the empty widget, so that they don't fall into the
            // timed part.
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            widget.setRowCount(int(records.size()));
            for (int row = 0; row < int(records.size()); ++row) {
                const RowTexts x = texts(records[size_t(row)], row);
                // The widget takes ownership of the items and deletes them with itself.
                widget.setItem(row, 0, new QTableWidgetItem(x.name));
                widget.setItem(row, 1, new QTableWidgetItem(x.state));
                widget.setItem(row, 2, new QTableWidgetItem(x.buttons));
                widget.setItem(row, 3, new QTableWidgetItem(x.check));
                widget.setItem(row, 4, new QTableWidgetItem(x.scope));
                widget.setItem(row, 5, new QTableWidgetItem(x.remark));
            }
            QCoreApplication::processEvents(); // its first paint
            s.plain.push_back(ms(t.nsecsElapsed()));
            // Taken in the first run, before earlier fills can have left memory for reuse.
            if (run == 0)
                f.plainMb = (rssKb() - before) / 1024.0;
        }

        {
            releaseMemory();
            std::unique_ptr<CBenchPanel> panel = newPanel(records);
            // Read after the panel exists, so the growth covers the loaded rows and not the empty
            // panel.
            const long before = rssKb();
            QElapsedTimer t;
            t.start();
            panel->load(records);
            panel->table()->flush();
            s.load.push_back(ms(t.nsecsElapsed()));
            if (run == 0)
                f.tableMb = (rssKb() - before) / 1024.0;
            // A mismatch is reported, but the run goes on and its times still count.
            if (panel->table()->rowCount() != count)
                std::fprintf(stderr, "expected %d rows, got %d\n", count, panel->table()->rowCount());
            CTestEnvironment::settle(); // the account query that follows

            // Restarted after settling, so the reload into the filled table doesn't include work
            // left over from the first load.
            t.restart();
            panel->load(records);
            panel->table()->flush();
            s.reload.push_back(ms(t.nsecsElapsed()));
            CTestEnvironment::settle();

            t.restart();
            panel->filter(QString::fromUtf8(FILTER_TEXT));
            panel->table()->flush();
            s.filter.push_back(ms(t.nsecsElapsed()));
            f.matched = panel->table()->rowCount();

            // The same kind of table as the panel's, with the same texts, buttons and check texts.
            const KitTable bare = newKitTable(panel.get());
            UW::CStandardTable* bareTable = bare.table;
            const QVector<UW::ButtonData> buttons = rowButtonList();
            // Leaner than fillKitRows(): it sets no colours or clickable flags and doesn't adjust
            // widths per row, but it makes its own keys.
            auto fillBare = [&](const rkservice::IDataPtr& record) {
                const int row = bareTable->appendRow();
                const RowTexts x = texts(record, row);
                bareTable->setItemText(row, 0, x.name, true);
                bareTable->setItemText(row, 1, x.state, true);
                bareTable->setItemText(row, 4, x.scope, true);
                bareTable->setItemText(row, 5, x.remark, true);
                const QString key = QString::number(row);
                bare.buttons->setItemButtons(key, buttons);
                bare.buttons->setItemVisible(key, true);
                bare.checks->setItemText(key, x.check, false);
            };
            // Pairing, sorting and the first fill all happen before the timer restarts, so the
            // bare figure covers the search, the clearing and the refill.
            std::vector<std::pair<std::string, rkservice::IDataPtr>> byName;
            byName.reserve(records.size());
            for (const rkservice::IDataPtr& r : records)
                byName.emplace_back(r->getKey(), r);
            std::sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            // Fills in every record first, so that the timed clear() has a full table to empty.
            for (const auto& entry : byName)
                fillBare(entry.second);
            bareTable->flush();
            t.restart();
            const std::string needle(FILTER_TEXT);
            std::vector<size_t> hits;
            // Collects positions, not records; they stay valid because byName no longer changes.
            // The comparison is by bytes and case-sensitive.
            for (size_t i = 0; i < byName.size(); ++i)
                if (byName[i].first.find(needle) != std::string::npos)
                    hits.push_back(i);
            bareTable->clear();
            for (size_t i : hits)
                fillBare(byName[i].second);
            bareTable->flush();
            s.bare.push_back(ms(t.nsecsElapsed()));
        }

        // The strings and the kit's calls of every row, in result order into a new table like the
        // panel's: what the load costs without the rights, locks, module check, name map and the
        // panel's own work.
        {
            releaseMemory();
            // Never loaded: it serves as the parent of the kit table, giving it the same
            // surroundings as in the filter test.
            std::unique_ptr<CBenchPanel> panel = newPanel(records);
            const KitTable kit = newKitTable(panel.get());
            CTestEnvironment::settle();
            const QVector<UW::ButtonData> buttons = rowButtonList();
            // Made before the timer starts, so turning row numbers into keys isn't counted.
            const std::vector<QString> keys = rowKeys(records.size());
            QElapsedTimer t;
            t.start();
            fillKitRows(records, kit.table, kit.buttons, kit.checks, buttons, keys);
            kit.table->flush();
            s.kit.push_back(ms(t.nsecsElapsed()));
        }

        releaseMemory();
    }
    // The memory sizes and the match count were never put into s, so they have to be copied over
    // from f.
    Figures m = s.best();
    m.tableMb = f.tableMb;
    m.plainMb = f.plainMb;
    m.matched = f.matched;
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value set
    // by the caller is kept, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that isn't a number becomes 0 and is raised to 1, so there is at least one sample to
    // choose from.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    CTestEnvironment::initProcess();
    CTestEnvironment env;
    env.setRights({12531, 12532, 12533, 12534, 12536, 12538});
    utils::CSingletonT<luawrapper::LuaModuleCtrl>::instance()->setEnabledModules(
        luawrapper::LuaModuleCtrl::defaultModules());

    // Read from the second argument, so the run count has to be given first, as in "7 1m".
    const bool million = argc > 2 && std::strcmp(argv[2], "1m") == 0;

    const Figures small = measure(10000, runs);
    const Figures large = measure(100000, runs);
    auto waits = [&](int count, int n, bool stalls) {
        // The panel factory below refers to this vector, which lives until measureWaits() has
        // returned.
        const std::vector<rkservice::IDataPtr> records = makeRecords(count);
        return measureWaits<CBenchPanel>(
            env, 12398, records, n, [&records] { return newPanel(records); },
            [](CBenchPanel& p, const QString& text) { p.filter(text); }, QString::fromUtf8(FILTER_TEXT), 0, stalls);
    };
    const Waits smallWaits = waits(10000, runs, false);
    const Waits largeWaits = waits(100000, runs, true);
    Waits millionWaits;
    // The million entries go through the waits alone, never through measure(), and with two runs
    // whatever the argument says.
    if (million)
        millionWaits = waits(1000000, 2, false);
    std::printf("fastest of %d runs (the first load also given; 1 000 000: of 2 runs)\n", runs);
    print(10000, small);
    print(100000, large);
    printWaits(10000, smallWaits);
    printWaits(100000, largeWaits);
    if (million)
        printWaits(1000000, millionWaits);
    // A null pointer tells the printout that the million entries weren't measured.
    printTargets(large, smallWaits, largeWaits, million ? &millionWaits : nullptr);
    return 0;
}
