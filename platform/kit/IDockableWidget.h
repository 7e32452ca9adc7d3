#pragma once

#include "kit/CBaseWidget.h"

namespace UW {

// A panel the host can dock under a name.
class ITSM_PLATFORM_EXPORT IDockableWidget : public CBaseWidget
{
    Q_OBJECT
public:
    IDockableWidget(bool flag, const QString& dockName, QWidget* parent = nullptr);
    ~IDockableWidget() override;

    QString dockName() const { return m_strDockName; }

    virtual void setParam(const QString& param);
    virtual QString param() const;


private:
    QString m_strDockName;
};

} // namespace UW
