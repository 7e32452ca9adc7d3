#pragma once

#include <QStyledItemDelegate>

// Paints the trail's outcome cell of a refused operation bold and red, so refusals stand out
// among the operations performed.
class CAuditOutcomeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static const QColor& refusalColor();

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
