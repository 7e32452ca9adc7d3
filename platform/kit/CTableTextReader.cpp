/*
 * Takes down, when constructed, which columns and rows of a view are shown and in what order, then
 * reads their texts on request. Each column is noted with where its text comes from, the model or
 * its delegate, and headers(), text() and rowTexts() go by those notes. Rows and columns hidden or
 * moved later do not change the lists, while the texts themselves are read afresh at each call.
 */
#include "kit/CTableTextReader.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QTableView>

namespace UW {

namespace {
enum { kModelText = 0, kDelegateText = 1 };
} // namespace

CTableTextReader::CTableTextReader(QTableView* view) : m_pView(view)
{
    if (!view || !view->model())
        return;
    m_pModel = view->model();
    const QHeaderView* hh = view->horizontalHeader();
    const int columns = m_pModel->columnCount();
    for (int visual = 0; visual < columns; ++visual) {
        // The loop counts positions on screen: if column 3 was dragged to the front, visual 0
        // gives c = 3, so it is read first.
        const int c = hh->logicalIndex(visual);
        if (c < 0 || view->isColumnHidden(c))
            continue;
        QAbstractItemDelegate* d = view->itemDelegateForColumn(c);
        if (qobject_cast<CBaseTableColumnMultiButtonsDelegate*>(d))
            continue;
        m_vecColumns.append(c);
        // Appended in step with m_vecColumns, so one index k serves both lists.
        m_vecKind.append(qobject_cast<CBaseTableColumnSimpleTextDelegate*>(d) ? kDelegateText : kModelText);
    }
    const int rows = m_pModel->rowCount();
    const QHeaderView* vh = view->verticalHeader();
    const bool anyHidden = vh->hiddenSectionCount() > 0;
    m_vecRows.reserve(rows);
    // With no row moved or hidden, visual and model rows are the same numbers, and the plain loop
    // below spares two look-ups per row.
    if (vh->sectionsMoved() || anyHidden) {
        for (int visual = 0; visual < rows; ++visual) {
            const int r = vh->logicalIndex(visual);
            if (r >= 0 && !view->isRowHidden(r))
                m_vecRows.append(r);
        }
    } else {
        for (int r = 0; r < rows; ++r)
            m_vecRows.append(r);
    }
}

QStringList CTableTextReader::headers() const
{
    QStringList out;
    if (!m_pView)
        return out;
    out.reserve(m_vecColumns.size());
    for (int c : m_vecColumns)
        out.append(m_pModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    return out;
}

// Steps through each proxy in turn until the index belongs to a model that is no proxy. An index
// that a proxy maps to nothing has no model, which also ends the loop; modelRow is then given back
// unchanged.
int CTableTextReader::sourceRow(int modelRow) const
{
    QModelIndex index = m_pModel->index(modelRow, 0);
    while (const QAbstractProxyModel* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
        index = proxy->mapToSource(index);
    return index.isValid() ? index.row() : modelRow;
}

QString CTableTextReader::rowKey(int modelRow) const
{
    // Rows known by keys of their own (a keyed model) give them; the others are known by row.
    const QVariant key = m_pModel->index(modelRow, 0).data(CBaseTableColumnWidgetDelegate::RowKeyRole);
    return key.isValid() ? key.toString() : QString::number(sourceRow(modelRow));
}

QString CTableTextReader::text(int modelRow, int column) const
{
    if (!m_pView)
        return QString();
    // A column that was not read, such as one of buttons, gives k = -1 and falls through to the
    // model's text.
    const int k = m_vecColumns.indexOf(column);
    if (k >= 0 && m_vecKind[k] == kDelegateText) {
        // The static_cast rests on the kind noted in the constructor, where qobject_cast checked
        // this column's delegate.
        const auto* d = static_cast<CBaseTableColumnSimpleTextDelegate*>(m_pView->itemDelegateForColumn(column));
        return d->getItemText(rowKey(modelRow));
    }
    return m_pModel->data(m_pModel->index(modelRow, column), Qt::DisplayRole).toString();
}

QStringList CTableTextReader::rowTexts(int n) const
{
    QStringList out;
    // n counts within m_vecRows, which setRows() may have replaced; it is not a model row.
    if (!m_pView || n < 0 || n >= m_vecRows.size())
        return out;
    const int row = m_vecRows[n];
    out.reserve(m_vecColumns.size());
    const bool anyDelegate = m_vecKind.contains(kDelegateText);
    // One key serves all delegate columns of the row, and walking the proxies for it is skipped
    // when there are none.
    const QString key = anyDelegate ? rowKey(row) : QString();
    for (int k = 0; k < m_vecColumns.size(); ++k) {
        const int c = m_vecColumns[k];
        if (m_vecKind[k] == kDelegateText) {
            const auto* d = static_cast<CBaseTableColumnSimpleTextDelegate*>(m_pView->itemDelegateForColumn(c));
            out.append(d->getItemText(key));
        } else {
            out.append(m_pModel->data(m_pModel->index(row, c), Qt::DisplayRole).toString());
        }
    }
    return out;
}

} // namespace UW
