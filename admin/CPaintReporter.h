#pragma once

#include <QHash>
#include <QObject>

namespace KDS {
class IitsmDockableWidget;
}

// For timing from outside: prints "painted DOCK LOADS ROWS NS" to standard output the first time
// a panel's table is painted after each load of its list, NS on the monotonic clock that
// itsm-terminal --timing prints too.
class CPaintReporter : public QObject
{
    Q_OBJECT
public:
    explicit CPaintReporter(QObject* parent = nullptr);

    void watch(KDS::IitsmDockableWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Panel
    {
        KDS::IitsmDockableWidget* panel = nullptr;
        int loads = 0;
        bool painted = true;
    };
    QHash<QObject*, Panel> m_mapViewports;
};
