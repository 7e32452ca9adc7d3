#pragma once

#include "kit/CTableFrame.h"

#include <functional>

class QAbstractItemModel;

namespace UW {

class CStandardTableModel;

// Model/view table of texts on the kit's table frame (stable column numbers, delegates, widths,
// the deferred flush: CTableFrame). Appending rows and setting texts cost O(1) each; work over the
// whole table (row announcement to the view, column widths, repaint) is coalesced to the next turn
// of the event loop, or done at once by flush().
class ITSM_PLATFORM_EXPORT CStandardTable : public CTableFrame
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

    // Fixes a column's width: it is no longer sized to its content.
    void setColumnWidth(int column, int width);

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

    // The model the view shows: the table's rows in the order shown.
    QAbstractItemModel* model() const;

    int menuFlags() const { return m_nMenuFlags; }
    int flag() const { return m_nMenuFlags; }
    void setFlag(int flags) { m_nMenuFlags = flags; }
    // Rows appended but not yet announced to the view (they are after the next flush).
    int pendingRowCount() const;

protected:
    explicit CStandardTable(int id, QWidget* parent, int menuFlags, bool simple);

    int modelColumnCount() const override;
    QString headerText(int column) const override;
    QString modelText(int row, int column) const override;
    QString rowKeyOf(int row) const override;
    int modelContentWidth(int column) override;
    void setModelMeasureFont(const QFont& font, const QPaintDevice* device) override;
    void flushModel() override;

private:
    void init(bool simple);

    int m_nId;
    int m_nMenuFlags;
    CStandardTableModel* m_pModel = nullptr;
};

} // namespace UW
