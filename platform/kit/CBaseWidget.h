#pragma once

#include "kit/CEventWidgetT.h"
#include "kit/CUiResourceChangeHandler.h"

#include <QWidget>

namespace UW {

class ITSM_PLATFORM_EXPORT CBaseWidget : public CEventWidgetT<QWidget>, public CUiResourceChangeHandler
{
    Q_OBJECT
public:
    explicit CBaseWidget(QWidget* parent = nullptr);
    ~CBaseWidget() override;

    // Passes the event to the next enclosing target.
    bool handleEvent(int event, int id, int sub, QString text, void* data) override;
};

} // namespace UW
