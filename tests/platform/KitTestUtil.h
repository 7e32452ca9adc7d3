/*
 * Appends each event that reaches handleEvent to a list, lets a test callback react to it, then
 * either consumes it or hands it to the base class, so that tests can check what arrived.
 */
#pragma once

#include "kit/CBaseWidget.h"

#include <QString>
#include <functional>
#include <QVector>

// An event target that records what reaches it; handles everything unless told to pass on.
class CRecordingTarget : public UW::CBaseWidget
{
public:
    struct Event
    {
        int event;
        int id;
        int sub;
        QString text;
    };

    explicit CRecordingTarget(QWidget* parent = nullptr) : UW::CBaseWidget(parent) {}

    bool handleEvent(int event, int id, int sub, QString text, void* data) override
    {
        events.append({event, id, sub, text});
        // The event is already in the list here, so a callback finds its own event recorded.
        if (onEvent)
            onEvent(event, sub, text);
        if (handles)
            return true;
        return UW::CBaseWidget::handleEvent(event, id, sub, text, data);
    }

    int count(int event) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.event == event;
        return n;
    }

    QVector<Event> events;
    bool handles = true;
    std::function<void(int event, int sub, const QString& text)> onEvent; // runs inside handleEvent
};
