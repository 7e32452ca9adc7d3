#pragma once

#include "kit/CBaseWidget.h"
#include "kit/CDeferredCall.h"

#include <QHash>
#include <QVector>

#include <functional>

class QTableView;
class QAbstractItemModel;

namespace UW {

class CBaseTableColumnWidgetDelegate;
class CStandardTableModel;
class CTableSortProxy;
class CTableSorting;

// Model/view table of texts. Column numbers are stable: removeColumn(c) takes column c out of view
// and every column keeps its number, texts and delegate. Appending rows and setting texts cost O(1)
// each; work over the whole table (row announcement to the view, column widths, repaint) is
// coalesced to the next turn of the event loop, or done at once by flush().
class ITSM_PLATFORM_EXPORT CStandardTable : public CBaseWidget
{
    Q_OBJECT
public:
    CStandardTable(int id, QWidget* parent = nullptr, int menuFlags = 0);
    ~CStandardTable() override;

    int id() const { return m_nId; }

    void setColumnCount(int count);
    int columnCount() const;
    void setColumnHeader(int column, const QString& text);
    QString columnHeader(int column) const;

    int appendRow(); // returns the new row's index
    int rowCount() const;
    void setItemText(int row, int column, const QString& text, bool update = true);
    void setItemText(int row, int column, QString&& text, bool update = true); // keeps the text's data
    QString itemText(int row, int column) const;
    void clear(); // every row, and the row items of every column delegate

    // Removes row `row`; the rows after it move up one index. Row keys follow the rows: in every
    // column delegate the items (buttons, texts) of each later row move to the key one lower, so
    // a row's items keep showing on that row and a later click on them carries the row's current
    // index as its key. A caller that keeps row indices of its own renumbers them the same way.
    // O(rows); out of range does nothing.
    void removeRow(int row);

    void removeColumn(int column); // harmless when repeated
    bool isColumnRemoved(int column) const;
    int visibleColumnCount() const;

    void adjustColumnWidth(); // coalesced
    int columnWidth(int column) const;
    // Fixes a column's width: it is no longer sized to its content.
    void setColumnWidth(int column, int width);

    void setColumnDelegate(int column, CBaseTableColumnWidgetDelegate* delegate); // the table owns it
    CBaseTableColumnWidgetDelegate* columnDelegate(int column) const;

    // Shows the rows in the order of `column` as its texts read (addresses, numbers, times,
    // texts by Chinese collation; see CSortValue), or in table order for -1. A header click does
    // this too, ascending then descending. Only the view's order changes: row indices, row keys,
    // texts and delegate items stay as they are. The order holds across clear and refill.
    void sortByColumn(int column, Qt::SortOrder order);
    int sortColumn() const;
    Qt::SortOrder sortOrder() const;
    // The view's row that shows table row `row` (-1 while it is pending), and back.
    int viewRow(int row) const;
    int tableRow(int viewRow) const;

    // The tooltip of a cell, asked for when it is shown (by table row); a null text shows the
    // cell's own text. Costs nothing per row.
    void setToolTipProvider(std::function<QString(int row, int column)> provider);

    // Applies what is pending (rows for the view, widths) now.
    void flush();

    QTableView* view() const;
    // The model the view shows: the table's rows in the order shown.
    QAbstractItemModel* model() const;

    int menuFlags() const { return m_nMenuFlags; }
    int flag() const { return m_nMenuFlags; }
    void setFlag(int flags) { m_nMenuFlags = flags; }
    // Rows appended but not yet announced to the view (they are after the next flush).
    int pendingRowCount() const;
    static constexpr int kRowHeight = 30;

protected:
    explicit CStandardTable(int id, QWidget* parent, int menuFlags, bool simple);
    void changeEvent(QEvent* event) override; // re-measures on a font change

private:
    void init(bool simple);
    void scheduleFlush();
    void applyColumnWidths();
    void onDelegateChanged();

    int m_nId;
    int m_nMenuFlags;
    QTableView* m_pView = nullptr;
    CStandardTableModel* m_pModel = nullptr;
    CTableSorting* m_pSorting = nullptr;
    CTableSortProxy* m_pSortProxy = nullptr; // m_pSorting's
    QVector<CBaseTableColumnWidgetDelegate*> m_vecDelegates;
    QVector<bool> m_vecRemoved;
    QHash<int, int> m_mapFixedWidths; // column -> width set by setColumnWidth
    bool m_bWidthPending = false;
    CDeferredCall m_flushCall{this, [this] { flush(); }};
    bool m_bViewDirty = false; // a delegate changed: repaint the viewport at the flush
    bool m_bSortKeysDirty = false; // the sorted column's delegate texts changed
};

} // namespace UW
