/*
 * Builds a frameless window from a kit title bar stacked above one replaceable inner widget, and
 * does by hand what a native frame would do. The constructor lays out the bar and installs the
 * dialog as its event filter, so mouse events on the bar reach eventFilter first, which moves the
 * window. setInnerWidget swaps the content below the bar, and paintEvent draws the background and
 * a border in the margin that the layout leaves free.
 */
#include "kit/CCustomDialog.h"

#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CTheme.h"
#include "kit/CWidgetList.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace UW {

namespace {
const int kTitleHeight = 30;
// Margin the layout keeps on all four sides, so that the children do not cover the line paintEvent
// draws.
const int kBorder = 1;
} // namespace

CCustomDialog::CCustomDialog(QWidget* parent) : CBaseDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    m_pLayout = new QVBoxLayout(this);
    m_pLayout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    m_pLayout->setSpacing(0);

    // The title bar is a kit list: the close button's click (5, id 103) passes through it to
    // the dialog, whose CBaseDialog::handleEvent ends the dialog.
    CWidgetList* bar = new CWidgetList(Qt::Horizontal, this);
    bar->setObjectName(QStringLiteral("kitDialogTitleBar"));
    bar->setFixedHeight(kTitleHeight);
    bar->setMargin(10, 0, 4, 0);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, CTheme::color(QStringLiteral("clr_dialog_title_bg")));
    bar->setPalette(pal);
    m_pTitleBar = bar;

    m_pTitle = new CSimpleTextWidget(false, 1, QString(), bar);
    m_pClose = new CSmallNormalButton(103, false, 0, bar);
    m_pClose->setObjectName(QStringLiteral("kitDialogCloseButton"));
    m_pClose->setText(QStringLiteral("\u00D7"));
    m_pClose->setToolTip(QStringLiteral("关闭"));
    m_pClose->setFlat(true);
    m_pClose->setFixedSize(24, 24);
    // A click on the button leaves the keyboard focus where it was, and Tab skips it.
    m_pClose->setFocusPolicy(Qt::NoFocus);
    bar->addStretchWidget(m_pTitle, 1, ANCHOR_LEADING);
    bar->addFixedWidget(m_pClose, ANCHOR_CENTER);
    bar->installEventFilter(this);

    m_pLayout->addWidget(bar);

    QPalette dpal = palette();
    dpal.setColor(QPalette::Window, CTheme::color(QStringLiteral("clr_dialog_bg")));
    setPalette(dpal);
}

CCustomDialog::~CCustomDialog() = default;

void CCustomDialog::setTitle(const QString& title)
{
    m_pTitle->setText(title);
    // The native title is set too: the drawn one is only a child widget, unknown to the window
    // system.
    setWindowTitle(title);
}

QString CCustomDialog::title() const
{
    return m_pTitle->text();
}

void CCustomDialog::setInnerWidget(QWidget* widget)
{
    // Without this check the current widget would be taken out, hidden and laid in again for
    // nothing.
    if (widget == m_pInner)
        return;
    if (m_pInner) {
        m_pLayout->removeWidget(m_pInner);
        m_pInner->hide(); // stays a child of the dialog and dies with it
    }
    // Null is allowed and leaves the dialog with its title bar alone.
    m_pInner = widget;
    if (!widget)
        return;
    if (widget->parentWidget() != this)
        widget->setParent(this);
    m_pLayout->addWidget(widget, 1);
    widget->show();
}

bool CCustomDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pTitleBar) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            QMouseEvent* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) {
                m_bDragging = true;
                // Distance from the frame's corner to the cursor, in screen coordinates. A press
                // at (510, 320) on a dialog at (500, 300) keeps (10, 20); moving the cursor to
                // (600, 400) then puts the dialog at (590, 380).
                m_dragOffset = me->globalPos() - frameGeometry().topLeft();
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            QMouseEvent* me = static_cast<QMouseEvent*>(event);
            // The button state is checked as well as the flag, so a release that never arrived
            // here does not leave the dialog following the cursor.
            if (m_bDragging && (me->buttons() & Qt::LeftButton)) {
                move(me->globalPos() - m_dragOffset);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (m_bDragging) {
                m_bDragging = false;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return CBaseDialog::eventFilter(watched, event);
}

void CCustomDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter p(this);
    p.fillRect(rect(), CTheme::color(QStringLiteral("clr_dialog_bg")));
    p.setPen(CTheme::color(QStringLiteral("clr_dialog_border")));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's size, so
    // it is shrunk by one to keep them inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace UW
