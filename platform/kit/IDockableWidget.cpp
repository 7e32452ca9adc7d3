#include "kit/IDockableWidget.h"

#include <QVBoxLayout>

namespace UW {

IDockableWidget::IDockableWidget(bool flag, const QString& dockName, QWidget* parent)
    : CBaseWidget(parent), m_strDockName(dockName)
{
    Q_UNUSED(flag)
}

IDockableWidget::~IDockableWidget() = default;

void IDockableWidget::setParam(const QString& param)
{
    Q_UNUSED(param)
}

QString IDockableWidget::param() const
{
    return QString();
}

void IDockableWidget::setInnerStretchWidget(QWidget* widget, int left, int top, int right, int bottom)
{
    QVBoxLayout* box = qobject_cast<QVBoxLayout*>(layout());
    if (!box) {
        box = new QVBoxLayout(this);
        box->setSpacing(0);
    }
    box->setContentsMargins(left, top, right, bottom);
    if (m_pInner && m_pInner != widget)
        box->removeWidget(m_pInner);
    m_pInner = widget;
    if (!widget)
        return;
    if (widget->parentWidget() != this)
        widget->setParent(this);
    if (box->indexOf(widget) < 0)
        box->addWidget(widget, 1);
    widget->show();
}

} // namespace UW
