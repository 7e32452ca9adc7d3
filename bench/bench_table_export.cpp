// Exports 200 000 rows x 20 columns of a kit table to CSV through the table's own export path
// (sliced over event-loop turns, as with the progress bar) and compares with the floor: reading
// the same texts from the model and encoding them, without quoting or writing; and sorts the
// view by a text, a number and a time column.
// Run by hand (RelWithDebInfo): ./bench_table_export [runs]

#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// With the 20 columns this makes 4 000 000 cells, each read once per export and once per floor
// run.
const int kRows = 200000;
const int kColumns = 20;

// Five kinds of text repeat across the columns by c % 5, so columns 0, 5, 10 and 15 hold the same
// kind.
void fill(UW::CStandardTable& table)
{
    table.setColumnCount(kColumns);
    for (int c = 0; c < kColumns; ++c)
        table.setColumnHeader(c, QStringLiteral("列%1").arg(c));
    for (int r = 0; r < kRows; ++r) {
        const int row = table.appendRow();
        for (int c = 0; c < kColumns; ++c) {
            QString text;
            switch (c % 5) {
            case 0: text = QStringLiteral("证券%1").arg(r); break;
            // Wraps at 100 000, so the column is not already in order: row 2702 holds 99974, row
            // 2703 holds 11.
            case 1: text = QString::number(r * 37 % 100000); break;
            case 2: text = QString::number(r * 0.13, 'f', 2); break;
            // The day stays within 01 to 28: row 61 gives 2026-12-06 09:30:01.
            case 3: text = QStringLiteral("2026-12-%1 09:30:%2").arg(1 + r % 28, 2, 10, QLatin1Char('0')).arg(r % 60, 2, 10, QLatin1Char('0')); break;
            // Each row divisible by 7 gets a text with a comma, which has to be quoted in CSV.
            default: text = r % 7 ? QStringLiteral("买入") : QStringLiteral("卖出, 撤单"); break;
            }
            table.setItemText(row, c, text);
        }
    }
    table.flush();
}

// For an even number of samples this takes the upper of the middle two: the third smallest of
// four. An empty vector would be read out of range.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // At least one run, also for 0 or a text that is no number, so the medians have a sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    UW::CStandardTable table(0, nullptr, 0x1ff);
    table.resize(1200, 800);
    fill(table);
    table.show();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.csv"));
    UW::CTableActions* actions = UW::CTableActions::of(table.view());

    std::vector<double> exportMs, floorMs;
    qint64 size = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        bool ok = false;
        // The loop is the context object, so the connection ends with it; otherwise a later run's
        // signal would call a lambda whose captured locals are gone.
        QObject::connect(actions, &UW::CTableActions::sigExportFinished, &loop,
                         [&](bool done, const QString&, const QString&) { ok = done; loop.quit(); });
        if (!actions->exportTo(path))
            return 1;
        // The export's slices run in this loop's turns until the finished signal quits it.
        loop.exec();
        exportMs.push_back(clock.nsecsElapsed() / 1e6);
        if (!ok)
            return 1;
        size = QFile(path).size();

        // The floor is measured straight after each export, over the same cells, so both medians
        // come from alternating runs.
        clock.restart();
        QAbstractItemModel* model = table.model();
        qint64 bytes = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                bytes += model->data(model->index(r, c)).toString().toUtf8().size();
        floorMs.push_back(clock.nsecsElapsed() / 1e6);
        if (bytes <= 0)
            return 1;
    }
    // Sorting the view: texts (Chinese collation), numbers, times.
    std::vector<double> sortMs[3];
    for (int run = 0; run < runs; ++run) {
        // One column of each kind that fill() makes: text, number and time.
        const int columns[3] = {0, 1, 3};
        for (int k = 0; k < 3; ++k) {
            // Clears the sorting outside the timed span, so no sort starts from the order the
            // previous one left.
            table.sortByColumn(-1, Qt::AscendingOrder);
            QElapsedTimer clock;
            clock.start();
            table.sortByColumn(columns[k], Qt::AscendingOrder);
            sortMs[k].push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    table.sortByColumn(-1, Qt::AscendingOrder);
    std::printf("%d rows x %d columns, %lld bytes\n", kRows, kColumns, static_cast<long long>(size));
    std::printf("sort by a text column: %.0f ms, a number column: %.0f ms, a time column: %.0f ms\n",
                median(sortMs[0]), median(sortMs[1]), median(sortMs[2]));
    std::printf("export (sliced, progress bar shown): %.0f ms\n", median(exportMs));
    std::printf("reading and encoding the texts alone: %.0f ms\n", median(floorMs));
    // An export of 3000 ms over a floor of 1500 ms prints 2.00; no target is checked, so the exit
    // code doesn't depend on it.
    std::printf("ratio: %.2f\n", median(exportMs) / median(floorMs));
    return 0;
}
