#pragma once

#include "PlatformExport.h"

#include <QPointer>
#include <QStringList>
#include <QVector>

class QAbstractItemModel;
class QTableView;

namespace UW {

// Reads what a table view shows, as texts: the rows in the view's order (sorted and filtered
// as shown, rows hidden in the view left out), the columns shown in their visual order.
// Columns of row buttons hold controls, not data, and are left out; a column of per-row
// texts painted by a delegate gives the delegate's text.
class ITSM_PLATFORM_EXPORT CTableTextReader
{
public:
    explicit CTableTextReader(QTableView* view);

    bool isValid() const { return !m_pView.isNull(); }
    // Model columns read, in visual order.
    const QVector<int>& columns() const { return m_vecColumns; }
    QStringList headers() const;
    // Rows read, as rows of the view's model.
    const QVector<int>& rows() const { return m_vecRows; }
    int rowCount() const { return m_vecRows.size(); }
    // The texts of the n-th row read.
    QStringList rowTexts(int n) const;
    QString text(int modelRow, int column) const;
    // The row of the innermost source model behind a row of the view's model (row keys are
    // source rows).
    int sourceRow(int modelRow) const;
    // The key the row's delegate items are kept under.
    QString rowKey(int modelRow) const;

    // Only these rows of the view's model (e.g. the selection), in the order given.
    void setRows(const QVector<int>& rows) { m_vecRows = rows; }

private:
    QPointer<QTableView> m_pView;
    QAbstractItemModel* m_pModel = nullptr;
    QVector<int> m_vecColumns;
    QVector<int> m_vecRows;
    QVector<int> m_vecKind; // per entry of m_vecColumns: 0 model text, 1 delegate text
};

} // namespace UW
