/*
 * Turns a line edit's Qt signals into kit events and colours its placeholder text from the theme.
 * Both events carry the edit's id and an empty text.
 */
#include "kit/CLineEdit.h"

#include "kit/CTheme.h"

#include <QPalette>

namespace UW {

CLineEdit::CLineEdit(int id, bool flag, QWidget* parent)
    : CEventWidgetT<QLineEdit>(parent), m_nId(id)
{
    Q_UNUSED(flag)
    QFont f = font();
    f.setPixelSize(12); // the kit's small font: hints must fit the fixed edit widths
    setFont(f);
    setEmptyHintColor(QStringLiteral("clr_lineedit_empty_hint"));
    // Enter emits returnPressed and then editingFinished, so one key press raises both events in
    // that order. With a validator set, neither comes from Enter while the input is unacceptable.
    connect(this, &QLineEdit::returnPressed, this,
            [this]() { deliverEvent(this, EVT_LINEEDIT_ENTER, m_nId, 0, QString(), nullptr); });
    connect(this, &QLineEdit::editingFinished, this,
            [this]() { deliverEvent(this, EVT_LINEEDIT_FINISHED, m_nId, 0, QString(), nullptr); });
}

CLineEdit::~CLineEdit() = default;

void CLineEdit::setEmptyHintText(const QString& text)
{
    setPlaceholderText(text);
}

QString CLineEdit::emptyHintText() const
{
    return placeholderText();
}

void CLineEdit::setEmptyHintColor(const QString& colorKey)
{
    m_strHintColorKey = colorKey;
    QPalette pal = palette();
    const QColor c = CTheme::color(colorKey);
    // Set for all three groups, or the hint would change colour when the window goes inactive or
    // the edit is disabled.
    pal.setColor(QPalette::Active, QPalette::PlaceholderText, c);
    pal.setColor(QPalette::Inactive, QPalette::PlaceholderText, c);
    pal.setColor(QPalette::Disabled, QPalette::PlaceholderText, c);
    setPalette(pal);
    update();
}

} // namespace UW
