/*
 * Hands the kit events it receives on for delivery and lets one inner widget fill it, through a
 * box layout made on first use.
 */
#include "kit/CBaseWidget.h"

#include <QVBoxLayout>

namespace UW {

CBaseWidget::CBaseWidget(QWidget* parent) : CEventWidgetT<QWidget>(parent) {}

CBaseWidget::CBaseWidget(const QString& objectName, bool flag, QWidget* parent) : CEventWidgetT<QWidget>(parent)
{
    Q_UNUSED(flag)
    setObjectName(objectName);
}

CBaseWidget::~CBaseWidget() = default;

bool CBaseWidget::handleEvent(int event, int id, int sub, QString text, void* data)
{
    return deliverEvent(this, event, id, sub, text, data);
}

void CBaseWidget::setInnerStretchWidget(QWidget* widget, int left, int top, int right, int bottom)
{
    QVBoxLayout* box = qobject_cast<QVBoxLayout*>(layout());
    if (!box) {
        box = new QVBoxLayout(this);
        box->setSpacing(0);
    }
    box->setContentsMargins(left, top, right, bottom);
    // The former inner widget only leaves the layout: it stays a child and is neither hidden nor
    // deleted here.
    if (m_pInner && m_pInner != widget)
        box->removeWidget(m_pInner);
    m_pInner = widget;
    if (!widget)
        return;
    if (widget->parentWidget() != this)
        widget->setParent(this);
    // Setting the same widget again updates the margins without adding it twice.
    if (box->indexOf(widget) < 0)
        box->addWidget(widget, 1);
    widget->show();
}

} // namespace UW
