/*
 * Lays a sheet over a target widget and takes its input until hidden. attach makes the mask a
 * child of the target, sizes and raises it, remembers the focus and shows it; the event filter
 * then keeps its size and stacking in step with the target. showEvent and hideEvent switch the
 * held widget's repaints off and on as a pair, and hiding also hands the focus back.
 */
#include "kit/CLoadingMaskWidget.h"

#include "kit/CTheme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace UW {

CLoadingMaskWidget::CLoadingMaskWidget(const QString& text, QWidget* parent) : CBaseWidget(parent), m_strText(text)
{
    // Mouse events the mask does not accept would otherwise go on to its parent, which is the
    // covered widget.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::WaitCursor);
    // Hidden explicitly, so that showing the parent does not bring the mask up before attach does.
    hide();
}

CLoadingMaskWidget::~CLoadingMaskWidget() = default;

void CLoadingMaskWidget::setText(const QString& text)
{
    m_strText = text;
    update();
}

void CLoadingMaskWidget::attach(QWidget* widget)
{
    if (!widget)
        return;
    if (m_pTarget != widget) {
        if (m_pTarget)
            m_pTarget->removeEventFilter(this);
        m_pTarget = widget;
        widget->installEventFilter(this);
    }
    if (parentWidget() != widget)
        setParent(widget); // a child of the covered widget, so it moves and clips with it
    setGeometry(widget->rect());
    raise();
    // Recorded only when the mask is about to appear; on a repeated call the focus is normally on
    // the mask already. A focus outside the target is left out, so hiding has nothing to restore
    // then.
    if (isHidden()) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus != this && widget->isAncestorOf(focus))
            m_pPrevFocus = focus;
    }
    // Also needed after setParent, which leaves a widget hidden.
    show();
    setFocus(Qt::OtherFocusReason);
}

bool CLoadingMaskWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pTarget) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(m_pTarget->rect());
            break;
        // The raise is queued because this event can arrive while the new child is still being
        // constructed.
        case QEvent::ChildAdded:
            // A widget added to the covered widget later would be stacked above the mask.
            if (!isHidden())
                QMetaObject::invokeMethod(this, "raise", Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return CBaseWidget::eventFilter(watched, event);
}

bool CLoadingMaskWidget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        event->accept();
        return true; // nothing reaches the covered widgets; Tab does not move the focus out
    default:
        return CBaseWidget::event(event);
    }
}

void CLoadingMaskWidget::holdRepaintsOf(QWidget* widget)
{
    // The previous widget gets its updates back before the pointer changes, or they would stay off
    // after the mask is gone.
    if (m_pHeld && !isHidden())
        m_pHeld->setUpdatesEnabled(true);
    m_pHeld = widget;
    if (m_pHeld && !isHidden())
        m_pHeld->setUpdatesEnabled(false);
}

void CLoadingMaskWidget::showEvent(QShowEvent* event)
{
    CBaseWidget::showEvent(event);
    // Covers a widget named before the mask was up, when holdRepaintsOf only stores it.
    if (m_pHeld)
        m_pHeld->setUpdatesEnabled(false);
}

void CLoadingMaskWidget::hideEvent(QHideEvent* event)
{
    CBaseWidget::hideEvent(event);
    if (m_pHeld)
        m_pHeld->setUpdatesEnabled(true); // one repaint, with the mask's own
    // Only a focus the mask still holds is given back: a widget that took it in the meantime keeps
    // it.
    if (hasFocus() && m_pPrevFocus && m_pPrevFocus->isVisible())
        m_pPrevFocus->setFocus(Qt::OtherFocusReason);
    m_pPrevFocus = nullptr;
}

void CLoadingMaskWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter p(this);
    p.fillRect(rect(), CTheme::color(QStringLiteral("clr_mask_bg")));
    if (m_strText.isEmpty())
        return;
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(CTheme::color(QStringLiteral("clr_mask_text")));
    p.drawText(rect(), Qt::AlignCenter, m_strText);
}

} // namespace UW
