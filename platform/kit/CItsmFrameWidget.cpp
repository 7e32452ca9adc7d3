/*
 * Stacks a title of fixed height above one owned widget, which setInnerWidget replaces and
 * stretches over the remaining space. paintEvent fills the background, then the header strip, and
 * draws the border last so that neither fill covers it.
 */
#include "kit/CItsmFrameWidget.h"

#include "kit/CSimpleTextWidget.h"
#include "kit/CTheme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace KDS {

CItsmFrameWidget::CItsmFrameWidget(const QString& title, QWidget* parent) : UW::CBaseWidget(parent)
{
    m_pLayout = new QVBoxLayout(this);
    // No top margin: the title then lies exactly on the strip of kTitleHeight that paintEvent
    // fills from y = 0.
    m_pLayout->setContentsMargins(1, 0, 1, 1); // inside the border
    m_pLayout->setSpacing(0);
    m_pTitle = new UW::CSimpleTextWidget(false, 1, title, this);
    m_pTitle->setFixedHeight(kTitleHeight);
    m_pLayout->addWidget(m_pTitle);
}

CItsmFrameWidget::~CItsmFrameWidget() = default;

void CItsmFrameWidget::setTitle(const QString& title)
{
    m_pTitle->setText(title);
}

QString CItsmFrameWidget::title() const
{
    return m_pTitle->text();
}

void CItsmFrameWidget::setInnerWidget(QWidget* widget)
{
    if (widget == m_pInner)
        return;
    // Deleting a widget also takes it out of the layout. The check above matters here: without it,
    // setting the current widget again would delete the very widget passed in.
    delete m_pInner;
    m_pInner = widget;
    if (!widget)
        return;
    widget->setParent(this);
    m_pLayout->addWidget(widget, 1);
    widget->show();
}

void CItsmFrameWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.fillRect(rect(), UW::CTheme::color(QStringLiteral("clr_dialog_bg")));
    p.fillRect(QRect(0, 0, width(), kTitleHeight), UW::CTheme::color(QStringLiteral("clr_table_header_bg")));
    p.setPen(UW::CTheme::color(QStringLiteral("clr_dialog_border")));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace KDS
