#pragma once

#include "kit/CTableSortProxy.h"

#include <QObject>
#include <functional>

class QTableView;

namespace UW {

// Sorting for a table view: the view shows its model through a CTableSortProxy, and a click on
// a column header sorts by that column, ascending, then descending on the next click.
class ITSM_PLATFORM_EXPORT CTableSorting : public QObject
{
    Q_OBJECT
public:
    // A child of the view. `sortable` says which columns a header click sorts by (not a column
    // of row buttons).
    CTableSorting(QTableView* view, QAbstractItemModel* source, CTableSortProxy::TextSource text,
                  std::function<bool(int column)> sortable);
    ~CTableSorting() override;

    CTableSortProxy* proxy() const { return m_pProxy; }
    // -1: the source's own order.
    void sortByColumn(int column, Qt::SortOrder order);
    int sortColumn() const;
    Qt::SortOrder sortOrder() const;
    // The view's row of a source row (-1 when not shown), and back.
    int viewRow(int sourceRow) const;
    int sourceRow(int viewRow) const;

private:
    void onHeaderClicked(int column);

    QTableView* m_pView;
    QAbstractItemModel* m_pSource;
    CTableSortProxy* m_pProxy;
    std::function<bool(int)> m_sortable;
};

} // namespace UW
