#include "kit/CBaseWidget.h"

namespace UW {

CBaseWidget::CBaseWidget(QWidget* parent) : CEventWidgetT<QWidget>(parent) {}

CBaseWidget::~CBaseWidget() = default;

bool CBaseWidget::handleEvent(int event, int id, int sub, QString text, void* data)
{
    return deliverEvent(this, event, id, sub, text, data);
}

} // namespace UW
