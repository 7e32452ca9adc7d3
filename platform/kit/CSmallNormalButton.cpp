#include "kit/CSmallNormalButton.h"

namespace UW {

CSmallNormalButton::CSmallNormalButton(int id, bool flag, int buttonType, QWidget* parent)
    : CEventWidgetT<QPushButton>(parent), m_nId(id), m_nType(buttonType)
{
    Q_UNUSED(flag)
    setAutoDefault(false); // Enter in a dialog's line edit must not click a button
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this,
            [this]() { deliverEvent(this, EVT_BUTTON_CLICKED, m_nId, 0, QString(), nullptr); });
}

CSmallNormalButton::~CSmallNormalButton() = default;

} // namespace UW
