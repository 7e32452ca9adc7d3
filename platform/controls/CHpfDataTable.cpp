#include "controls/CHpfDataTable.h"

#include "controls/CHpfDataModel.h"
#include "kit/CBaseTableColumnWidgetDelegate.h"
#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CTableActions.h"
#include "kit/CTableSortProxy.h"
#include "kit/CTableSorting.h"
#include "kit/CTableViewSetup.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace KDS {

namespace {
const int kCellPadding = 16;
const int kHeaderPadding = 24;
const int kMinColumnWidth = 40;
} // namespace

CHpfDataTable::CHpfDataTable(int id, int dataType, QWidget* parent, rkservice::EVoTraderType traderTypes)
    : UW::CBaseWidget(parent), m_nId(id)
{
    QVBoxLayout* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_pModel = new CHpfDataModel(dataType, traderTypes, this);
    m_pView = new QTableView(this);
    m_pView->setModel(m_pModel);
    UW::CTableViewSetup::apply(m_pView, false, kRowHeight, kMinColumnWidth);
    // Sorted by a header click in the view only: rows keep their keys and places in the model.
    UW::CTableSorting* sorting = new UW::CTableSorting(
        m_pView, m_pModel,
        [this](int row, int column) {
            if (const auto* d = qobject_cast<const UW::CBaseTableColumnSimpleTextDelegate*>(m_vecDelegates.value(column)))
                return d->getItemText(m_pModel->rowAt(row)->key());
            return m_pModel->cellText(row, column);
        },
        [this](int column) { return !qobject_cast<UW::CBaseTableColumnMultiButtonsDelegate*>(m_vecDelegates.value(column)); });
    // Number fields sort by the record's value: no text formatted and read back per row.
    sorting->proxy()->setNumberSource(
        {[this](int column) {
             const rkservice::CFieldDesc* f = m_pModel->columnField(column);
             return f && (f->kind == rkservice::FIELD_INT || f->kind == rkservice::FIELD_NUMBER) &&
                    !qobject_cast<UW::CBaseTableColumnSimpleTextDelegate*>(m_vecDelegates.value(column));
         },
         [this](int row, int column) {
             const CHpfData& data = *m_pModel->rowAt(row);
             return data.hasFields() ? m_pModel->columnField(column)->number(*data.record()) : 0.0;
         }});
    UW::CTableActions::attach(m_pView, [this]() { flush(); });
    m_pModel->setMeasureFont(m_pView->font(), m_pView->viewport());
    box->addWidget(m_pView);
    m_vecDelegates.resize(m_pModel->columnCount());
    m_vecRemoved.resize(m_pModel->columnCount());
    m_bWidthPending = true;
    scheduleFlush();
}

CHpfDataTable::~CHpfDataTable()
{
    // The view goes before the delegates it paints with.
    delete m_pView;
    m_pView = nullptr;
    for (UW::CBaseTableColumnWidgetDelegate* d : qAsConst(m_vecDelegates)) {
        if (d) {
            disconnect(d, nullptr, this, nullptr);
            delete d;
        }
    }
}

int CHpfDataTable::addColumn(const CHpfDataColumnProperty& property, bool update)
{
    const int column = m_pModel->addColumn(property);
    m_vecDelegates.resize(m_pModel->columnCount());
    m_vecRemoved.resize(m_pModel->columnCount());
    m_bWidthPending = true;
    if (update)
        flush();
    else
        scheduleFlush();
    return column;
}

int CHpfDataTable::getColumnIdByFileId(int fieldId) const
{
    const int column = m_pModel->fieldColumnMap().value(fieldId, -1);
    return column >= 0 && !m_vecRemoved.value(column) ? column : -1;
}

void CHpfDataTable::removeColumn(int column)
{
    if (column < 0 || column >= m_vecRemoved.size() || m_vecRemoved[column])
        return;
    m_vecRemoved[column] = true;
    m_pView->setColumnHidden(column, true);
}

bool CHpfDataTable::isColumnRemoved(int column) const
{
    return m_vecRemoved.value(column, false);
}

int CHpfDataTable::columnCount() const
{
    return m_pModel->columnCount();
}

int CHpfDataTable::visibleColumnCount() const
{
    return int(std::count(m_vecRemoved.cbegin(), m_vecRemoved.cend(), false));
}

QString CHpfDataTable::columnHeader(int column) const
{
    return m_pModel->columnProperty(column).m_strHeading;
}

int CHpfDataTable::columnWidth(int column) const
{
    return m_pView->columnWidth(column);
}

void CHpfDataTable::setColumnDelegate(int column, UW::CBaseTableColumnWidgetDelegate* delegate)
{
    if (column < 0 || column >= m_vecDelegates.size())
        return;
    UW::CBaseTableColumnWidgetDelegate* old = m_vecDelegates[column];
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
        connect(delegate, &UW::CBaseTableColumnWidgetDelegate::sigItemChanged, this, [this]() {
            m_bViewDirty = true;
            m_bWidthPending = true;
            scheduleFlush();
        });
        connect(delegate, &QObject::destroyed, this, [this, column, delegate]() {
            if (column < m_vecDelegates.size() && m_vecDelegates[column] == delegate)
                m_vecDelegates[column] = nullptr;
        });
    }
    m_bWidthPending = true;
    m_bViewDirty = true;
    scheduleFlush();
}

UW::CBaseTableColumnWidgetDelegate* CHpfDataTable::columnDelegate(int column) const
{
    return m_vecDelegates.value(column, nullptr);
}

void CHpfDataTable::clear()
{
    m_pModel->clearRows();
    for (UW::CBaseTableColumnWidgetDelegate* d : qAsConst(m_vecDelegates)) {
        if (d)
            d->clearItems();
    }
    m_bViewDirty = true;
    scheduleFlush();
}

void CHpfDataTable::updateData(const boost::shared_ptr<CHpfData>& row, bool update)
{
    m_pModel->updateData(row);
    if (update)
        updateTable();
}

void CHpfDataTable::updateTable()
{
    if (m_pModel->flush())
        m_bWidthPending = true;
}

void CHpfDataTable::reserveRows(int rows)
{
    m_pModel->reserve(m_pModel->totalRowCount() + rows);
}

void CHpfDataTable::adjustColumnWidth()
{
    m_bWidthPending = true;
    scheduleFlush();
}

int CHpfDataTable::rowCount() const
{
    return m_pModel->totalRowCount();
}

void CHpfDataTable::flush()
{
    m_flushCall.cancel();
    m_pModel->flush();
    if (m_bWidthPending) {
        m_bWidthPending = false;
        applyColumnWidths();
    }
    if (m_bViewDirty) {
        m_bViewDirty = false;
        m_pView->viewport()->update();
    }
}

void CHpfDataTable::changeEvent(QEvent* event)
{
    UW::CBaseWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_pView) {
        m_pModel->setMeasureFont(m_pView->font(), m_pView->viewport());
        m_bWidthPending = true;
        scheduleFlush();
    }
}

void CHpfDataTable::scheduleFlush()
{
    m_flushCall.schedule();
}

void CHpfDataTable::applyColumnWidths()
{
    const QFontMetrics hfm = m_pView->horizontalHeader()->fontMetrics();
    const int columns = m_pModel->columnCount();
    for (int c = 0; c < columns; ++c) {
        if (m_vecRemoved.value(c))
            continue;
        int content = m_pModel->contentWidth(c);
        if (const UW::CBaseTableColumnWidgetDelegate* d = m_vecDelegates.value(c))
            content = qMax(content, d->contentWidth());
        const int header = hfm.horizontalAdvance(m_pModel->columnProperty(c).m_strHeading) + kHeaderPadding;
        const int width = qMax(kMinColumnWidth, qMax(header, content + kCellPadding));
        if (m_pView->columnWidth(c) != width)
            m_pView->setColumnWidth(c, width);
    }
}

} // namespace KDS
