#pragma once

#include "controls/CHpfData.h"
#include "controls/CHpfDataColumnProperty.h"
#include "kit/CBaseWidget.h"
#include "kit/CDeferredCall.h"
#include "records/TradeTypes.h"

#include <QVector>
#include <boost/shared_ptr.hpp>

class QTableView;

namespace UW {
class CBaseTableColumnWidgetDelegate;
}

namespace KDS {

class CHpfDataModel;

// Table of the records of one data type: one column per field of the record type, in the
// order of its field descriptions, plus the columns added. A column id stays valid for the
// table's life: removeColumn takes the column out of view and every other column keeps its id,
// texts and delegate. Rows are added or replaced by key in O(1); updateTable shows what was
// added in one batch; column widths are adjusted once per turn of the event loop.
class ITSM_PLATFORM_EXPORT CHpfDataTable : public UW::CBaseWidget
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
    void removeColumn(int column); // harmless when repeated
    bool isColumnRemoved(int column) const;
    // Column ids handed out, removed ones included.
    int columnCount() const;
    int visibleColumnCount() const;
    QString columnHeader(int column) const;
    int columnWidth(int column) const;

    void setColumnDelegate(int column, UW::CBaseTableColumnWidgetDelegate* delegate); // the table owns it
    UW::CBaseTableColumnWidgetDelegate* columnDelegate(int column) const;

    void clear(); // every row, and the row items of every column delegate
    // Adds the row, or replaces the row of the same key; shown at the next updateTable.
    void updateData(const boost::shared_ptr<CHpfData>& row, bool update);
    void updateTable();
    // Room for `rows` more rows (a large result about to be added).
    void reserveRows(int rows);
    void adjustColumnWidth(); // coalesced
    // Rows added, shown or not.
    int rowCount() const;

    CHpfDataModel* getDataModel() const { return m_pModel; }
    QTableView* view() const { return m_pView; }
    // Applies what is pending (rows, widths, repaint) now.
    void flush();

    static constexpr int kRowHeight = 30;

protected:
    void changeEvent(QEvent* event) override; // re-measures on a font change

private:
    void scheduleFlush();
    void applyColumnWidths();

    int m_nId;
    QTableView* m_pView = nullptr;
    CHpfDataModel* m_pModel = nullptr;
    QVector<UW::CBaseTableColumnWidgetDelegate*> m_vecDelegates;
    QVector<bool> m_vecRemoved;
    bool m_bWidthPending = false;
    UW::CDeferredCall m_flushCall{this, [this] { flush(); }};
    bool m_bViewDirty = false;
};

} // namespace KDS
