#include "kit/CRadioButton.h"

namespace UW {

CRadioButton::CRadioButton(int id, const QString& text, QWidget* parent)
    : CEventWidgetT<QRadioButton>(parent), m_nId(id)
{
    setText(text);
    // clicked() is emitted only for user clicks (and click()); nextCheckState() tells whether
    // that click made the button checked.
    connect(this, &QRadioButton::clicked, this, [this](bool checked) {
        const bool chosen = checked && m_bBecameChecked;
        m_bBecameChecked = false;
        if (chosen)
            deliverEvent(this, EVT_RADIO_CHOSEN, m_nId, 0, QString(), nullptr);
    });
}

CRadioButton::~CRadioButton() = default;

void CRadioButton::nextCheckState()
{
    const bool was = isChecked();
    QRadioButton::nextCheckState();
    m_bBecameChecked = !was && isChecked();
}

} // namespace UW
