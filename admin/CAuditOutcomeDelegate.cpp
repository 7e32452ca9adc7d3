/*
 * Marks cells whose display text is "拒绝" and leaves others as the base class prepared them.
 */
#include "CAuditOutcomeDelegate.h"

const QColor& CAuditOutcomeDelegate::refusalColor()
{
    static const QColor color(0xc0, 0x39, 0x2b);
    return color;
}

void CAuditOutcomeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The match is on the text that CAuditTrailDock::applyFilter() writes, so the two must change
    // together.
    if (option->text != QStringLiteral("拒绝"))
        return;
    option->font.setBold(true);
    option->palette.setColor(QPalette::Text, refusalColor());
    // Keeps the red when the row is selected.
    option->palette.setColor(QPalette::HighlightedText, refusalColor());
}
