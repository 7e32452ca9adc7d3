#include "kit/CBaseTableColumnWidgetDelegate.h"

#include "kit/CEventDeliverer.h"
#include "kit/KitEvents.h"
#include "kit/CTextWidthCache.h"

#include <QAbstractProxyModel>
#include <QApplication>

namespace UW {

CBaseTableColumnWidgetDelegate::CBaseTableColumnWidgetDelegate(int column, QWidget* target)
    : QStyledItemDelegate(target), m_nColumn(column), m_pTarget(target)
{
}

CBaseTableColumnWidgetDelegate::~CBaseTableColumnWidgetDelegate() = default;

bool CBaseTableColumnWidgetDelegate::deliver(int event, int id, int sub, const QString& text) const
{
    if (QWidget* t = m_pTarget.data()) {
        if (CEventDeliverer* d = dynamic_cast<CEventDeliverer*>(t))
            return d->handleEvent(event, id, sub, text, nullptr);
        return deliverEvent(t, event, id, sub, text, nullptr);
    }
    return deliverEvent(this, event, id, sub, text, nullptr);
}

void CBaseTableColumnWidgetDelegate::deliverLater(int event, int id, int sub, const QString& text)
{
    // Dropped with the delegate, which dies with its table.
    QMetaObject::invokeMethod(this, [this, event, id, sub, text]() { deliver(event, id, sub, text); },
                              Qt::QueuedConnection);
}

void CBaseTableColumnWidgetDelegate::itemChanged()
{
    m_changeCall.schedule();
}

int CBaseTableColumnWidgetDelegate::sourceRow(const QModelIndex& index)
{
    QModelIndex i = index;
    while (const QAbstractProxyModel* proxy = qobject_cast<const QAbstractProxyModel*>(i.model()))
        i = proxy->mapToSource(i);
    return i.isValid() ? i.row() : index.row();
}

int CBaseTableColumnWidgetDelegate::textWidth(const QString& text) const
{
    // Cheap check per call (a font change); the device's DPI is read when the cache is made.
    const QWidget* device = m_pTarget.data();
    // The widget's font by reference: a conditional with QApplication::font() would copy it.
    if (device) {
        if (!m_pWidths || m_pWidths->font() != device->font())
            m_pWidths.reset(new CTextWidthCache(device->font(), device));
    } else {
        const QFont font = QApplication::font();
        if (!m_pWidths || m_pWidths->font() != font)
            m_pWidths.reset(new CTextWidthCache(font, nullptr));
    }
    return m_pWidths->width(text);
}

} // namespace UW
