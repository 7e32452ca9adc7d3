#pragma once

#include "kit/ButtonData.h"
#include "kit/CBaseTableColumnWidgetDelegate.h"

#include <QHash>
#include <QVector>

namespace UW {

// Painted row buttons (no widget per row). A click on one raises 227 with sub = button id
// and text = row key.
class ITSM_PLATFORM_EXPORT CBaseTableColumnMultiButtonsDelegate : public CBaseTableColumnWidgetDelegate
{
    Q_OBJECT
public:
    CBaseTableColumnMultiButtonsDelegate(int column, QWidget* target);
    ~CBaseTableColumnMultiButtonsDelegate() override;

    void setItemButtons(const QString& rowKey, const QVector<ButtonData>& buttons);
    QVector<ButtonData> itemButtons(const QString& rowKey) const;
    void setItemVisible(const QString& rowKey, bool visible);
    bool isItemVisible(const QString& rowKey) const;
    // Text of one button of a row; empty when there is no such button.
    QString getText(const QString& rowKey, int buttonId) const;
    void setItemButtonText(const QString& rowKey, int buttonId, const QString& text);

    // Where a row's button is painted inside the cell rectangle; null when it is not shown.
    QRect buttonRect(const QRect& cellRect, const QString& rowKey, int buttonId) const;

    void clearItems() override;
    int contentWidth() const override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

private:
    struct RowButtons
    {
        QVector<ButtonData> buttons;
        bool visible = false;
    };

    QHash<QString, RowButtons> m_hashRows;
    int m_nContentWidth = 0;
};

} // namespace UW
