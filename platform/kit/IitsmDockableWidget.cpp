#include "kit/IitsmDockableWidget.h"

namespace KDS {

IitsmDockableWidget::IitsmDockableWidget(bool flag, const QString& dockName, QWidget* parent)
    : UW::IDockableWidget(flag, dockName, parent)
{
}

IitsmDockableWidget::~IitsmDockableWidget() = default;

// An override should call this version, because the fields behind system() and systemClientName()
// are private and set only here.
void IitsmDockableWidget::switchSystem(int system, QString clientName)
{
    m_nSystem = system;
    m_strSystemClientName = clientName;
}

} // namespace KDS
