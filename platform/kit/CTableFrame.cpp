#include "kit/CTableFrame.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CBaseTableColumnWidgetDelegate.h"
#include "kit/CTableActions.h"
#include "kit/CTableSortProxy.h"
#include "kit/CTableSorting.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace UW {

namespace {
const int kCellPadding = 16;   // both sides of a cell's text, with room to spare
const int kHeaderPadding = 24; // header margins and sort indicator room
const int kMinColumnWidth = 40;
} // namespace

CTableFrame::CTableFrame(QWidget* parent) : CBaseWidget(parent) {}

void CTableFrame::initFrame(QAbstractItemModel* model, bool simple)
{
    QVBoxLayout* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_pView = new QTableView(this);
    CTableViewSetup::apply(m_pView, simple, kRowHeight, kMinColumnWidth);
    // After the view's own setup: turning its sorting off hides the header's sort indicator.
    // Sorted in the view only: rows keep their keys and places in the model.
    m_pSorting = new CTableSorting(
        m_pView, model,
        [this](int row, int column) {
            // A column of per-row texts painted by its delegate sorts by those texts.
            if (const auto* d = qobject_cast<const CBaseTableColumnSimpleTextDelegate*>(m_vecDelegates.value(column)))
                return d->getItemText(rowKeyOf(row));
            return modelText(row, column);
        },
        // A column of row buttons has nothing to sort by.
        [this](int column) { return !qobject_cast<CBaseTableColumnMultiButtonsDelegate*>(m_vecDelegates.value(column)); });
    setModelMeasureFont(m_pView->font(), m_pView->viewport());
    box->addWidget(m_pView);
    CTableActions::attach(m_pView, [this]() { flush(); });
    setFrameColumns(modelColumnCount());
}

CTableFrame::~CTableFrame()
{
    // Take the view down before the delegates it paints with, and keep the delegates'
    // signals from reaching a half-destroyed table.
    delete m_pView;
    m_pView = nullptr;
    for (CBaseTableColumnWidgetDelegate* d : qAsConst(m_vecDelegates)) {
        if (d) {
            disconnect(d, nullptr, this, nullptr);
            delete d;
        }
    }
    m_vecDelegates.clear();
}

CTableSortProxy* CTableFrame::sortProxy() const
{
    return m_pSorting->proxy();
}

void CTableFrame::setFrameColumns(int count)
{
    for (int c = count; c < m_vecDelegates.size(); ++c) {
        if (CBaseTableColumnWidgetDelegate* d = m_vecDelegates[c]) {
            m_pView->setItemDelegateForColumn(c, nullptr);
            disconnect(d, nullptr, this, nullptr);
            d->deleteLater();
        }
    }
    m_vecDelegates.resize(count);
    m_vecRemoved.resize(count);
    for (int c = 0; c < count; ++c)
        m_pView->setColumnHidden(c, m_vecRemoved[c]);
    m_bWidthPending = true;
    scheduleFlush();
}

void CTableFrame::removeColumn(int column)
{
    if (column < 0 || column >= m_vecRemoved.size() || m_vecRemoved[column])
        return;
    m_vecRemoved[column] = true;
    m_pView->setColumnHidden(column, true);
}

bool CTableFrame::isColumnRemoved(int column) const
{
    return m_vecRemoved.value(column, false);
}

int CTableFrame::visibleColumnCount() const
{
    return int(std::count(m_vecRemoved.cbegin(), m_vecRemoved.cend(), false));
}

int CTableFrame::columnWidth(int column) const
{
    return m_pView->columnWidth(column);
}

void CTableFrame::adjustColumnWidth()
{
    m_bWidthPending = true;
    scheduleFlush();
}

void CTableFrame::setFixedColumnWidth(int column, int width)
{
    m_mapFixedWidths.insert(column, width);
    m_pView->setColumnWidth(column, width);
}

void CTableFrame::setColumnDelegate(int column, CBaseTableColumnWidgetDelegate* delegate)
{
    if (column < 0 || column >= m_vecDelegates.size())
        return;
    CBaseTableColumnWidgetDelegate* old = m_vecDelegates[column];
    if (old == delegate)
        return;
    m_pView->setItemDelegateForColumn(column, delegate);
    m_vecDelegates[column] = delegate;
    if (old) {
        disconnect(old, nullptr, this, nullptr);
        old->deleteLater();
    }
    if (delegate) {
        delegate->setParent(this);
        connect(delegate, &CBaseTableColumnWidgetDelegate::sigItemChanged, this, &CTableFrame::onDelegateChanged);
        connect(delegate, &QObject::destroyed, this, [this, column, delegate]() {
            if (column < m_vecDelegates.size() && m_vecDelegates[column] == delegate)
                m_vecDelegates[column] = nullptr;
        });
    }
    m_bWidthPending = true;
    m_bViewDirty = true;
    scheduleFlush();
}

CBaseTableColumnWidgetDelegate* CTableFrame::columnDelegate(int column) const
{
    return m_vecDelegates.value(column, nullptr);
}

void CTableFrame::clearDelegateItems()
{
    for (CBaseTableColumnWidgetDelegate* d : qAsConst(m_vecDelegates)) {
        if (d)
            d->clearItems();
    }
    m_bViewDirty = true;
    scheduleFlush();
}

void CTableFrame::removeDelegateRow(int row)
{
    for (CBaseTableColumnWidgetDelegate* d : qAsConst(m_vecDelegates)) {
        if (d)
            d->removeRowItems(row);
    }
    m_bViewDirty = true;
    scheduleFlush();
}

void CTableFrame::layOutNow()
{
    // The view lays its rows out and shows or hides its scroll bars now, not a turn or two later
    // (its layout timer, the scroll area's queued call): each of those would repaint every visible
    // row once more (3-12 ms each time, 2 cores). indexAt() runs the pending layout; the scroll
    // bars follow the new ranges in the queued call, after which the narrower viewport is laid
    // out again.
    m_pView->indexAt(QPoint());
    QCoreApplication::sendPostedEvents(m_pView, QEvent::MetaCall);
    m_pView->indexAt(QPoint());
}

void CTableFrame::flush()
{
    // The delegates' notices of the same rows (a load sets their items too) come along: each
    // would otherwise repaint every visible row once more a turn later (8-12 ms a time).
    for (CBaseTableColumnWidgetDelegate* d : qAsConst(m_vecDelegates)) {
        if (d)
            d->emitPendingChange();
    }
    m_flushCall.cancel();
    flushModel();
    if (m_bSortKeysDirty) {
        m_bSortKeysDirty = false;
        sortProxy()->refreshKeys();
    }
    {
        // Resized columns reach the view with the repaint below: told of each resize, the view
        // repaints the rows once more on a timer of its own a turn later (the header stretches
        // its last column again whenever a scroll bar comes or goes, too).
        QHeaderView* hh = m_pView->horizontalHeader();
        const int length = hh->length();
        QVector<int> sizes(hh->count());
        for (int c = 0; c < sizes.size(); ++c)
            sizes[c] = hh->sectionSize(c);
        const QSignalBlocker quiet(hh);
        if (m_bWidthPending) {
            m_bWidthPending = false;
            applyColumnWidths();
        }
        layOutNow();
        bool resized = hh->length() != length || hh->count() != sizes.size();
        for (int c = 0; c < sizes.size() && !resized; ++c)
            resized = hh->sectionSize(c) != sizes[c];
        if (resized) {
            QMetaObject::invokeMethod(m_pView, "updateGeometries", Qt::DirectConnection);
            layOutNow();
            m_bViewDirty = true;
        }
    }
    if (m_bViewDirty) {
        m_bViewDirty = false;
        m_pView->viewport()->update();
    }
}

void CTableFrame::scheduleFlush()
{
    m_flushCall.schedule();
}

void CTableFrame::changeEvent(QEvent* event)
{
    CBaseWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_pView) {
        setModelMeasureFont(m_pView->font(), m_pView->viewport());
        m_bWidthPending = true;
        scheduleFlush();
    }
}

void CTableFrame::applyColumnWidths()
{
    QHeaderView* hh = m_pView->horizontalHeader();
    const QFontMetrics hfm = hh->fontMetrics();
    // A stretched last column wider than its texts stays as it is: narrowed here, the header would
    // stretch it again at once, and each resize repaints the rows a turn later.
    int stretched = -1;
    if (hh->stretchLastSection()) {
        for (int v = hh->count() - 1; v >= 0 && stretched < 0; --v) {
            if (!hh->isSectionHidden(hh->logicalIndex(v)))
                stretched = hh->logicalIndex(v);
        }
    }
    const int columns = modelColumnCount();
    for (int c = 0; c < columns; ++c) {
        if (m_vecRemoved.value(c))
            continue;
        const auto fixed = m_mapFixedWidths.constFind(c);
        if (fixed != m_mapFixedWidths.constEnd()) {
            if (m_pView->columnWidth(c) != fixed.value())
                m_pView->setColumnWidth(c, fixed.value());
            continue;
        }
        int content = modelContentWidth(c);
        if (const CBaseTableColumnWidgetDelegate* d = m_vecDelegates.value(c))
            content = qMax(content, d->contentWidth());
        const int header = hfm.horizontalAdvance(headerText(c)) + kHeaderPadding;
        const int width = qMax(kMinColumnWidth, qMax(header, content + kCellPadding));
        if (m_pView->columnWidth(c) != width && !(c == stretched && m_pView->columnWidth(c) > width))
            m_pView->setColumnWidth(c, width);
    }
}

void CTableFrame::onDelegateChanged()
{
    const int sorted = sortProxy()->sortColumn();
    if (sorted >= 0 && qobject_cast<CBaseTableColumnSimpleTextDelegate*>(m_vecDelegates.value(sorted)))
        m_bSortKeysDirty = true; // once at the flush, however many rows changed
    m_bViewDirty = true;
    m_bWidthPending = true;
    scheduleFlush();
}

} // namespace UW
