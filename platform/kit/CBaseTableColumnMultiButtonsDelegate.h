#pragma once

#include "kit/ButtonData.h"
#include "kit/CBaseTableColumnWidgetDelegate.h"
#include "kit/CRowKeyedStore.h"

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
    void removeRowItems(int row) override;
    int contentWidth() const override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

    // Geometry of the painted buttons (pixels).
    static constexpr int kMargin = 6;   // cell edge to the first button, and after the last
    static constexpr int kSpacing = 6;  // between buttons
    static constexpr int kPadding = 10; // button edge to its text, each side
    static constexpr int kHeight = 22;  // at most; less in a lower cell

private:
    struct RowButtons
    {
        QVector<ButtonData> buttons;
        bool visible = false;
        int width = 0; // total width of the row's buttons with margins
    };

    int rowWidth(const QVector<ButtonData>& buttons) const;
    // Calls f(index in the row, button, rect) for each button; stops when f returns false.
    template <class F> void forEachButton(const QRect& cellRect, const RowButtons& row, F f) const;
    // The button under pos, or nullptr.
    const ButtonData* buttonAt(const QRect& cellRect, const RowButtons* row, const QPoint& pos) const;

    CRowKeyedStore<RowButtons> m_rows; // by row key
    int m_nContentWidth = 0;
    // Tables give most rows the very same list: its width is measured once.
    QVector<ButtonData> m_lastButtons;
    int m_nLastWidth = 0;
    bool m_bPressed = false; // a press on a button waits for its release
    QString m_strPressedKey;
    int m_nPressedId = 0;
};

} // namespace UW
