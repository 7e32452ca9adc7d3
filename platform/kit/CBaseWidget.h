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
    CBaseWidget(const QString& objectName, bool flag, QWidget* parent);
    ~CBaseWidget() override;

    // Passes the event to the next enclosing target.
    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

    // Makes `widget` fill this widget with the given margins.
    void setInnerStretchWidget(QWidget* widget, int left, int top, int right, int bottom);
    QWidget* innerStretchWidget() const { return m_pInner; }

private:
    QWidget* m_pInner = nullptr;
};

} // namespace UW
