#include "kit/CWidgetList.h"

#include <QBoxLayout>
#include <QSpacerItem>

namespace UW {

namespace {

// Alignment of a widget across the list (the main direction is handled by fixed / stretch).
// In a row, anchors 1 and 3 centre vertically and 2 too (at the end); in a column, 1 puts the
// widget at the left, 2 at the right, and 3 lets it fill the width (or centres it when it cannot
// grow). Anchor 0 always fills.
Qt::Alignment crossAlignment(Qt::Orientation orientation, EWidgetAnchor anchor)
{
    if (orientation == Qt::Horizontal) {
        switch (anchor) {
        case ANCHOR_LEADING:
        case ANCHOR_CENTER:
            return Qt::AlignVCenter;
        case ANCHOR_TRAILING:
            return Qt::AlignBottom;
        default:
            return Qt::Alignment();
        }
    }
    switch (anchor) {
    case ANCHOR_LEADING:
        return Qt::AlignLeft;
    case ANCHOR_TRAILING:
        return Qt::AlignRight;
    default:
        return Qt::Alignment();
    }
}

} // namespace

CWidgetList::CWidgetList(Qt::Orientation orientation, QWidget* parent)
    : CBaseWidget(parent), m_orientation(orientation)
{
    m_pLayout = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
                               this);
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);
    // Until the list gets a stretch item, its fixed items are packed at the start.
    m_pTail = orientation == Qt::Horizontal ? new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)
                                            : new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_pLayout->addItem(m_pTail);
}

CWidgetList::~CWidgetList() = default;

void CWidgetList::setSpacing(int spacing)
{
    m_pLayout->setSpacing(spacing);
}

void CWidgetList::setMargin(int left, int top, int right, int bottom)
{
    m_pLayout->setContentsMargins(left, top, right, bottom);
}

int CWidgetList::insertIndex() const
{
    return m_pTail ? m_pLayout->count() - 1 : m_pLayout->count();
}

void CWidgetList::dropTail()
{
    if (!m_pTail)
        return;
    m_pLayout->removeItem(m_pTail);
    delete m_pTail;
    m_pTail = nullptr;
}

void CWidgetList::addFixedWidget(QWidget* widget, EWidgetAnchor anchor, bool visible)
{
    if (!widget)
        return;
    QSizePolicy sp = widget->sizePolicy();
    if (m_orientation == Qt::Horizontal)
        sp.setHorizontalPolicy(QSizePolicy::Fixed);
    else
        sp.setVerticalPolicy(QSizePolicy::Fixed);
    widget->setSizePolicy(sp);
    m_pLayout->insertWidget(insertIndex(), widget, 0, crossAlignment(m_orientation, anchor));
    widget->setVisible(visible);
}

void CWidgetList::addStretchWidget(QWidget* widget, int stretch, EWidgetAnchor anchor, bool visible)
{
    if (!widget)
        return;
    dropTail();
    QSizePolicy sp = widget->sizePolicy();
    if (m_orientation == Qt::Horizontal)
        sp.setHorizontalPolicy(QSizePolicy::Expanding);
    else
        sp.setVerticalPolicy(QSizePolicy::Expanding);
    widget->setSizePolicy(sp);
    m_pLayout->insertWidget(insertIndex(), widget, qMax(stretch, 1), crossAlignment(m_orientation, anchor));
    widget->setVisible(visible);
}

void CWidgetList::addFixedSpace(int size)
{
    m_pLayout->insertSpacing(insertIndex(), size);
}

void CWidgetList::addStretchSpace(int stretch)
{
    dropTail();
    m_pLayout->insertStretch(insertIndex(), qMax(stretch, 1));
}

void CWidgetList::setWidgetVisible(QWidget* widget, bool visible)
{
    if (widget)
        widget->setVisible(visible);
}

} // namespace UW
