// Loads the module whitelist through the panel's own path (rows, row buttons with their rights
// checks, check texts, a width adjustment after every row) and compares it with a plain
// QTableWidget fill of the same texts. The load must grow linearly with the whitelist.

#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CStandardTable.h"
#include "module/CStrengthenTradeListPanel.h"
#include "utils/CSingletonT.h"
#include "utils/LuaModuleCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <algorithm>
#include <boost/thread/locks.hpp>
#include <cstdio>

namespace {

class BenchPanel : public KDS::CStrengthenTradeListPanel
{
public:
    void load(const std::vector<rkservice::IDataPtr>& records) { slotMsgCallBack(true, records, QString()); }
    UW::CStandardTable* table() const { return m_pTable; }

    // Every fourth row passed, every fourth failed, one row under check: all kinds of check text.
    void prepareCheckState(int rows)
    {
        boost::unique_lock<boost::shared_mutex> results(m_mutexCheckResults);
        m_mapCheckResults.clear();
        for (int r = 0; r < rows; ++r) {
            if (r % 4 == 0)
                m_mapCheckResults[r];
            else if (r % 4 == 1)
                m_mapCheckResults[r].insert("10.1.2.3:8080");
        }
        boost::unique_lock<boost::shared_mutex> row(m_mutexCurCheckRow);
        m_nCurCheckRow = 7;
    }
};

struct Row
{
    QString name, state, buttons, check, scope, remark;
};

std::vector<rkservice::IDataPtr> makeRecords(int n)
{
    std::vector<rkservice::IDataPtr> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        std::map<std::string, std::string> run;
        if (i % 10 == 0)
            run["user" + std::to_string(i) + ":10.0.0.1:4411"] = "2024-01-02 09:30:00";
        std::vector<std::string> users;
        if (i % 3 == 0)
            users = {"2", "3"};
        out.push_back(testrec::module("strengthen_module_" + std::to_string(i), "0123456789abcdef0123456789abcdef",
                                      users, "remark " + std::to_string(i % 97), run));
    }
    return out;
}

std::vector<Row> sameTexts(int n)
{
    std::vector<Row> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        Row r;
        r.name = QStringLiteral("strengthen_module_%1").arg(i);
        r.state = i % 10 == 0 ? QStringLiteral("运行中") : QStringLiteral("-");
        r.buttons = QStringLiteral("删除 编辑 运行监控 交易查询 ") +
                    (i == 7 ? QStringLiteral("停止") : QStringLiteral("开始安全性校验"));
        r.check = i == 7 ? QStringLiteral("校验中")
                         : i % 4 == 0 ? QStringLiteral("校验通过") : i % 4 == 1 ? QStringLiteral("校验未通过") : QString();
        r.scope = i % 3 == 0 ? QStringLiteral("自定义") : QStringLiteral("全局");
        r.remark = QStringLiteral("remark %1").arg(i % 97);
        rows.push_back(r);
    }
    return rows;
}

double panelLoadMs(int n)
{
    const std::vector<rkservice::IDataPtr> records = makeRecords(n);
    BenchPanel panel;
    panel.prepareCheckState(n);
    CTestEnvironment::settle();
    QElapsedTimer timer;
    timer.start();
    panel.load(records);
    panel.table()->flush();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (panel.table()->rowCount() != n)
        std::fprintf(stderr, "expected %d rows, got %d\n", n, panel.table()->rowCount());
    CTestEnvironment::settle();
    return ms;
}

double plainFillMs(int n)
{
    const std::vector<Row> rows = sameTexts(n);
    QTableWidget table(0, 6);
    QElapsedTimer timer;
    timer.start();
    table.setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const Row& r = rows[size_t(i)];
        table.setItem(i, 0, new QTableWidgetItem(r.name));
        table.setItem(i, 1, new QTableWidgetItem(r.state));
        table.setItem(i, 2, new QTableWidgetItem(r.buttons));
        table.setItem(i, 3, new QTableWidgetItem(r.check));
        table.setItem(i, 4, new QTableWidgetItem(r.scope));
        table.setItem(i, 5, new QTableWidgetItem(r.remark));
    }
    return timer.nsecsElapsed() / 1e6;
}

// The fastest of several runs: on a shared machine the slower ones measure the neighbours.
template <class F>
double fastest(F f, int n, int runs)
{
    double best = f(n);
    for (int i = 1; i < runs; ++i)
        best = std::min(best, f(n));
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CTestEnvironment::initProcess();
    CTestEnvironment env;
    env.setRights({12531, 12532, 12533, 12534, 12536, 12538});
    utils::CSingletonT<luawrapper::LuaModuleCtrl>::instance()->setEnabledModules(
        luawrapper::LuaModuleCtrl::defaultModules());

    std::printf("module whitelist load, fastest of several runs\n");
    std::printf("%8s %12s %12s %8s\n", "rows", "panel ms", "plain ms", "ratio");
    double panel10k = 0;
    double panel100k = 0;
    for (int n : {10000, 100000}) {
        const int runs = n < 50000 ? 15 : 5; // short runs are the noisy ones
        const double panel = fastest(panelLoadMs, n, runs);
        const double plain = fastest(plainFillMs, n, runs);
        std::printf("%8d %12.1f %12.1f %8.2f\n", n, panel, plain, panel / plain);
        (n == 10000 ? panel10k : panel100k) = panel;
    }
    std::printf("100k / 10k: %.2f (linear: about 10)\n", panel100k / panel10k);
    return 0;
}
