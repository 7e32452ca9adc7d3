/*
 * Paints a compact push button itself from theme colours and turns Qt's clicked() signal into an
 * EVT_BUTTON_CLICKED event carrying the button's id. The look is chosen afresh in each paintEvent
 * from the enabled, pressed, hover and focus states.
 */
#include "kit/CSmallNormalButton.h"

#include "kit/CTheme.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace UW {

CSmallNormalButton::CSmallNormalButton(int id, bool flag, int buttonType, QWidget* parent)
    : CEventWidgetT<QPushButton>(parent), m_nId(id), m_nType(buttonType)
{
    Q_UNUSED(flag)
    setAutoDefault(false); // Enter in a dialog's line edit must not click a button
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    // Makes Qt repaint the button when the pointer enters or leaves; the underMouse() test in
    // paintEvent relies on that repaint.
    setAttribute(Qt::WA_Hover, true);
    connect(this, &QPushButton::clicked, this,
            [this]() { deliverEvent(this, EVT_BUTTON_CLICKED, m_nId, 0, QString(), nullptr); });
}

CSmallNormalButton::~CSmallNormalButton() = default;

QSize CSmallNormalButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return QSize(fm.horizontalAdvance(text()) + 16, fm.height() + 10);
}

void CSmallNormalButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset centres the one-pixel border on whole pixels, so the antialiased line
    // stays sharp and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The order matters: disabled comes before pressed, and pressed before hover, since a button
    // held down is usually under the mouse too.
    QColor bg = CTheme::color(QStringLiteral("clr_table_button_bg"));
    if (!isEnabled())
        bg = CTheme::color(QStringLiteral("clr_background"));
    else if (isDown())
        bg = CTheme::color(QStringLiteral("clr_table_button_pressed_bg"));
    else if (underMouse())
        bg = CTheme::color(QStringLiteral("clr_table_selected_bg"));
    p.setPen(CTheme::color(QStringLiteral("clr_table_button_border")));
    p.setBrush(bg);
    p.drawRoundedRect(r, 3, 3);
    p.setPen(isEnabled() ? CTheme::color(QStringLiteral("clr_text_default"))
                         : CTheme::color(QStringLiteral("clr_text_disabled")));
    const QRect textRect = rect().adjusted(2, 0, -2, 0);
    // Text wider than the button less 2 pixels a side ends in an ellipsis.
    p.drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (hasFocus()) {
        p.setPen(QPen(CTheme::color(QStringLiteral("clr_link")), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 2, 2);
    }
}

} // namespace UW
