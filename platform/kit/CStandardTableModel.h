#pragma once

#include "PlatformExport.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QVector>

#include "kit/CChunkedVector.h"

#include <functional>
#include <memory>
#include <vector>

class QPaintDevice;

namespace UW {

class CTextWidthCache;

// The model of UW::CStandardTable: texts in one flat vector (row-major), a header text per
// column, and the widest text per column kept as texts are set.
//
// Rows are appended without telling the view; flushRows() announces every pending row in one
// beginInsertRows/endInsertRows. rowCount() is the number of announced rows, totalRowCount()
// includes the pending ones. A text set on an announced row widens a dirty row range, which
// flushChanges() reports with one dataChanged.
class ITSM_PLATFORM_EXPORT CStandardTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CStandardTableModel(QObject* parent = nullptr);
    ~CStandardTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setColumns(int count);
    void setHeaderText(int column, const QString& text);
    QString headerText(int column) const;

    int appendRow();
    int totalRowCount() const { return m_nRows; }
    int pendingRowCount() const { return m_nRows - m_nAnnounced; }
    // Returns true when the row is already announced (the view has to repaint).
    bool setText(int row, int column, const QString& text);
    bool setText(int row, int column, QString&& text);
    QString text(int row, int column) const;
    void clearRows();
    // Removes one row; later rows move up. Column widths do not shrink.
    bool removeRow(int row);

    bool flushRows();
    bool flushChanges();

    // Tooltips made when asked: a null text from the provider shows the cell's own text.
    void setToolTipProvider(std::function<QString(int row, int column)> provider) { m_toolTips = std::move(provider); }

    // Widest text of a column in the measuring font (pixels, no padding); 0 for no text.
    int contentWidth(int column) const;
    // The font and device (the view's viewport) texts are measured for; re-measures every text
    // when they change.
    void setMeasureFont(const QFont& font, const QPaintDevice* device);

private:
    int m_nColumns = 0;
    int m_nRows = 0;
    int m_nAnnounced = 0;
    CChunkedVector<QString> m_cells; // m_nRows * m_nColumns, row-major
    QVector<QString> m_headers;
    QVector<int> m_maxWidth;
    int m_nDirtyFirst = -1;
    int m_nDirtyLast = -1;
    std::unique_ptr<CTextWidthCache> m_pWidths;
    std::function<QString(int, int)> m_toolTips;
};

} // namespace UW
