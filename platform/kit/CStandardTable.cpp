/*
 * Joins a CStandardTableModel, which holds the texts, to the CTableFrame base with its view, sort
 * proxy and delegate items. Edits reach the model at once, while the view learns of new rows and
 * changed texts in a flush, which comes back here through flushModel(). Row numbers in this
 * interface are the model's own; viewRow() and tableRow() translate them to and from the order
 * shown.
 */
#include "kit/CStandardTable.h"

#include "kit/CStandardTableModel.h"
#include "kit/CTableSortProxy.h"
#include "kit/CTableSorting.h"

#include <QHeaderView>
#include <QTableView>

namespace UW {

CStandardTable::CStandardTable(int id, QWidget* parent, int menuFlags)
    : CTableFrame(parent), m_nId(id), m_nMenuFlags(menuFlags)
{
    init(false);
}

CStandardTable::CStandardTable(int id, QWidget* parent, int menuFlags, bool simple)
    : CTableFrame(parent), m_nId(id), m_nMenuFlags(menuFlags)
{
    init(simple);
}

void CStandardTable::init(bool simple)
{
    m_pModel = new CStandardTableModel(this);
    initFrame(m_pModel, simple);
    // The last shown column takes the room left, so the table fills its panel's width.
    view()->horizontalHeader()->setStretchLastSection(true);
}

CStandardTable::~CStandardTable() = default;

void CStandardTable::setColumnCount(int count)
{
    count = qMax(0, count);
    if (count == m_pModel->columnCount())
        return;
    // The model goes first, so modelColumnCount() already returns the new count while the frame
    // adjusts its columns.
    m_pModel->setColumns(count);
    setFrameColumns(count);
}

int CStandardTable::columnCount() const
{
    return m_pModel->columnCount();
}

void CStandardTable::setColumnHeader(int column, const QString& text)
{
    m_pModel->setHeaderText(column, text);
}

QString CStandardTable::columnHeader(int column) const
{
    return m_pModel->headerText(column);
}

int CStandardTable::appendRow()
{
    const int row = m_pModel->appendRow();
    // The row is still pending here, but its index works with setItemText() straight away.
    scheduleFlush();
    return row;
}

int CStandardTable::rowCount() const
{
    return m_pModel->totalRowCount();
}

int CStandardTable::pendingRowCount() const
{
    return m_pModel->pendingRowCount();
}

void CStandardTable::setItemText(int row, int column, const QString& text, bool update)
{
    // QString shares its data, so this copy is cheap and both overloads keep a single path.
    setItemText(row, column, QString(text), update);
}

// setText() is true only for a row the view already knows. A pending row needs no flush from here,
// because appendRow() has scheduled the one that will show it together with its text.
void CStandardTable::setItemText(int row, int column, QString&& text, bool update)
{
    Q_UNUSED(update) // repaints are coalesced either way
    if (m_pModel->setText(row, column, std::move(text)))
        scheduleFlush();
}

QString CStandardTable::itemText(int row, int column) const
{
    return m_pModel->text(row, column);
}

void CStandardTable::clear()
{
    m_pModel->clearRows();
    // Delegate items are keyed by row number, so items left behind would turn up on new rows that
    // get the same numbers.
    clearDelegateItems();
}

void CStandardTable::removeRow(int row)
{
    // When nothing was removed the delegate items must not move either, or they would end up on
    // the wrong rows.
    if (!m_pModel->removeRow(row))
        return;
    removeDelegateRow(row);
}

void CStandardTable::setColumnWidth(int column, int width)
{
    setFixedColumnWidth(column, width);
}

QAbstractItemModel* CStandardTable::model() const
{
    return sortProxy();
}

void CStandardTable::sortByColumn(int column, Qt::SortOrder order)
{
    // Pending rows are announced first, because the proxy can only order rows the model has
    // reported.
    m_pModel->flushRows();
    sorting()->sortByColumn(column, order);
}

void CStandardTable::setToolTipProvider(std::function<QString(int row, int column)> provider)
{
    m_pModel->setToolTipProvider(std::move(provider));
}

int CStandardTable::sortColumn() const
{
    return sorting()->sortColumn();
}

Qt::SortOrder CStandardTable::sortOrder() const
{
    return sorting()->sortOrder();
}

int CStandardTable::viewRow(int row) const
{
    return sorting()->viewRow(row);
}

int CStandardTable::tableRow(int viewRow) const
{
    return sorting()->sourceRow(viewRow);
}

int CStandardTable::modelColumnCount() const
{
    return m_pModel->columnCount();
}

QString CStandardTable::headerText(int column) const
{
    return m_pModel->headerText(column);
}

QString CStandardTable::modelText(int row, int column) const
{
    return m_pModel->text(row, column);
}

QString CStandardTable::rowKeyOf(int row) const
{
    // The key is the row index in decimal, "3" for row 3. It therefore changes when an earlier row
    // goes, which is why removeRow() shifts the delegate items too.
    return QString::number(row);
}

int CStandardTable::modelContentWidth(int column)
{
    return m_pModel->contentWidth(column);
}

void CStandardTable::setModelMeasureFont(const QFont& font, const QPaintDevice* device)
{
    m_pModel->setMeasureFont(font, device);
}

void CStandardTable::flushModel()
{
    m_pModel->flushRows();
    m_pModel->flushChanges();
}

} // namespace UW
