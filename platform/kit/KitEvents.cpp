#include "kit/KitEvents.h"

#include "kit/CEventDeliverer.h"

#include <QObject>

namespace UW {

bool deliverEvent(const QObject* source, int event, int id, int sub, const QString& text, void* data)
{
    if (!source)
        return false;
    // The parent chain of a widget is its parentWidget() chain; QObject::parent() is the same
    // object for widgets and also walks non-widget owners (delegates, models).
    for (QObject* p = source->parent(); p; p = p->parent()) {
        if (CEventDeliverer* target = dynamic_cast<CEventDeliverer*>(p))
            return target->handleEvent(event, id, sub, text, data);
    }
    return false;
}

} // namespace UW
