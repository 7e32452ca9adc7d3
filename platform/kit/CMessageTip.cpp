/*
 * Shows a small text bubble beside a widget, using one shared instance held in g_tip. showTip
 * reuses that instance while it belongs to the anchor's window and replaces it otherwise, then
 * stores the text, has place() work out the geometry and starts a single-shot timer that hides the
 * bubble. Hiding keeps the widget for the next call, so currentTip and currentAnchor test
 * isHidden() as well as the pointer.
 */
#include "kit/CMessageTip.h"

#include "kit/CTheme.h"

#include <QPainter>
#include <QTimer>

namespace UW {

namespace {
const int kPadding = 6;
const int kGap = 4;
// The tip is a child of a window and is deleted with it; the QPointer then reads null and the next
// showTip builds a new one.
QPointer<CMessageTip> g_tip;
} // namespace

CMessageTip::CMessageTip(QWidget* window) : QWidget(window), m_pTimer(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, &QWidget::hide);
}

void CMessageTip::showTip(QWidget* anchor, QFlags<EAlign> align, const QString& text, int seconds, int maxWidth)
{
    if (!anchor || text.isEmpty())
        return;
    QWidget* window = anchor->window();
    // A tip lives in its anchor's window, drawn over the other children.
    if (!g_tip || g_tip->parentWidget() != window) {
        if (g_tip)
            g_tip->deleteLater();
        g_tip = new CMessageTip(window);
    }
    g_tip->m_strText = text;
    g_tip->m_pAnchor = anchor;
    g_tip->place(anchor, align, maxWidth > 0 ? maxWidth : 300);
    g_tip->raise();
    g_tip->show();
    // Starting a running timer restarts it, so a replacing tip gets its full time. Zero or
    // negative seconds count as 1, giving 1000 ms.
    g_tip->m_pTimer->start(qMax(1, seconds) * 1000);
}

QString CMessageTip::currentTip()
{
    return g_tip && !g_tip->isHidden() ? g_tip->m_strText : QString();
}

QWidget* CMessageTip::currentAnchor()
{
    return g_tip && !g_tip->isHidden() ? g_tip->m_pAnchor.data() : nullptr;
}

void CMessageTip::hideTip()
{
    if (g_tip)
        g_tip->hide();
}

void CMessageTip::place(QWidget* anchor, QFlags<EAlign> align, int maxWidth)
{
    const QFontMetrics fm = fontMetrics();
    // The padding comes out of maxWidth: 300 leaves 288 pixels to wrap in. The height of 10000 is
    // only room for the lines.
    const QRect text = fm.boundingRect(QRect(0, 0, maxWidth - 2 * kPadding, 10000), Qt::TextWordWrap, m_strText);
    const QSize size(text.width() + 2 * kPadding, text.height() + 2 * kPadding);
    m_textRect = QRect(QPoint(kPadding, kPadding), text.size());
    const QRect a(anchor->mapTo(parentWidget(), QPoint(0, 0)), anchor->size());
    QPoint pos(a.left(), a.bottom() + kGap);
    if (align & ALIGN_TOP)
        pos.setY(a.top() - kGap - size.height());
    else if (align & ALIGN_VCENTER)
        pos.setY(a.center().y() - size.height() / 2);
    // RIGHT wins over HCENTER. LEFT moves the tip to the anchor's side only together with VCENTER;
    // otherwise it means flush left edges, as set above.
    if (align & ALIGN_RIGHT)
        pos.setX(a.right() + kGap);
    else if (align & ALIGN_HCENTER)
        pos.setX(a.center().x() - size.width() / 2);
    else if ((align & ALIGN_LEFT) && (align & ALIGN_VCENTER))
        pos.setX(a.left() - kGap - size.width());
    // Keep it inside the window.
    const QRect room = parentWidget()->rect();
    // The inner qMax keeps the upper bound from falling below 0: a tip 250 wide in a window 200
    // wide goes to x = 0.
    pos.setX(qBound(0, pos.x(), qMax(0, room.width() - size.width())));
    pos.setY(qBound(0, pos.y(), qMax(0, room.height() - size.height())));
    setGeometry(QRect(pos, size));
}

void CMessageTip::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(CTheme::color(QStringLiteral("clr_global_rise")));
    p.setBrush(QColor(255, 250, 235));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(CTheme::color(QStringLiteral("clr_text_default")));
    p.drawText(m_textRect, Qt::TextWordWrap, m_strText);
}

void CMessageTip::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    hide();
}

} // namespace UW
