#pragma once

// What both load benchmarks measure and print, so their figures line up.

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline long rssKb()
{
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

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
    return *std::min_element(v.begin(), v.end());
}

// The fastest of the runs of one size, for each figure.
struct Figures
{
    double load = 0, reload = 0, loadService = 0, plainFill = 0, floor = 0, kitFill = 0, filter = 0, bareFilter = 0;
    double tableMb = 0, plainMb = 0;
    int matched = 0;
};

struct Samples
{
    std::vector<double> load, reload, loadService, plain, floor, kit, filter, bare;

    Figures best() const
    {
        Figures f;
        f.load = fastest(load);
        f.reload = fastest(reload);
        f.loadService = fastest(loadService);
        f.plainFill = fastest(plain);
        f.floor = fastest(floor);
        f.kitFill = fastest(kit);
        f.filter = fastest(filter);
        f.bareFilter = fastest(bare);
        return f;
    }
};

inline void print(int count, const Figures& f)
{
    std::printf("%7d entries: panel load %8.1f ms (reload %8.1f ms, via service %8.1f ms) | QTableWidget fill %8.1f ms | "
                "strings alone %7.1f ms\n",
                count, f.load, f.reload, f.loadService, f.plainFill, f.floor);
    std::printf("               load / QTableWidget %.2fx, load / strings %.2fx, reload / strings %.2fx | memory: panel "
                "table %.1f MB, QTableWidget %.1f MB\n",
                f.load / f.plainFill, f.load / f.floor, f.reload / f.floor, f.tableMb, f.plainMb);
    std::printf("               strings + the kit's calls alone (no rights, locks or look-ups) %.1f ms: load / that "
                "%.2fx, that / strings %.2fx\n",
                f.kitFill, f.load / f.kitFill, f.kitFill / f.floor);
    std::printf("               filter (%d matches) %.1f ms, bare substring loop + refill %.1f ms, ratio %.2fx\n",
                f.matched, f.filter, f.bareFilter, f.filter / f.bareFilter);
}

inline void printTargets(const Figures& small, const Figures& large, double plainTarget)
{
    const double vsPlain = large.load / large.plainFill;
    const double vsFloor = large.load / large.floor;
    const double growth = large.load / small.load;
    const double vsBare = large.filter / large.bareFilter;
    std::printf("\ntargets\n");
    std::printf("  100k load / QTableWidget fill  %5.2f  (<= %.1f)  %s\n", vsPlain, plainTarget,
                vsPlain <= plainTarget ? "met" : "MISSED");
    std::printf("  100k load / strings alone      %5.2f  (<= 2)    %s\n", vsFloor, vsFloor <= 2 ? "met" : "MISSED");
    std::printf("  100k load / 10k load           %5.2f  (<= 11)   %s\n", growth, growth <= 11 ? "met" : "MISSED");
    std::printf("  100k filter / bare loop+refill %5.2f  (<= 2)    %s\n", vsBare, vsBare <= 2 ? "met" : "MISSED");
}

} // namespace bench
