/*
 * Stores the texts in one array, with cell (row, column) at row * columns + column, and keeps two
 * row counts: all rows, and those the view has been told of. Announced rows come first and pending
 * ones form the tail, so m_nAnnounced never exceeds m_nRows. Appending only grows the store;
 * flushRows() raises the announced count inside a reset or an insertion, and flushChanges()
 * reports texts changed in announced rows as one range.
 */
#include "kit/CStandardTableModel.h"

#include "kit/CTextWidthCache.h"

#include <QApplication>

namespace UW {

CStandardTableModel::CStandardTableModel(QObject* parent) : QAbstractTableModel(parent) {}

CStandardTableModel::~CStandardTableModel() = default;

int CStandardTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nAnnounced;
}

int CStandardTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nColumns;
}

QVariant CStandardTableModel::data(const QModelIndex& index, int role) const
{
    // The limit is the announced count, not m_nRows: views must not see a row before they were
    // told of it.
    if (!index.isValid() || index.row() >= m_nAnnounced || index.column() >= m_nColumns)
        return QVariant();
    switch (role) {
    case Qt::ToolTipRole:
        if (m_toolTips) {
            const QString tip = m_toolTips(index.row(), index.column());
            if (!tip.isNull())
                return tip;
        }
        return m_cells[size_t(index.row()) * size_t(m_nColumns) + size_t(index.column())];
    case Qt::DisplayRole:
        return m_cells[size_t(index.row()) * size_t(m_nColumns) + size_t(index.column())];
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant CStandardTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_nColumns)
            return QVariant();
        if (role == Qt::DisplayRole)
            return m_headers.value(section);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant();
    }
    if (role == Qt::DisplayRole)
        return section + 1;
    return QVariant();
}

Qt::ItemFlags CStandardTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void CStandardTableModel::setColumns(int count)
{
    count = qMax(0, count);
    if (count == m_nColumns)
        return;
    beginResetModel();
    // With 2 columns cell (1, 0) is at index 2, with 3 columns at index 3, so every row after the
    // first has to move. Texts in columns beyond the new count are dropped.
    if (m_nRows > 0) {
        // Rare (tables set their columns before rows): move the texts to the new stride.
        CChunkedVector<QString> cells;
        cells.resize(size_t(m_nRows) * size_t(count));
        const int keep = qMin(count, m_nColumns);
        for (int r = 0; r < m_nRows; ++r)
            for (int c = 0; c < keep; ++c)
                cells[size_t(r) * count + c] = std::move(m_cells[size_t(r) * m_nColumns + c]);
        m_cells.swap(cells);
    }
    m_nColumns = count;
    m_headers.resize(count);
    // Remaining columns keep their measured width, and added ones start at 0.
    m_maxWidth.resize(count);
    endResetModel();
}

void CStandardTableModel::setHeaderText(int column, const QString& text)
{
    if (column < 0 || column >= m_nColumns)
        return;
    m_headers[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString CStandardTableModel::headerText(int column) const
{
    return m_headers.value(column);
}

int CStandardTableModel::appendRow()
{
    // Grows the store by one row of cells. The old row count is the new row's index.
    m_cells.resize(m_cells.size() + size_t(m_nColumns));
    return m_nRows++;
}

bool CStandardTableModel::setText(int row, int column, const QString& text)
{
    return setText(row, column, QString(text));
}

bool CStandardTableModel::setText(int row, int column, QString&& text)
{
    if (row < 0 || row >= m_nRows || column < 0 || column >= m_nColumns)
        return false;
    QString& cell = m_cells[size_t(row) * size_t(m_nColumns) + size_t(column)];
    cell = std::move(text);
    if (!cell.isEmpty()) {
        // Until setMeasureFont() supplies the view's font, texts are measured in the
        // application's.
        if (!m_pWidths)
            m_pWidths.reset(new CTextWidthCache(QApplication::font()));
        const int w = m_pWidths->width(cell);
        // The maximum only grows: replacing a text 80 pixels wide with one of 50 leaves 80, which
        // saves a scan of the column on each change.
        if (w > m_maxWidth[column])
            m_maxWidth[column] = w;
    }
    // A pending row needs no dirty mark, since its announcement makes the view read the text
    // anyway.
    if (row >= m_nAnnounced)
        return false;
    // One range covers all changes: setting row 7 and then row 2 gives 2 to 7, and the rows
    // between are reported as well. -1 means nothing is dirty.
    if (m_nDirtyFirst < 0 || row < m_nDirtyFirst)
        m_nDirtyFirst = row;
    if (row > m_nDirtyLast)
        m_nDirtyLast = row;
    return true;
}

QString CStandardTableModel::text(int row, int column) const
{
    if (row < 0 || row >= m_nRows || column < 0 || column >= m_nColumns)
        return QString();
    return m_cells[size_t(row) * size_t(m_nColumns) + size_t(column)];
}

void CStandardTableModel::clearRows()
{
    // If the view never heard of a row, the pending ones can be dropped without a reset.
    const bool announced = m_nAnnounced > 0;
    if (announced)
        beginResetModel();
    m_cells.clear();
    m_nRows = 0;
    m_nAnnounced = 0;
    m_nDirtyFirst = m_nDirtyLast = -1;
    m_maxWidth.fill(0);
    if (announced)
        endResetModel();
}

bool CStandardTableModel::removeRow(int row)
{
    if (row < 0 || row >= m_nRows)
        return false;
    const bool announced = row < m_nAnnounced;
    // Qt needs this call before the data changes and endRemoveRows() after the counts are right
    // again. A pending row is unknown to the view and goes silently.
    if (announced)
        beginRemoveRows(QModelIndex(), row, row);
    m_cells.erase(size_t(row) * size_t(m_nColumns), size_t(m_nColumns));
    --m_nRows;
    if (announced)
        --m_nAnnounced;
    // Keeps the dirty range on the same rows. For a range of 4 to 6, removing row 2 gives 3 to 5,
    // removing row 5 gives 4 to 5, and removing row 8 changes nothing. If the only dirty row is
    // removed, the ends cross and the range is cleared.
    if (m_nDirtyFirst >= 0) {
        if (row < m_nDirtyFirst)
            --m_nDirtyFirst;
        if (row <= m_nDirtyLast)
            --m_nDirtyLast;
        if (m_nDirtyLast < m_nDirtyFirst)
            m_nDirtyFirst = m_nDirtyLast = -1;
    }
    if (announced)
        endRemoveRows();
    return true;
}

bool CStandardTableModel::flushRows()
{
    if (m_nRows <= m_nAnnounced)
        return false;
    if (m_nAnnounced == 0) {
        // Rows into an empty table (a load): a reset lets the views and the sort proxy take
        // the rows in one pass, where an insertion makes them shift their bookkeeping.
        beginResetModel();
        m_nAnnounced = m_nRows;
        endResetModel();
        return true;
    }
    // Pending rows sit at the end: with 10 announced of 13, the insertion covers rows 10 to 12.
    beginInsertRows(QModelIndex(), m_nAnnounced, m_nRows - 1);
    m_nAnnounced = m_nRows;
    endInsertRows();
    return true;
}

bool CStandardTableModel::flushChanges()
{
    if (m_nDirtyFirst < 0)
        return false;
    const int first = m_nDirtyFirst;
    const int last = qMin(m_nDirtyLast, m_nAnnounced - 1);
    // Cleared before the signal, so a text set by a slot during dataChanged starts a new range
    // instead of being lost.
    m_nDirtyFirst = m_nDirtyLast = -1;
    if (last < first || m_nColumns == 0)
        return false;
    emit dataChanged(index(first, 0), index(last, m_nColumns - 1), {Qt::DisplayRole});
    return true;
}

int CStandardTableModel::contentWidth(int column) const
{
    return m_maxWidth.value(column);
}

void CStandardTableModel::setMeasureFont(const QFont& font, const QPaintDevice* device)
{
    if (m_pWidths && m_pWidths->matches(font, device))
        return;
    m_pWidths.reset(new CTextWidthCache(font, device));
    // Starting from 0 lets columns get narrower with a smaller font. The loop measures pending
    // rows too, so its cost grows with the number of cells.
    m_maxWidth.fill(0);
    for (int r = 0; r < m_nRows; ++r) {
        for (int c = 0; c < m_nColumns; ++c) {
            const QString& t = m_cells[size_t(r) * size_t(m_nColumns) + size_t(c)];
            if (!t.isEmpty())
                m_maxWidth[c] = qMax(m_maxWidth[c], m_pWidths->width(t));
        }
    }
}

} // namespace UW
