#include "kit/CVScrollWidgetList.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace UW {

CVScrollWidgetList::CVScrollWidgetList(int flags, QWidget* parent) : CBaseWidget(parent), m_nFlags(flags)
{
    QVBoxLayout* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_pArea = new QScrollArea(this);
    m_pArea->setFrameShape(QFrame::NoFrame);
    m_pArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (flags & FLAG_FIT_WIDTH) {
        m_pArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pArea->setWidgetResizable(true);
    }
    // The enclosing widget's background shows through.
    m_pArea->setAutoFillBackground(false);
    m_pArea->viewport()->setAutoFillBackground(false);
    box->addWidget(m_pArea);
}

CVScrollWidgetList::~CVScrollWidgetList() = default;

void CVScrollWidgetList::setInnerWidget(QWidget* widget)
{
    // The content's parent chain runs viewport > scroll area > this, so kit events from inside
    // pass through this container's handleEvent on to the enclosing target.
    delete m_pArea->takeWidget();
    if (widget) {
        widget->setAutoFillBackground(false);
        m_pArea->setWidget(widget);
    }
}

QWidget* CVScrollWidgetList::innerWidget() const
{
    return m_pArea->widget();
}

} // namespace UW
