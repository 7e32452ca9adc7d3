#pragma once

#include "kit/CEventDeliverer.h"
#include "kit/KitEvents.h"

namespace UW {

// A Qt widget that is also an event target. Unhandled events go to the next enclosing target.
template <class TWidget>
class CEventWidgetT : public TWidget, public CEventDeliverer
{
public:
    using TWidget::TWidget;

    bool handleEvent(int event, int id, int sub, QString text, void* data) override
    {
        return deliverEvent(this, event, id, sub, text, data);
    }
};

} // namespace UW
