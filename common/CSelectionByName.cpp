/*
 * Carries a table's selection across a reload as a list of name texts. The list is taken before
 * the rows are cleared and restored after the refill; its first place marks the row that was
 * current. Rows are matched by text alone, so rows that share a wanted name are selected together.
 */
#include "CSelectionByName.h"

#include "kit/CStandardTable.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QSet>
#include <QTableView>

namespace KDS {

QStringList CSelectionByName::take(const UW::CStandardTable* table, int column)
{
    QStringList names;
    QItemSelectionModel* selection = table->view()->selectionModel();
    if (!selection || !selection->hasSelection())
        return names;
    const QModelIndex current = table->view()->currentIndex();
    // The current row can lie outside the selection; its name is then not put first, and the first
    // selected row's name leads instead.
    if (current.isValid() && selection->isRowSelected(current.row(), current.parent()))
        names << table->itemText(table->tableRow(current.row()), column);
    for (const QModelIndex& index : selection->selectedRows()) {
        const QString name = table->itemText(table->tableRow(index.row()), column);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

void CSelectionByName::restore(UW::CStandardTable* table, int column, const QStringList& names)
{
    if (names.isEmpty())
        return;
    table->flush(); // the rows reach the view now, so they can be selected
    const QSet<QString> wanted(names.begin(), names.end());
    QItemSelectionModel* selection = table->view()->selectionModel();
    QAbstractItemModel* model = table->model();
    QItemSelection rows;
    int currentViewRow = -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString name = table->itemText(row, column);
        if (!wanted.contains(name))
            continue;
        const int viewRow = table->viewRow(row);
        // Without a view row there is no model index to select.
        if (viewRow < 0)
            continue;
        rows.select(model->index(viewRow, 0), model->index(viewRow, model->columnCount() - 1));
        // The first match stands in until the leading name turns up: with names B, A and rows A, B
        // the current row moves from A to B.
        if (currentViewRow < 0 || name == names.first())
            currentViewRow = viewRow;
    }
    // NoUpdate moves only the current index, leaving the selection to the single step below.
    if (currentViewRow >= 0)
        selection->setCurrentIndex(model->index(currentViewRow, 0), QItemSelectionModel::NoUpdate);
    // When no name was found, rows is empty and this clears the selection.
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
}

} // namespace KDS
