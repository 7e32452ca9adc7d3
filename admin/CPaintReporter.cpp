/*
 * Prints a line to standard output when a watched panel's table is first painted after a
 * successful load, for measuring how long data takes to reach the screen. watch() puts an event
 * filter on the table's viewport and listens for the panel's load signal; a load re-arms the
 * panel's entry in m_mapViewports, and the next paint event prints and disarms it.
 */
#include "CPaintReporter.h"

#include "kit/CStandardTable.h"
#include "kit/IitsmDockableWidget.h"
#include "module/CStrengthenTradeListPanel.h"
#include "network/CNetworkConnectWhiteListPanel.h"

#include <QEvent>
#include <QTableView>
#include <chrono>
#include <cstdio>

CPaintReporter::CPaintReporter(QObject* parent) : QObject(parent) {}

void CPaintReporter::watch(KDS::IitsmDockableWidget* panel)
{
    // A panel without a table has nothing to time and is left out.
    UW::CStandardTable* table = panel->findChild<UW::CStandardTable*>();
    if (!table)
        return;
    // A table view paints its cells on its viewport, so the paint events have to be caught there.
    QObject* viewport = table->view()->viewport();
    m_mapViewports[viewport].panel = panel;
    viewport->installEventFilter(this);
    // Queued after the panel's own slot, which fills the table.
    const auto loaded = [this, viewport](bool isSuccess) {
        Panel& p = m_mapViewports[viewport];
        // A failed load brings no new rows, so it neither counts nor re-arms the report.
        if (isSuccess) {
            ++p.loads;
            p.painted = false;
        }
    };
    if (auto* network = qobject_cast<KDS::CNetworkConnectWhiteListPanel*>(panel))
        connect(network, &KDS::CNetworkConnectWhiteListPanel::sigMsgCallBack, this,
                [loaded](bool ok, const std::vector<rkservice::IDataPtr>&, const QString&) { loaded(ok); });
    else if (auto* module = qobject_cast<KDS::CStrengthenTradeListPanel*>(panel))
        connect(module, &KDS::CStrengthenTradeListPanel::sigMsgCallBack, this,
                [loaded](bool ok, const std::vector<rkservice::IDataPtr>&, const QString&) { loaded(ok); });
}

bool CPaintReporter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        auto it = m_mapViewports.find(watched);
        if (it != m_mapViewports.end() && !it->painted) {
            // Later repaints, such as those from scrolling, print nothing until the next load.
            it->painted = true;
            // Taken before the viewport handles the event, so it marks the start of the paint. The
            // steady clock is for differences, not for the time of day.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            UW::CStandardTable* table = it->panel->findChild<UW::CStandardTable*>();
            // Fields in order: dock name, number of loads so far, rows in the table, time in
            // nanoseconds.
            std::printf("painted %s %d %d %lld\n", it->panel->dockName().toUtf8().constData(), it->loads,
                        table ? table->rowCount() : 0,
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            // Output to a pipe is buffered; flushing lets a reader see the line at once.
            std::fflush(stdout);
        }
    }
    // The base class returns false, so the paint goes ahead as usual.
    return QObject::eventFilter(watched, event);
}
