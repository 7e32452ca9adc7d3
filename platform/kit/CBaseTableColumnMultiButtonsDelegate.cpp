/*
 * Draws a row of buttons in a table cell and turns mouse events into button clicks. Each row has a
 * button list, a visible flag and a cached width, addressed by row key. Painting and hit testing
 * both go through forEachButton, so a click is matched against the rectangles that were drawn. A
 * press is remembered by row key and button id, and a release on the same button delivers
 * EVT_TABLE_BUTTON_CLICKED.
 */
#include "kit/CBaseTableColumnMultiButtonsDelegate.h"

#include "kit/CTableViewSetup.h"
#include "kit/CTheme.h"
#include "kit/KitEvents.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace UW {

CBaseTableColumnMultiButtonsDelegate::CBaseTableColumnMultiButtonsDelegate(int column, QWidget* target)
    : CBaseTableColumnWidgetDelegate(column, target)
{
}

CBaseTableColumnMultiButtonsDelegate::~CBaseTableColumnMultiButtonsDelegate() = default;

int CBaseTableColumnMultiButtonsDelegate::rowWidth(const QVector<ButtonData>& buttons) const
{
    if (buttons.isEmpty())
        return 0;
    // One gap fewer than there are buttons: three buttons take two spacings, plus the margin on
    // both sides. This must agree with the steps in forEachButton, or the column gets a width that
    // does not match its buttons.
    int w = 2 * kMargin + kSpacing * (buttons.size() - 1);
    for (const ButtonData& b : buttons)
        w += textWidth(b.m_strText) + 2 * kPadding;
    return w;
}

// Lays the buttons out from left to right and hands each rectangle to f, which returns false to
// stop early. Nothing is stored, so the rectangles follow the cell's current position and size.
template <class F>
void CBaseTableColumnMultiButtonsDelegate::forEachButton(const QRect& cellRect, const RowButtons& row, F f) const
{
    // Leaves 6 pixels of the cell's height free, up to the kHeight limit; a cell lower than that
    // gives height 0 rather than a negative one.
    const int h = qMax(0, qMin(kHeight, cellRect.height() - 6));
    const int y = cellRect.top() + (cellRect.height() - h) / 2;
    int x = cellRect.left() + kMargin;
    for (int i = 0; i < row.buttons.size(); ++i) {
        const ButtonData& b = row.buttons[i];
        const int w = textWidth(b.m_strText) + 2 * kPadding;
        if (!f(i, b, QRect(x, y, w, h)))
            return;
        x += w + kSpacing;
    }
}

void CBaseTableColumnMultiButtonsDelegate::setItemButtons(const QString& rowKey, const QVector<ButtonData>& buttons)
{
    RowButtons& row = m_rows.get(rowKey);
    row.buttons = buttons;
    // Callers can pass one list for many rows, and QVector copies share their data until changed,
    // so the width is measured only when a different block arrives. Holding m_lastButtons keeps
    // that block alive, so its address cannot be reused by another list and mistaken for it.
    if (!buttons.isSharedWith(m_lastButtons)) {
        m_lastButtons = buttons;
        m_nLastWidth = rowWidth(buttons);
    }
    row.width = m_nLastWidth;
    // The content width only grows here, and a hidden row does not count towards it;
    // setItemVisible makes up for that when the row is shown.
    if (row.visible && row.width > m_nContentWidth)
        m_nContentWidth = row.width;
    itemChanged();
}

QVector<ButtonData> CBaseTableColumnMultiButtonsDelegate::itemButtons(const QString& rowKey) const
{
    const RowButtons* row = m_rows.find(rowKey);
    return row ? row->buttons : QVector<ButtonData>();
}

void CBaseTableColumnMultiButtonsDelegate::setItemVisible(const QString& rowKey, bool visible)
{
    RowButtons& row = m_rows.get(rowKey);
    row.visible = visible;
    if (visible && row.width > m_nContentWidth)
        m_nContentWidth = row.width;
    itemChanged();
}

bool CBaseTableColumnMultiButtonsDelegate::isItemVisible(const QString& rowKey) const
{
    const RowButtons* row = m_rows.find(rowKey);
    return row && row->visible;
}

QString CBaseTableColumnMultiButtonsDelegate::getText(const QString& rowKey, int buttonId) const
{
    const RowButtons* row = m_rows.find(rowKey);
    if (!row)
        return QString();
    for (const ButtonData& b : row->buttons) {
        if (b.m_nId == buttonId)
            return b.m_strText;
    }
    return QString();
}

void CBaseTableColumnMultiButtonsDelegate::setItemButtonText(const QString& rowKey, int buttonId, const QString& text)
{
    RowButtons* it = m_rows.find(rowKey);
    if (!it)
        return;
    bool changed = false;
    // Iterating over the non-const list detaches it from any copies, so a new text reaches this
    // row only and not the other rows given the same list, nor m_lastButtons.
    for (ButtonData& b : it->buttons) {
        if (b.m_nId == buttonId && b.m_strText != text) {
            b.m_strText = text;
            changed = true;
        }
    }
    if (!changed)
        return;
    // Measured directly, since the cached last width belongs to the list before the text changed.
    it->width = rowWidth(it->buttons);
    if (it->visible && it->width > m_nContentWidth)
        m_nContentWidth = it->width;
    itemChanged();
}

QRect CBaseTableColumnMultiButtonsDelegate::buttonRect(const QRect& cellRect, const QString& rowKey,
                                                       int buttonId) const
{
    // A hidden or unknown row, like an unknown button id, gives an empty rectangle.
    const RowButtons* it = m_rows.find(rowKey);
    if (!it || !it->visible)
        return QRect();
    QRect found;
    forEachButton(cellRect, *it, [&](int, const ButtonData& b, const QRect& r) {
        if (b.m_nId != buttonId)
            return true;
        found = r;
        return false;
    });
    return found;
}

// The result points into the row's own button list, so it holds only until that list changes.
// Positions in the margins or between two buttons give null.
const ButtonData* CBaseTableColumnMultiButtonsDelegate::buttonAt(const QRect& cellRect, const RowButtons* it,
                                                                 const QPoint& pos) const
{
    if (!it || !it->visible)
        return nullptr;
    const ButtonData* found = nullptr;
    forEachButton(cellRect, *it, [&](int, const ButtonData& b, const QRect& r) {
        if (!r.contains(pos))
            return true;
        found = &b;
        return false;
    });
    return found;
}

void CBaseTableColumnMultiButtonsDelegate::clearItems()
{
    m_rows.clear();
    m_nContentWidth = 0;
    // Forgets a press in progress, so a release after the clearing is not taken as a click.
    m_bPressed = false;
}

void CBaseTableColumnMultiButtonsDelegate::removeRowItems(int row)
{
    // The content width is not recalculated here, even when the widest row goes.
    m_rows.removeRow(row);
    m_bPressed = false; // the pressed row may have moved or gone
    itemChanged();
}

int CBaseTableColumnMultiButtonsDelegate::contentWidth() const
{
    return m_nContentWidth;
}

void CBaseTableColumnMultiButtonsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const
{
    // Cell background, selection and focus as the view draws them, without a text.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The view's index is mapped to the source row first, since the stored items follow the
    // model's rows and not the order on screen.
    const RowButtons* it = m_rows.at(sourceRow(index));
    if (!it || !it->visible || it->buttons.isEmpty())
        return;
    const QString key = rowKey(index);

    // The view goes on using this painter for other cells, so the font, pen and render hint set
    // below must be undone.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setFont(option.font);
    const QColor border = CTheme::color(QStringLiteral("clr_table_button_border"));
    const QColor bg = CTheme::color(QStringLiteral("clr_table_button_bg"));
    const QColor pressedBg = CTheme::color(QStringLiteral("clr_table_button_pressed_bg"));
    const QColor text = CTheme::color(QStringLiteral("clr_table_button_text"));
    const QColor warn = CTheme::color(QStringLiteral("clr_global_rise"));
    // The pressed row is recognised by key, so the highlight stays with its row if the row changes
    // position.
    const bool pressedRow = m_bPressed && m_strPressedKey == key;
    forEachButton(option.rect, *it, [&](int, const ButtonData& b, const QRect& r) {
        const bool pressed = pressedRow && b.m_nId == m_nPressedId;
        painter->setPen(border);
        painter->setBrush(pressed ? pressedBg : bg);
        // The half-pixel inset centres the one-pixel border on whole pixels, which keeps its
        // straight edges sharp under antialiasing.
        painter->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter->setPen(b.m_nType == 2 ? warn : text);
        painter->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, b.m_strText);
        return true;
    });
    painter->restore();
}

QSize CBaseTableColumnMultiButtonsDelegate::sizeHint(const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const
{
    Q_UNUSED(option)
    const RowButtons* it = m_rows.at(sourceRow(index));
    // Uses the width cached by the setters, so no text is measured here; hidden and unknown rows
    // ask for no width.
    return QSize(it && it->visible ? it->width : 0, CTableViewSetup::kRowHeight);
}

bool CBaseTableColumnMultiButtonsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                                       const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return CBaseTableColumnWidgetDelegate::editorEvent(event, model, option, index);
    QMouseEvent* me = static_cast<QMouseEvent*>(event);
    // Other mouse buttons are reported as unhandled, which leaves them to the view.
    if (me->button() != Qt::LeftButton)
        return false;
    const QString key = rowKey(index);
    const ButtonData* hit = buttonAt(option.rect, m_rows.at(sourceRow(index)), me->pos());
    switch (type) {
    case QEvent::MouseButtonPress:
        // A press beside the buttons clears the flag, so dragging from there onto a button and
        // releasing is no click.
        m_bPressed = hit != nullptr;
        m_strPressedKey = key;
        m_nPressedId = hit ? hit->m_nId : 0;
        return hit != nullptr; // the view repaints the cell; a button press selects nothing
    case QEvent::MouseButtonRelease: {
        // Both key and id must match, because button ids can repeat between rows: pressing id 5 in
        // one row and releasing over id 5 in another delivers nothing.
        const bool same = m_bPressed && hit && m_strPressedKey == key && m_nPressedId == hit->m_nId;
        m_bPressed = false;
        if (!same)
            return hit != nullptr;
        // The id is copied out because hit points into this delegate's data.
        const int id = hit->m_nId;
        // The receiver may change this delegate (or more); nothing of it is touched afterwards.
        deliverLater(EVT_TABLE_BUTTON_CLICKED, column(), id, key);
        return true;
    }
    default:
        return hit != nullptr; // a double click on a button is just its second click's press
    }
}

// No value is shown as text, as the cell's content is its buttons.
QString CBaseTableColumnMultiButtonsDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    Q_UNUSED(value)
    Q_UNUSED(locale)
    return QString();
}

} // namespace UW
