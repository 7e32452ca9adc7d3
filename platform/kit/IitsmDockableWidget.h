#pragma once

#include "kit/IDockableWidget.h"

namespace KDS {

// Panel base of the admin client: the host tells it which system and service client to use.
class ITSM_PLATFORM_EXPORT IitsmDockableWidget : public UW::IDockableWidget
{
    Q_OBJECT
public:
    IitsmDockableWidget(bool flag, const QString& dockName, QWidget* parent = nullptr);
    ~IitsmDockableWidget() override;

    virtual void switchSystem(int system, QString clientName);

    int system() const { return m_nSystem; }
    QString systemClientName() const { return m_strSystemClientName; }

private:
    int m_nSystem = 0;
    QString m_strSystemClientName;
};

} // namespace KDS
