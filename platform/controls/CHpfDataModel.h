#pragma once

#include "controls/CHpfData.h"
#include "controls/CHpfDataColumnProperty.h"
#include "controls/CHpfKeyIndex.h"
#include "records/CFieldDesc.h"
#include "records/TradeTypes.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QMap>
#include <QSet>

#include <boost/shared_ptr.hpp>
#include <memory>
#include <vector>

class QPaintDevice;

namespace UW {
class CTextWidthCache;
}

namespace KDS {

// The model of KDS::CHpfDataTable: the row objects in arrival order with an index from key to
// row (CHpfKeyIndex), and one column per field of the data type's records (plus the columns added). It holds
// no string per cell: a cell's text is formatted from the record's field when it is drawn.
//
// Rows are added without telling the view; flush() announces them in one insert and reports the
// replaced ones in one dataChanged. Column widths are kept from every row's values as each row
// comes in (while its record is in the cache): texts through a per-character width cache,
// numbers from each column's least and greatest value (digits have one advance), enum names
// once per value seen.
class ITSM_PLATFORM_EXPORT CHpfDataModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static const int RowKeyRole; // the row's key (what delegates address rows by)

    CHpfDataModel(int dataType, rkservice::EVoTraderType traderType, QObject* parent = nullptr);
    ~CHpfDataModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int dataType() const { return m_nDataType; }
    rkservice::EVoTraderType tradeType() const { return m_traderType; }
    // Field id -> column, for the columns that show a field.
    QMap<int, int> fieldColumnMap() const { return m_mapFieldColumns; }
    // The field a column shows, or null (an added column).
    const rkservice::CFieldDesc* columnField(int column) const;
    const CHpfDataColumnProperty& columnProperty(int column) const;

    int addColumn(const CHpfDataColumnProperty& property);

    // Adds the row, or replaces the row of the same key where it stands; O(1). Rows into an empty
    // table are taken without a look-up; a key that comes twice among them is found when a key is
    // next looked up (a later batch, rowOfKey), and the later record then replaces the earlier.
    void updateData(const boost::shared_ptr<CHpfData>& row);
    // Room for `rows` rows in all, so that a large batch does not grow the row list and the index
    // step by step.
    void reserve(int rows);
    // Rows added, announced or not.
    int totalRowCount() const { return int(m_rows.size()); }
    int pendingRowCount() const { return int(m_rows.size()) - m_nAnnounced; }
    const boost::shared_ptr<CHpfData>& rowAt(int row) const { return m_rows[size_t(row)]; }
    int rowOfKey(const QString& key); // makes the index first, when rows came without one
    void clearRows();
    // Announces the added rows and the replaced ones to the view; true when anything changed.
    bool flush();

    // The text of a cell as drawn.
    QString cellText(int row, int column) const;

    // Widest cell text of a column (pixels, no padding) over every row.
    int contentWidth(int column);
    void setMeasureFont(const QFont& font, const QPaintDevice* device);

private:
    struct Column
    {
        CHpfDataColumnProperty property;
        const rkservice::CFieldDesc* field = nullptr;
        int width = 0;
        bool hasNumber = false;
        bool numberChanged = false;
        double minValue = 0;
        double maxValue = 0;
        QSet<int> enumValues;
    };

    QString format(const rkservice::IData& record, const rkservice::CFieldDesc& field) const;
    QString formatNumber(const rkservice::CFieldDesc& field, double value) const;
    const QString& enumName(const rkservice::CFieldDesc& field, int value) const;
    void measureRow(int row);
    void ensureIndex();
    void resetWidths();
    int utf8Width(const std::string& text);

    int m_nDataType;
    rkservice::EVoTraderType m_traderType;
    std::vector<Column> m_columns;
    QMap<int, int> m_mapFieldColumns;
    std::vector<boost::shared_ptr<CHpfData>> m_rows;
    CHpfKeyIndex m_index;
    size_t m_nIndexed = 0; // rows [0, m_nIndexed) are in m_index
    int m_nAnnounced = 0;
    bool m_bRemeasure = false;      // the font changed: every row is measured again
    int m_nDirtyFirst = -1;         // announced rows replaced since the last flush
    int m_nDirtyLast = -1;
    std::unique_ptr<UW::CTextWidthCache> m_pWidths;
    mutable QHash<qint64, QString> m_mapEnumNames; // (field id, value) -> name
};

} // namespace KDS
