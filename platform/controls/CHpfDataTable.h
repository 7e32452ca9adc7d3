#pragma once

#include "controls/CHpfData.h"
#include "controls/CHpfDataColumnProperty.h"
#include "kit/CTableFrame.h"
#include "records/TradeTypes.h"

#include <boost/shared_ptr.hpp>

namespace KDS {

class CHpfDataModel;

// Table of the records of one data type on the kit's table frame (stable column ids, delegates,
// widths, the deferred flush: UW::CTableFrame): one column per field of the record type, in the
// order of its field descriptions, plus the columns added. A column id stays valid for the
// table's life: removeColumn takes the column out of view and every other column keeps its id,
// texts and delegate. Rows are added or replaced by key in O(1); updateTable shows what was
// added in one batch; column widths are adjusted once per turn of the event loop.
class ITSM_PLATFORM_EXPORT CHpfDataTable : public UW::CTableFrame
{
    Q_OBJECT
public:
    CHpfDataTable(int id, int dataType, QWidget* parent, rkservice::EVoTraderType traderTypes);
    ~CHpfDataTable() override;

    int id() const { return m_nId; }

    // Appends a column and returns its id.
    int addColumn(const CHpfDataColumnProperty& property, bool update);
    // The id of the column that shows the field, negative when there is none (or it was removed).
    int getColumnIdByFileId(int fieldId) const;
    // Column ids handed out, removed ones included.
    int columnCount() const;
    QString columnHeader(int column) const;

    void clear(); // every row, and the row items of every column delegate
    // Adds the row, or replaces the row of the same key; shown at the next updateTable.
    void updateData(const boost::shared_ptr<CHpfData>& row, bool update);
    void updateTable();
    // Room for `rows` more rows (a large result about to be added).
    void reserveRows(int rows);
    // Rows added, shown or not.
    int rowCount() const;

    CHpfDataModel* getDataModel() const { return m_pModel; }

protected:
    int modelColumnCount() const override;
    QString headerText(int column) const override;
    QString modelText(int row, int column) const override;
    QString rowKeyOf(int row) const override;
    int modelContentWidth(int column) override;
    void setModelMeasureFont(const QFont& font, const QPaintDevice* device) override;
    void flushModel() override;

private:
    int m_nId;
    CHpfDataModel* m_pModel = nullptr;
};

} // namespace KDS
