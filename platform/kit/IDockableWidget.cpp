/*
 * Keeps the dock name for the host; the parameter hooks do nothing until a subclass overrides
 * them, and flag is ignored.
 */
#include "kit/IDockableWidget.h"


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

} // namespace UW
