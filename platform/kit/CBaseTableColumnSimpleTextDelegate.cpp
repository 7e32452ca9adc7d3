/*
 * Paints one column from texts, colour keys and click flags stored per row, in place of what the
 * model would show. The setters write into the row's item and announce a coalesced change;
 * painting, sizing and mouse handling then find that item through itemOf. A row without an item is
 * painted and sized by the standard delegate. A left click released on a clickable item becomes a
 * queued event carrying the row key.
 */
#include "kit/CBaseTableColumnSimpleTextDelegate.h"

#include "kit/CTableViewSetup.h"
#include "kit/CTheme.h"
#include "kit/KitEvents.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace UW {

CBaseTableColumnSimpleTextDelegate::CBaseTableColumnSimpleTextDelegate(int column, QWidget* target)
    : CBaseTableColumnWidgetDelegate(column, target)
{
}

CBaseTableColumnSimpleTextDelegate::~CBaseTableColumnSimpleTextDelegate() = default;

void CBaseTableColumnSimpleTextDelegate::setItemText(const QString& rowKey, const QString& text, bool flag)
{
    Q_UNUSED(flag)
    Item& item = m_items.get(rowKey);
    item.text = text;
    // Kept as a running maximum so that contentWidth needs no walk over the rows: texts 40, 90 and
    // then 60 pixels wide leave 90, until clearItems resets it.
    const int w = textWidth(text);
    if (w > m_nContentWidth)
        m_nContentWidth = w;
    itemChanged();
}

QString CBaseTableColumnSimpleTextDelegate::getItemText(const QString& rowKey) const
{
    // A row without an item and a row whose text is empty both give an empty string; hasItem tells
    // them apart.
    const Item* item = m_items.find(rowKey);
    return item ? item->text : QString();
}

bool CBaseTableColumnSimpleTextDelegate::hasItem(const QString& rowKey) const
{
    return m_items.contains(rowKey);
}

void CBaseTableColumnSimpleTextDelegate::setItemColorKey(const QString& rowKey, const QString& colorKey, bool flag)
{
    Q_UNUSED(flag)
    m_items.get(rowKey).colorKey = colorKey;
    itemChanged();
}

QString CBaseTableColumnSimpleTextDelegate::itemColorKey(const QString& rowKey) const
{
    const Item* item = m_items.find(rowKey);
    return item ? item->colorKey : QString();
}

void CBaseTableColumnSimpleTextDelegate::setItemClickable(const QString& rowKey, bool clickable, bool flag)
{
    Q_UNUSED(flag)
    m_items.get(rowKey).clickable = clickable;
    itemChanged();
}

bool CBaseTableColumnSimpleTextDelegate::isItemClickable(const QString& rowKey) const
{
    const Item* item = m_items.find(rowKey);
    return item && item->clickable;
}

void CBaseTableColumnSimpleTextDelegate::clearItems()
{
    m_items.clear();
    m_nContentWidth = 0;
}

void CBaseTableColumnSimpleTextDelegate::removeRowItems(int row)
{
    m_items.removeRow(row);
    itemChanged();
}

int CBaseTableColumnSimpleTextDelegate::contentWidth() const
{
    return m_nContentWidth;
}

const CBaseTableColumnSimpleTextDelegate::Item* CBaseTableColumnSimpleTextDelegate::itemOf(const QModelIndex& index) const
{
    // A key given by the model wins. Without one the index is mapped through any proxies to the
    // table's row: when a sorted view shows table row 7 at the top, item 7 is found, not item 0.
    const QVariant key = index.data(RowKeyRole);
    return key.isValid() ? m_items.find(key.toString()) : m_items.at(sourceRow(index));
}

void CBaseTableColumnSimpleTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    const Item* it = itemOf(index);
    if (!it) {
        QStyledItemDelegate::paint(painter, option, index); // the model's text, if any
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // initStyleOption fills in the model's text. It is cleared so that the style draws only the
    // rest of the cell, such as background and selection, with no second text under ours.
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (it->text.isEmpty())
        return;

    opt.text = it->text; // the text rectangle of a plain cell
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                               .adjusted(3, 0, -3, 0); // the delegate's own text margin, as for plain cells
    QFont font = option.font;
    if (it->clickable)
        font.setUnderline(true);
    // The view goes on to paint other cells with this painter, so the font and pen must not leak
    // out.
    painter->save();
    painter->setFont(font);
    painter->setPen(CTheme::color(it->colorKey.isEmpty() ? QStringLiteral("clr_text_default") : it->colorKey));
    // Measured after setFont, so the cut matches the font that is drawn.
    const QString shown = painter->fontMetrics().elidedText(it->text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

QSize CBaseTableColumnSimpleTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Item* it = itemOf(index);
    if (!it)
        return QStyledItemDelegate::sizeHint(option, index);
    // Paint takes 3 pixels off each side of the text, 6 in all; the 8 added here cover that, so a
    // text 50 wide asks for 58.
    return QSize(textWidth(it->text) + 8, CTableViewSetup::kRowHeight);
}

bool CBaseTableColumnSimpleTextDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                                     const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return CBaseTableColumnWidgetDelegate::editorEvent(event, model, option, index);
    // Returning false leaves the other buttons to the view.
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return false;
    const Item* item = itemOf(index);
    if (!item || !item->clickable)
        return false; // a plain cell: the view selects as usual
    // Press and double click are consumed without raising anything; the release alone raises the
    // event.
    if (type == QEvent::MouseButtonRelease)
        deliverLater(EVT_TABLE_TEXT_CLICKED, column(), 0, rowKey(index)); // press and release were on this cell
    return true;
}

} // namespace UW
