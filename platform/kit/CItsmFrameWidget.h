#pragma once

#include "kit/CBaseWidget.h"

class QVBoxLayout;

namespace UW {
class CSimpleTextWidget;
}

namespace KDS {

// A titled frame around one widget: the title on a header strip, a border around both.
// Kit events of the framed widget pass on to the frame's enclosing target.
class ITSM_PLATFORM_EXPORT CItsmFrameWidget : public UW::CBaseWidget
{
    Q_OBJECT
public:
    explicit CItsmFrameWidget(const QString& title, QWidget* parent = nullptr);
    ~CItsmFrameWidget() override;

    void setTitle(const QString& title);
    QString title() const;
    // The frame takes the widget (and its ownership); a previous one is deleted.
    void setInnerWidget(QWidget* widget);
    QWidget* innerWidget() const { return m_pInner; }

    static constexpr int kTitleHeight = 28;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UW::CSimpleTextWidget* m_pTitle = nullptr;
    QVBoxLayout* m_pLayout = nullptr;
    QWidget* m_pInner = nullptr;
};

} // namespace KDS
