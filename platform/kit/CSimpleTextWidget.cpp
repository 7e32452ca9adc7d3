/*
 * Draws a single line of text in a theme colour, with the font fixed once in the constructor from
 * the style number. Setters store the new state and schedule a repaint; the colour is looked up by
 * key in each paintEvent. sizeHint measures the text with the same font that paintEvent draws
 * with, so the two must stay in step.
 */
#include "kit/CSimpleTextWidget.h"

#include "kit/CTheme.h"

#include <QPainter>

namespace UW {

namespace {
const int kHMargin = 2;
const int kVMargin = 3;
} // namespace

CSimpleTextWidget::CSimpleTextWidget(bool flag, int style, const QString& text, QWidget* parent)
    : CBaseWidget(parent), m_nStyle(style), m_strText(text)
{
    Q_UNUSED(flag)
    // The kit's label styles: 0 normal; 1 bold; 2 title (bold, larger); 5 and 6 row labels
    // (semi-bold; slightly larger). Anything else is drawn as style 0.
    if (style == 1 || style == 2 || style == 5 || style == 6) {
        QFont f = font();
        if (style == 1 || style == 2)
            f.setBold(true);
        if (style == 5)
            f.setWeight(QFont::DemiBold);
        // pointSizeF() is -1 for a font whose size was set in pixels, so the step is then added to
        // the pixel size instead.
        if (style == 2 || style == 6) {
            if (f.pointSizeF() > 0)
                f.setPointSizeF(f.pointSizeF() + (style == 2 ? 2 : 1));
            else
                f.setPixelSize(f.pixelSize() + (style == 2 ? 2 : 1));
        }
        setFont(f);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

CSimpleTextWidget::CSimpleTextWidget(const QString& text, QWidget* parent) : CSimpleTextWidget(false, 0, text, parent) {}

CSimpleTextWidget::~CSimpleTextWidget() = default;

void CSimpleTextWidget::setText(const QString& text, int maxChars)
{
    // A negative maxChars means no limit. The cut text is what is stored, so text() returns the
    // shortened form.
    m_strText = maxChars >= 0 && text.size() > maxChars ? text.left(maxChars) : text;
    // The size hint depends on the text, so the layout has to be told to ask for it again;
    // update() alone would only repaint.
    updateGeometry();
    update();
}

void CSimpleTextWidget::setColorKey(const QString& key)
{
    m_strColorKey = key;
    update();
}

QSize CSimpleTextWidget::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return QSize(fm.horizontalAdvance(m_strText) + 2 * kHMargin, fm.height() + 2 * kVMargin);
}

void CSimpleTextWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    if (m_strText.isEmpty())
        return;
    QPainter p(this);
    const QString key = m_strColorKey.isEmpty() ? QStringLiteral("clr_text_default") : m_strColorKey;
    QColor c = CTheme::color(key);
    // The disabled colour overrides a key given through setColorKey.
    if (!isEnabled())
        c = CTheme::color(QStringLiteral("clr_text_disabled"));
    p.setPen(c);
    p.setFont(font());
    p.drawText(rect().adjusted(kHMargin, 0, -kHMargin, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_strText);
}

} // namespace UW
