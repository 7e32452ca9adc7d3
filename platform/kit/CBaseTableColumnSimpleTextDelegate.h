#pragma once

#include "kit/CBaseTableColumnWidgetDelegate.h"
#include "kit/CRowKeyedStore.h"

#include <QHash>

namespace UW {

// A text per row set through the delegate, with its colour key; a clickable text is drawn
// as a link and a click on it raises 226 with text = row key.
class ITSM_PLATFORM_EXPORT CBaseTableColumnSimpleTextDelegate : public CBaseTableColumnWidgetDelegate
{
    Q_OBJECT
public:
    CBaseTableColumnSimpleTextDelegate(int column, QWidget* target);
    ~CBaseTableColumnSimpleTextDelegate() override;

    // The flag asks for an immediate repaint; repaints are coalesced either way.
    void setItemText(const QString& rowKey, const QString& text, bool flag);
    QString getItemText(const QString& rowKey) const;
    bool hasItem(const QString& rowKey) const;
    void setItemColorKey(const QString& rowKey, const QString& colorKey, bool flag);
    QString itemColorKey(const QString& rowKey) const; // empty when never set
    void setItemClickable(const QString& rowKey, bool clickable, bool flag);
    bool isItemClickable(const QString& rowKey) const;

    void clearItems() override;
    void removeRowItems(int row) override;
    int contentWidth() const override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    struct Item
    {
        QString text;
        QString colorKey;
        bool clickable = false;
    };

    // The item of the index's row, by the model's row key when it has one.
    const Item* itemOf(const QModelIndex& index) const;

    CRowKeyedStore<Item> m_items; // by row key
    int m_nContentWidth = 0;
};

} // namespace UW
