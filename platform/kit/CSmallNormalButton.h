#pragma once

#include "kit/CEventWidgetT.h"

#include <QPushButton>

namespace UW {

// Push button: a click raises 5 with the button's id.
class ITSM_PLATFORM_EXPORT CSmallNormalButton : public CEventWidgetT<QPushButton>
{
    Q_OBJECT
public:
    CSmallNormalButton(int id, bool flag, int buttonType, QWidget* parent = nullptr);
    ~CSmallNormalButton() override;

    int id() const { return m_nId; }
    int buttonType() const { return m_nType; }

    QSize sizeHint() const override;

protected:
    // Painted by the kit: the style's margins would clip texts that fit the kit's fixed sizes.
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nId;
    int m_nType;
};

} // namespace UW
