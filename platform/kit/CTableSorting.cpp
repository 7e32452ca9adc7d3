/*
 * Puts a CTableSortProxy between a view and its model and lets header clicks drive it. A click
 * reaches onHeaderClicked(), which picks the order and calls sortByColumn(); that sorts the proxy
 * first and then sets the header's arrow to match. Column and order are kept in the proxy alone,
 * so the getters ask it each time.
 */
#include "kit/CTableSorting.h"

#include <QHeaderView>
#include <QTableView>

namespace UW {

CTableSorting::CTableSorting(QTableView* view, QAbstractItemModel* source, CTableSortProxy::TextSource text,
                             std::function<bool(int column)> sortable)
    : QObject(view), m_pView(view), m_pSource(source), m_pProxy(new CTableSortProxy(this)), m_sortable(std::move(sortable))
{
    m_pProxy->setSourceModel(source);
    m_pProxy->setTextSource(std::move(text));
    view->setModel(m_pProxy);
    QHeaderView* hh = view->horizontalHeader();
    hh->setSectionsClickable(true);
    hh->setSortIndicatorShown(true);
    hh->setSortIndicator(-1, Qt::AscendingOrder);
    connect(hh, &QHeaderView::sectionClicked, this, &CTableSorting::onHeaderClicked);
}

CTableSorting::~CTableSorting() = default;

void CTableSorting::sortByColumn(int column, Qt::SortOrder order)
{
    // Any column outside the source, -1 included, drops the sorting and the arrow together.
    if (column < 0 || column >= m_pSource->columnCount()) {
        m_pProxy->sort(-1);
        m_pView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    m_pProxy->sort(column, order);
    m_pView->horizontalHeader()->setSortIndicator(column, order);
}

int CTableSorting::sortColumn() const
{
    return m_pProxy->sortColumn();
}

Qt::SortOrder CTableSorting::sortOrder() const
{
    return m_pProxy->sortOrder();
}

// An index that maps to nothing is invalid, and its row() is -1.
int CTableSorting::viewRow(int sourceRow) const
{
    return m_pProxy->mapFromSource(m_pSource->index(sourceRow, 0)).row();
}

int CTableSorting::sourceRow(int viewRow) const
{
    return m_pProxy->mapToSource(m_pProxy->index(viewRow, 0)).row();
}

void CTableSorting::onHeaderClicked(int column)
{
    // With an empty m_sortable every column sorts.
    if (m_sortable && !m_sortable(column)) {
        // The header shows the order that still holds.
        m_pView->horizontalHeader()->setSortIndicator(sortColumn(), sortOrder());
        return;
    }
    // Sorted ascending by column 2, a click on 2 gives descending and the next one ascending
    // again; a click on column 3 starts ascending.
    const Qt::SortOrder order =
        column == sortColumn() && sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortByColumn(column, order);
}

} // namespace UW
