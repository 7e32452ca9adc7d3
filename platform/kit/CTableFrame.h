#pragma once

#include "kit/CBaseWidget.h"
#include "kit/CDeferredCall.h"
#include "kit/CTableViewSetup.h"

#include <QHash>
#include <QVector>

class QAbstractItemModel;
class QPaintDevice;
class QTableView;

namespace UW {

class CBaseTableColumnWidgetDelegate;
class CTableSortProxy;
class CTableSorting;

// What every kit table is besides its model: the view (kit look, sorting by a header click, the
// context menu's actions), stable column numbers (a removed column is hidden and keeps its number,
// texts and delegate), per-column delegates owned by the table, column widths kept from the
// model's widest texts and the delegates', and one deferred flush per turn of the event loop for
// whatever the model and the delegates changed.
class ITSM_PLATFORM_EXPORT CTableFrame : public CBaseWidget
{
    Q_OBJECT
public:
    ~CTableFrame() override;

    static constexpr int kRowHeight = CTableViewSetup::kRowHeight;

    QTableView* view() const { return m_pView; }

    void removeColumn(int column); // harmless when repeated
    bool isColumnRemoved(int column) const;
    int visibleColumnCount() const;
    int columnWidth(int column) const;
    void adjustColumnWidth(); // coalesced

    void setColumnDelegate(int column, CBaseTableColumnWidgetDelegate* delegate); // the table owns it
    CBaseTableColumnWidgetDelegate* columnDelegate(int column) const;

    // Applies what is pending (rows for the view, widths, repaint) now.
    void flush();

protected:
    explicit CTableFrame(QWidget* parent);

    // Called once by the subclass's constructor, its model made: sets the view up over `model`.
    void initFrame(QAbstractItemModel* model, bool simple);
    // The frame's columns are now `count`: delegates beyond it go.
    void setFrameColumns(int count);
    void clearDelegateItems();
    void removeDelegateRow(int row);
    void setFixedColumnWidth(int column, int width);
    CTableSorting* sorting() const { return m_pSorting; }
    CTableSortProxy* sortProxy() const;
    void scheduleFlush();
    void markWidthsPending() { m_bWidthPending = true; }
    void markViewDirty() { m_bViewDirty = true; }

    // The model's part.
    virtual int modelColumnCount() const = 0;
    virtual QString headerText(int column) const = 0;
    // A cell's text as the model holds it, by the model's row.
    virtual QString modelText(int row, int column) const = 0;
    // The key delegates know a model row by.
    virtual QString rowKeyOf(int row) const = 0;
    virtual int modelContentWidth(int column) = 0;
    virtual void setModelMeasureFont(const QFont& font, const QPaintDevice* device) = 0;
    // Announces pending rows and changes to the view.
    virtual void flushModel() = 0;

    void changeEvent(QEvent* event) override; // re-measures on a font change

private:
    void applyColumnWidths();
    void layOutNow();
    void onDelegateChanged();

    QTableView* m_pView = nullptr;
    CTableSorting* m_pSorting = nullptr;
    QVector<CBaseTableColumnWidgetDelegate*> m_vecDelegates;
    QVector<bool> m_vecRemoved;
    QHash<int, int> m_mapFixedWidths; // column -> width fixed by the caller
    bool m_bWidthPending = false;
    bool m_bViewDirty = false;     // a delegate changed: repaint the viewport at the flush
    bool m_bSortKeysDirty = false; // the sorted column's delegate texts changed
    CDeferredCall m_flushCall{this, [this] { flush(); }};
};

} // namespace UW
