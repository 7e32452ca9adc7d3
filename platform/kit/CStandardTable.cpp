#include "kit/CStandardTable.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CBaseTableColumnWidgetDelegate.h"
#include "kit/CStandardTableModel.h"
#include "kit/CTableActions.h"
#include "kit/CTableSortProxy.h"
#include "kit/CTableSorting.h"
#include "kit/CTableViewSetup.h"

#include <QEvent>
#include <algorithm>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace UW {

namespace {
const int kCellPadding = 16;   // both sides of a cell's text, with room to spare
const int kHeaderPadding = 24; // header margins and sort indicator room
const int kMinColumnWidth = 40;
} // namespace

CStandardTable::CStandardTable(int id, QWidget* parent, int menuFlags)
    : CBaseWidget(parent), m_nId(id), m_nMenuFlags(menuFlags)
{
    init(false);
}

CStandardTable::CStandardTable(int id, QWidget* parent, int menuFlags, bool simple)
    : CBaseWidget(parent), m_nId(id), m_nMenuFlags(menuFlags)
{
    init(simple);
}

void CStandardTable::init(bool simple)
{
    QVBoxLayout* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    m_pModel = new CStandardTableModel(this);
    m_pView = new QTableView(this);
    CTableViewSetup::apply(m_pView, simple, kRowHeight, kMinColumnWidth);
    // The last shown column takes the room left, so the table fills its panel's width.
    m_pView->horizontalHeader()->setStretchLastSection(true);

    // After the view's own setup: turning its sorting off hides the header's sort indicator.
    m_pSorting = new CTableSorting(
        m_pView, m_pModel,
        [this](int row, int column) {
            // A column of per-row texts painted by its delegate sorts by those texts.
            if (const auto* d = qobject_cast<const CBaseTableColumnSimpleTextDelegate*>(m_vecDelegates.value(column)))
                return d->getItemText(QString::number(row));
            return m_pModel->text(row, column);
        },
        // A column of row buttons has nothing to sort by.
        [this](int column) { return !qobject_cast<CBaseTableColumnMultiButtonsDelegate*>(m_vecDelegates.value(column)); });
    m_pSortProxy = m_pSorting->proxy();
    m_pModel->setMeasureFont(m_pView->font(), m_pView->viewport());
    box->addWidget(m_pView);
    CTableActions::attach(m_pView, [this]() { flush(); });
}

CStandardTable::~CStandardTable()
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

void CStandardTable::setColumnCount(int count)
{
    count = qMax(0, count);
    const int old = m_pModel->columnCount();
    if (count == old)
        return;
    for (int c = count; c < m_vecDelegates.size(); ++c) {
        if (CBaseTableColumnWidgetDelegate* d = m_vecDelegates[c]) {
            m_pView->setItemDelegateForColumn(c, nullptr);
            disconnect(d, nullptr, this, nullptr);
            d->deleteLater();
        }
    }
    m_pModel->setColumns(count);
    m_vecDelegates.resize(count);
    m_vecRemoved.resize(count);
    for (int c = 0; c < count; ++c)
        m_pView->setColumnHidden(c, m_vecRemoved[c]);
    m_bWidthPending = true;
    scheduleFlush();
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
    setItemText(row, column, QString(text), update);
}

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
    for (CBaseTableColumnWidgetDelegate* d : qAsConst(m_vecDelegates)) {
        if (d)
            d->clearItems();
    }
    m_bViewDirty = true;
    scheduleFlush();
}

void CStandardTable::removeRow(int row)
{
    if (!m_pModel->removeRow(row))
        return;
    for (CBaseTableColumnWidgetDelegate* d : qAsConst(m_vecDelegates)) {
        if (d)
            d->removeRowItems(row);
    }
    m_bViewDirty = true;
    scheduleFlush();
}

void CStandardTable::removeColumn(int column)
{
    if (column < 0 || column >= m_vecRemoved.size() || m_vecRemoved[column])
        return;
    m_vecRemoved[column] = true;
    m_pView->setColumnHidden(column, true);
}

bool CStandardTable::isColumnRemoved(int column) const
{
    return m_vecRemoved.value(column, false);
}

int CStandardTable::visibleColumnCount() const
{
    return int(std::count(m_vecRemoved.cbegin(), m_vecRemoved.cend(), false));
}

void CStandardTable::adjustColumnWidth()
{
    m_bWidthPending = true;
    scheduleFlush();
}

int CStandardTable::columnWidth(int column) const
{
    return m_pView->columnWidth(column);
}

void CStandardTable::setColumnWidth(int column, int width)
{
    m_mapFixedWidths.insert(column, width);
    m_pView->setColumnWidth(column, width);
}

void CStandardTable::setColumnDelegate(int column, CBaseTableColumnWidgetDelegate* delegate)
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
        connect(delegate, &CBaseTableColumnWidgetDelegate::sigItemChanged, this, &CStandardTable::onDelegateChanged);
        connect(delegate, &QObject::destroyed, this, [this, column, delegate]() {
            if (column < m_vecDelegates.size() && m_vecDelegates[column] == delegate)
                m_vecDelegates[column] = nullptr;
        });
    }
    m_bWidthPending = true;
    m_bViewDirty = true;
    scheduleFlush();
}

CBaseTableColumnWidgetDelegate* CStandardTable::columnDelegate(int column) const
{
    return m_vecDelegates.value(column, nullptr);
}

void CStandardTable::flush()
{
    m_flushCall.cancel();
    m_pModel->flushRows();
    m_pModel->flushChanges();
    if (m_bSortKeysDirty) {
        m_bSortKeysDirty = false;
        m_pSortProxy->refreshKeys();
    }
    if (m_bWidthPending) {
        m_bWidthPending = false;
        applyColumnWidths();
    }
    if (m_bViewDirty) {
        m_bViewDirty = false;
        m_pView->viewport()->update();
    }
}

QTableView* CStandardTable::view() const
{
    return m_pView;
}

QAbstractItemModel* CStandardTable::model() const
{
    return m_pSortProxy;
}

void CStandardTable::sortByColumn(int column, Qt::SortOrder order)
{
    m_pModel->flushRows();
    m_pSorting->sortByColumn(column, order);
}

void CStandardTable::setToolTipProvider(std::function<QString(int row, int column)> provider)
{
    m_pModel->setToolTipProvider(std::move(provider));
}

int CStandardTable::sortColumn() const
{
    return m_pSorting->sortColumn();
}

Qt::SortOrder CStandardTable::sortOrder() const
{
    return m_pSorting->sortOrder();
}

int CStandardTable::viewRow(int row) const
{
    return m_pSorting->viewRow(row);
}

int CStandardTable::tableRow(int viewRow) const
{
    return m_pSorting->sourceRow(viewRow);
}

void CStandardTable::changeEvent(QEvent* event)
{
    CBaseWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_pView) {
        m_pModel->setMeasureFont(m_pView->font(), m_pView->viewport());
        m_bWidthPending = true;
        scheduleFlush();
    }
}

void CStandardTable::scheduleFlush()
{
    m_flushCall.schedule();
}

void CStandardTable::applyColumnWidths()
{
    const QHeaderView* hh = m_pView->horizontalHeader();
    const QFontMetrics hfm = hh->fontMetrics();
    const int columns = m_pModel->columnCount();
    for (int c = 0; c < columns; ++c) {
        if (m_vecRemoved.value(c))
            continue;
        const auto fixed = m_mapFixedWidths.constFind(c);
        if (fixed != m_mapFixedWidths.constEnd()) {
            if (m_pView->columnWidth(c) != fixed.value())
                m_pView->setColumnWidth(c, fixed.value());
            continue;
        }
        int content = m_pModel->contentWidth(c);
        if (const CBaseTableColumnWidgetDelegate* d = m_vecDelegates.value(c))
            content = qMax(content, d->contentWidth());
        const int header = hfm.horizontalAdvance(m_pModel->headerText(c)) + kHeaderPadding;
        const int width = qMax(kMinColumnWidth, qMax(header, content + kCellPadding));
        if (m_pView->columnWidth(c) != width)
            m_pView->setColumnWidth(c, width);
    }
}

void CStandardTable::onDelegateChanged()
{
    const int sorted = sortColumn();
    if (sorted >= 0 && qobject_cast<CBaseTableColumnSimpleTextDelegate*>(m_vecDelegates.value(sorted)))
        m_bSortKeysDirty = true; // once at the flush, however many rows changed
    m_bViewDirty = true;
    m_bWidthPending = true;
    scheduleFlush();
}

} // namespace UW
