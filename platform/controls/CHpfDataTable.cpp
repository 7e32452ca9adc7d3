/*
 * Joins the table frame to a CHpfDataModel: rows and columns go to the model, and the overrides
 * near the end answer the frame's questions about counts, texts, keys and widths from it. Rows
 * passed to updateData stay unannounced until a flush, and updateTable then marks the widths for
 * adjustment if the flush changed anything.
 */
#include "controls/CHpfDataTable.h"

#include "controls/CHpfDataModel.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CTableSortProxy.h"

namespace KDS {

CHpfDataTable::CHpfDataTable(int id, int dataType, QWidget* parent, rkservice::EVoTraderType traderTypes)
    : UW::CTableFrame(parent), m_nId(id)
{
    // The model is a child of the table, so Qt deletes it along with the table; it has to exist
    // before initFrame receives it.
    m_pModel = new CHpfDataModel(dataType, traderTypes, this);
    initFrame(m_pModel, false);
    // Number fields sort by the record's value: no text formatted and read back per row.
    sortProxy()->setNumberSource(
        {[this](int column) {
             const rkservice::CFieldDesc* f = m_pModel->columnField(column);
             // An added column has no field and fails the first test. A column with a simple text
             // delegate is refused even over a numeric field, so it does not sort by the record's
             // number.
             return f && (f->kind == rkservice::FIELD_INT || f->kind == rkservice::FIELD_NUMBER) &&
                    !qobject_cast<UW::CBaseTableColumnSimpleTextDelegate*>(columnDelegate(column));
         },
         [this](int row, int column) {
             // Relies on the column having passed the test above, because columnField is null for
             // an added column. A row whose record lacks the fields sorts as 0.0.
             const CHpfData& data = *m_pModel->rowAt(row);
             return data.hasFields() ? m_pModel->columnField(column)->number(*data.record()) : 0.0;
         }});
}

CHpfDataTable::~CHpfDataTable() = default;

int CHpfDataTable::addColumn(const CHpfDataColumnProperty& property, bool update)
{
    const int column = m_pModel->addColumn(property);
    setFrameColumns(m_pModel->columnCount());
    if (update)
        flush();
    return column;
}

int CHpfDataTable::getColumnIdByFileId(int fieldId) const
{
    // Taking a column out of view leaves it in the model's field map, so a hit there must still be
    // checked against the removed ones.
    const int column = m_pModel->fieldColumnMap().value(fieldId, -1);
    return column >= 0 && !isColumnRemoved(column) ? column : -1;
}

int CHpfDataTable::columnCount() const
{
    return m_pModel->columnCount();
}

QString CHpfDataTable::columnHeader(int column) const
{
    return m_pModel->columnProperty(column).m_strHeading;
}

void CHpfDataTable::clear()
{
    m_pModel->clearRows();
    clearDelegateItems();
}

void CHpfDataTable::updateData(const boost::shared_ptr<CHpfData>& row, bool update)
{
    m_pModel->updateData(row);
    if (update)
        updateTable();
}

void CHpfDataTable::updateTable()
{
    // A flush that announced nothing leaves the widths alone.
    if (m_pModel->flush())
        markWidthsPending();
}

void CHpfDataTable::reserveRows(int rows)
{
    // The model wants a total, not an increase: with 200 rows held, announced or not,
    // reserveRows(1000) asks for 1200.
    m_pModel->reserve(m_pModel->totalRowCount() + rows);
}

int CHpfDataTable::rowCount() const
{
    return m_pModel->totalRowCount();
}

int CHpfDataTable::modelColumnCount() const
{
    return m_pModel->columnCount();
}

QString CHpfDataTable::headerText(int column) const
{
    return m_pModel->columnProperty(column).m_strHeading;
}

QString CHpfDataTable::modelText(int row, int column) const
{
    return m_pModel->cellText(row, column);
}

QString CHpfDataTable::rowKeyOf(int row) const
{
    return m_pModel->rowAt(row)->key();
}

int CHpfDataTable::modelContentWidth(int column)
{
    return m_pModel->contentWidth(column);
}

void CHpfDataTable::setModelMeasureFont(const QFont& font, const QPaintDevice* device)
{
    m_pModel->setMeasureFont(font, device);
}

void CHpfDataTable::flushModel()
{
    m_pModel->flush();
}

} // namespace KDS
