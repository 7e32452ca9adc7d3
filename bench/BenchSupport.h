/*
 * Measures a panel's loads, reloads, sorts and filters as a user would wait for them, and prints
 * the figures with ratios and targets. measureWaits() drives a fresh panel through one fixed
 * sequence per run, and its timed steps end in paintNow() so that delayed filling and painting
 * count. Times are reduced to the fastest run, apart from the first load, and stalls to the
 * longest gap. Samples and Figures hold the narrower measurements without the service, and
 * printTargets() sets both kinds against limits. The order of the steps matters, since the sorted
 * figures rely on the sort click before them.
 */
#pragma once

// What both load benchmarks measure and print, so their figures line up.

#include "CTestEnvironment.h"

#include "kit/CStandardTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QString>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace bench {

// The second number in statm is the resident size in pages. With 4096-byte pages, 25600 pages
// times 4 give 102400 kB; if the file cannot be read the result is 0.
inline long rssKb()
{
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Objects given to deleteLater() have to go first, as only then is their memory free for
// malloc_trim() to return to the system. Without both, one run's leftovers could show in the next
// one's memory and times.
inline void releaseMemory()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
}

inline double ms(qint64 ns) { return ns / 1e6; }

// Row keys made beforehand ("0", "1", ...): the panels write theirs into one reused string.
inline std::vector<QString> rowKeys(size_t count)
{
    std::vector<QString> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i)
        keys.push_back(QString::number(int(i)));
    return keys;
}

// The fastest run: on a shared machine the slower ones measure the neighbours.
inline double fastest(const std::vector<double>& v)
{
    // `v` must not be empty: there is then no minimum to dereference.
    return *std::min_element(v.begin(), v.end());
}

// The fastest of the runs of one size, for each figure.
struct Figures
{
    double load = 0, reload = 0, plainFill = 0, floor = 0, kitFill = 0, filter = 0, bareFilter = 0;
    double tableMb = 0, plainMb = 0;
    int matched = 0;
};

struct Samples
{
    std::vector<double> load, reload, plain, floor, kit, filter, bare;

    // tableMb, plainMb and matched have no samples here and stay 0 in the result. Each list needs
    // at least one run.
    Figures best() const
    {
        Figures f;
        f.load = fastest(load);
        f.reload = fastest(reload);
        f.plainFill = fastest(plain);
        f.floor = fastest(floor);
        f.kitFill = fastest(kit);
        f.filter = fastest(filter);
        f.bareFilter = fastest(bare);
        return f;
    }
};

// The ratios show where the time goes: with load 60 ms, strings 20 ms and QTableWidget 120 ms, the
// lines read 0.50x of QTableWidget and 3.00x of the strings. The divisors must be measured, not
// left at 0.
inline void print(int count, const Figures& f)
{
    std::printf("%7d entries: panel slot alone: load %8.1f ms, reload %8.1f ms | QTableWidget fill and paint %8.1f ms | "
                "strings alone %7.1f ms\n",
                count, f.load, f.reload, f.plainFill, f.floor);
    std::printf("               load / QTableWidget %.2fx, load / strings %.2fx, reload / strings %.2fx | memory: panel "
                "table %.1f MB, QTableWidget %.1f MB\n",
                f.load / f.plainFill, f.load / f.floor, f.reload / f.floor, f.tableMb, f.plainMb);
    std::printf("               strings + the kit's calls alone (no rights, locks or look-ups) %.1f ms: load / that "
                "%.2fx, that / strings %.2fx\n",
                f.kitFill, f.load / f.kitFill, f.kitFill / f.floor);
    std::printf("               filter (%d matches) %.1f ms, bare substring loop + refill %.1f ms, ratio %.2fx\n",
                f.matched, f.filter, f.bareFilter, f.filter / f.bareFilter);
}

// What an administrator waits for on a panel, through the service: the query sent, the records
// queued back to the panel's slot, the table filled, laid out and painted once.
struct Waits
{
    double loadFirst = 0, load = 0, reload = 0, firstSort = 0, reloadSorted = 0, filter = 0, clearFilter = 0;
    double filterSorted = 0, clearFilterSorted = 0; // while a column is sorted
    double idle = 0, paint = 0; // settling with nothing in flight; a forced repaint of the table
    double stall = 0, stallSorted = 0; // the longest gap of a 1 ms heartbeat during a reload
    int rows = 0;
};

// What is pending shown: the flush, then the paints it asks for (none when nothing changed).
inline void paintNow(UW::CStandardTable* table)
{
    table->flush();
    QCoreApplication::processEvents();
}

// The longest gap between the ticks of a 1 ms timer while `start` begins a reload and the event
// loop runs until it is done (well past the reload's own time).
inline double longestStall(const std::function<void()>& start, int windowMs)
{
    QElapsedTimer clock;
    double last = 0, longest = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    // A gap is counted by the tick that ends it: ticks at 1, 2 and 90 ms give 88. While the GUI
    // thread is busy no tick comes, and a gap still open when the window ends is not counted,
    // hence the generous window.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, now - last);
        last = now;
    });
    // Clock and timer run before `start()`, so that the part it does synchronously is in the first
    // gap.
    clock.start();
    heartbeat.start();
    start();
    while (clock.elapsed() < windowMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return longest;
}

// `newPanel()` makes a shown panel; `filter(panel, text)` runs its filter as Enter does.
template <class Panel>
Waits measureWaits(CTestEnvironment& env, int dataType, const std::vector<rkservice::IDataPtr>& records, int runs,
                   const std::function<std::unique_ptr<Panel>()>& newPanel,
                   const std::function<void(Panel&, const QString&)>& filter, const QString& filterText, int sortColumn,
                   bool stalls)
{
    env.centre().setQueryResult(dataType, records);
    std::vector<double> idle, paintOnly, load, reload, firstSort, reloadSorted, filtered, cleared, filteredSorted, clearedSorted, stall, stallSorted;
    Waits w;
    for (int run = 0; run < runs; ++run) {
        releaseMemory();
        std::unique_ptr<Panel> panel = newPanel();
        UW::CStandardTable* table = panel->table();
        // The clock covers the action and the paint it leads to; an action that only marks the
        // table for refilling would else look free.
        auto timed = [&](const std::function<void()>& action) {
            QElapsedTimer t;
            t.start();
            action();
            paintNow(table);
            return ms(t.nsecsElapsed());
        };
        // settle() lets the answer arrive, and its own cost is part of each figure taken this way;
        // `idle` below shows how much that is.
        auto throughService = [&] {
            panel->switchSystem(0, QString());
            CTestEnvironment::settle();
        };
        load.push_back(timed(throughService));
        w.rows = table->rowCount();
        idle.push_back(timed([] { CTestEnvironment::settle(); }));
        paintOnly.push_back(timed([&] { table->view()->viewport()->repaint(); }));
        // Reloads twice, sorted or not, for a steadier figure of each.
        reload.push_back(timed(throughService));
        reload.push_back(timed(throughService));
        if (stalls)
            stall.push_back(longestStall([&] { panel->switchSystem(0, QString()); }, 600));
        // longestStall() stops after its window, not when the reload is done; what is left must
        // not run into the filter's time.
        CTestEnvironment::settle();
        filtered.push_back(timed([&] { filter(*panel, filterText); }));
        cleared.push_back(timed([&] { filter(*panel, QString()); }));
        // Emitting the header's signal stands in for a mouse click, and the steps after it expect
        // the panel to stay sorted by this column.
        firstSort.push_back(timed([&] { table->view()->horizontalHeader()->sectionClicked(sortColumn); }));
        reloadSorted.push_back(timed(throughService));
        reloadSorted.push_back(timed(throughService));
        if (stalls)
            stallSorted.push_back(longestStall([&] { panel->switchSystem(0, QString()); }, 600));
        CTestEnvironment::settle();
        // As often as the sorted reloads they are compared with (the loads: once a run, as the
        // unsorted clear): the fastest of fewer runs reads slower.
        for (int i = 0; i < 2; ++i) {
            filteredSorted.push_back(timed([&] { filter(*panel, filterText); }));
            clearedSorted.push_back(timed([&] { filter(*panel, QString()); }));
        }
        // Guards the figures: clearing the filter has to bring back every row and keep the sort,
        // or the timings would compare different work. It only prints, and the run goes on.
        if (table->rowCount() != w.rows || table->sortColumn() != sortColumn)
            std::printf("!! the panel shows %d rows sorted by %d after the filter is cleared\n", table->rowCount(),
                        table->sortColumn());
        panel.reset();
    }
    env.centre().setQueryResult(dataType, {});
    w.idle = fastest(idle);
    w.paint = fastest(paintOnly);
    // Kept apart from the fastest; `runs` must be at least 1, as front() and fastest() need a
    // sample.
    w.loadFirst = load.front();
    w.load = fastest(load);
    w.reload = fastest(reload);
    w.firstSort = fastest(firstSort);
    w.reloadSorted = fastest(reloadSorted);
    w.filter = fastest(filtered);
    w.clearFilter = fastest(cleared);
    w.filterSorted = fastest(filteredSorted);
    w.clearFilterSorted = fastest(clearedSorted);
    // Without `stalls` both lists are empty and the fields stay 0. The longest gap counts here,
    // not the fastest run, since a stall is judged by its worst case.
    if (stalls) {
        w.stall = *std::max_element(stall.begin(), stall.end());
        w.stallSorted = *std::max_element(stallSorted.begin(), stallSorted.end());
    }
    return w;
}

inline void printWaits(int count, const Waits& w)
{
    std::printf("%7d entries through the service (%d rows): load %7.1f ms (first %7.1f ms), reload %7.1f ms | first sort "
                "click %7.1f ms, reload sorted %7.1f ms | filter %7.1f ms, clear filter %7.1f ms",
                count, w.rows, w.load, w.loadFirst, w.reload, w.firstSort, w.reloadSorted, w.filter, w.clearFilter);
    if (w.stall > 0)
        std::printf(" | longest stall in a reload %.1f ms (sorted %.1f ms)", w.stall, w.stallSorted);
    std::printf("\n               sorted: filter %.1f ms, clear filter %.1f ms\n", w.filterSorted, w.clearFilterSorted);
    std::printf("               a repaint of the table alone %.1f ms; waiting with nothing in flight %.1f ms\n", w.paint,
                w.idle);
}

inline const char* verdict(bool met)
{
    return met ? "met" : "not met";
}

// The labels are fixed text, so `large` and `largeWaits` must be of 100 000 entries and
// `smallWaits` of 10 000; `largeWaits` needs its stalls measured, since 0 would count as met.
// `million` may be null.
inline void printTargets(const Figures& large, const Waits& smallWaits, const Waits& largeWaits,
                         const Waits* million)
{
    const double vsPlain = largeWaits.load / large.plainFill;
    const double sortedVsUnsorted = largeWaits.reloadSorted / largeWaits.reload;
    // Ten times the entries may take up to 11 times as long: 90 ms against 9 ms is 10.00 and met.
    const double growth = largeWaits.load / smallWaits.load;
    const double vsBare = large.filter / large.bareFilter;
    const double stall = std::max(largeWaits.stall, largeWaits.stallSorted);
    std::printf("\ntargets (through the service, first paint included; 2 cores: taskset -c 0,1)\n");
    // The verdict uses the unrounded value: 100.04 ms is printed as 100.0 and is still not met.
    std::printf("  100k load                           %7.1f ms (<= 100)  %s\n", largeWaits.load,
                verdict(largeWaits.load <= 100));
    std::printf("  100k load / QTableWidget fill       %7.2f    (<= 0.6)  %s\n", vsPlain, verdict(vsPlain <= 0.6));
    std::printf("  100k reload sorted / unsorted       %7.2f    (<= 1.3)  %s\n", sortedVsUnsorted,
                verdict(sortedVsUnsorted <= 1.3));
    std::printf("  100k longest stall in a reload      %7.1f ms (<= 150)  %s\n", stall, verdict(stall <= 150));
    std::printf("  100k load / 10k load                %7.2f    (<= 11)   %s\n", growth, verdict(growth <= 11));
    std::printf("  100k filter / bare loop+refill      %7.2f    (<= 2)    %s\n", vsBare, verdict(vsBare <= 2));
    std::printf("  100k clear filter / load            %7.2f    (<= 1)    %s\n", largeWaits.clearFilter / largeWaits.load,
                verdict(largeWaits.clearFilter <= largeWaits.load));
    std::printf("  100k the same, sorted / reload sorted %5.2f    (<= 1)    %s\n",
                largeWaits.clearFilterSorted / largeWaits.reloadSorted,
                verdict(largeWaits.clearFilterSorted <= largeWaits.reloadSorted));
    if (million) {
        const Waits& m = *million;
        std::printf("  1M load                             %7.0f ms (<= 1000) %s\n", m.load, verdict(m.load <= 1000));
        std::printf("  1M reload sorted                    %7.0f ms (<= 1000) %s\n", m.reloadSorted,
                    verdict(m.reloadSorted <= 1000));
        std::printf("  1M first sort click                 %7.0f ms (<= 1000) %s\n", m.firstSort,
                    verdict(m.firstSort <= 1000));
        // One line stands for both cases, so the slower of them has to meet the limit.
        const double clear = std::max(m.clearFilter, m.clearFilterSorted);
        std::printf("  1M clear filter (sorted or not)     %7.0f ms (<= 1000) %s\n", clear, verdict(clear <= 1000));
    } else {
        std::printf("  1M figures: run with the argument 1m\n");
    }
    std::printf("  (information) 100k load / strings alone %.2f\n", largeWaits.load / large.floor);
}

} // namespace bench
