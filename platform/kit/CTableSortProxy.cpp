#include "kit/CTableSortProxy.h"

namespace UW {

CTableSortProxy::CTableSortProxy(QObject* parent)
    : QSortFilterProxyModel(parent), m_collator(QLocale(QLocale::Chinese, QLocale::China))
{
    setSortRole(Qt::DisplayRole);
}

CTableSortProxy::~CTableSortProxy() = default;

void CTableSortProxy::setSourceModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    dropKeys();
    // Connected before the base's own connections: keys are brought up to date before the base
    // re-sorts for the same change.
    if (model) {
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CTableSortProxy::dropKeys);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &CTableSortProxy::dropKeys);
        connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, &CTableSortProxy::dropKeys);
        connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, &CTableSortProxy::dropKeys);
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &CTableSortProxy::dropKeys);
        connect(model, &QAbstractItemModel::rowsInserted, this, &CTableSortProxy::onRowsInserted);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CTableSortProxy::onRowsRemoved);
        connect(model, &QAbstractItemModel::dataChanged, this, &CTableSortProxy::onDataChanged);
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void CTableSortProxy::refreshKeys()
{
    dropKeys();
    if (sortColumn() >= 0)
        invalidate();
}

CSortValue::Kind CTableSortProxy::sortKind() const
{
    if (sortColumn() < 0)
        return CSortValue::KIND_TEXT;
    ensureKeys();
    return m_eKind;
}

QString CTableSortProxy::cellText(int row, int column) const
{
    if (m_textSource)
        return m_textSource(row, column);
    const QAbstractItemModel* source = sourceModel();
    return source ? source->index(row, column).data(sortRole()).toString() : QString();
}

void CTableSortProxy::dropKeys()
{
    m_keys.clear();
    m_nKeyColumn = -1;
    m_bAnyInvalid = false;
}

void CTableSortProxy::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || size_t(first) >= m_keys.size())
        return; // rows at the end get their keys when next compared
    m_keys.insert(m_keys.begin() + first, size_t(last - first + 1), Key());
    m_bAnyInvalid = true;
}

void CTableSortProxy::onRowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || size_t(first) >= m_keys.size())
        return;
    const size_t end = qMin(m_keys.size(), size_t(last) + 1);
    m_keys.erase(m_keys.begin() + first, m_keys.begin() + end);
}

void CTableSortProxy::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (m_nKeyColumn < topLeft.column() || m_nKeyColumn > bottomRight.column())
        return;
    const size_t end = qMin(m_keys.size(), size_t(bottomRight.row()) + 1);
    for (size_t r = size_t(qMax(0, topLeft.row())); r < end; ++r)
        m_keys[r].valid = false;
    m_bAnyInvalid = true;
}

void CTableSortProxy::makeKey(int row) const
{
    Key& key = m_keys[size_t(row)];
    const QString text = cellText(row, m_nKeyColumn);
    key.value = CSortValue::read(text, m_eKind);
    if (key.value.rank() == CSortValue::RANK_TEXT)
        key.collation = m_collator.sortKey(text);
    else
        key.collation.reset();
    key.valid = true;
}

void CTableSortProxy::ensureKeys() const
{
    const QAbstractItemModel* source = sourceModel();
    const int column = sortColumn();
    if (!source || column < 0)
        return;
    const int rows = source->rowCount();
    if (column != m_nKeyColumn) {
        m_keys.clear();
        m_nKeyColumn = column;
        m_bAnyInvalid = false;
    }
    if (m_keys.empty() && rows > 0) {
        // The column sorts as the kind most of its texts read as.
        int counts[4] = {0, 0, 0, 0};
        int texts = 0;
        quint64 hi, lo;
        int port;
        double number;
        qint64 ms;
        for (int r = 0; r < rows; ++r) {
            const QString t = cellText(r, column);
            if (CSortValue::isEmptyText(t))
                continue;
            ++texts;
            if (CSortValue::readAddress(t, &hi, &lo, &port))
                ++counts[CSortValue::KIND_ADDRESS];
            else if (CSortValue::readTime(t, &ms))
                ++counts[CSortValue::KIND_TIME];
            else if (CSortValue::readNumber(t, &number))
                ++counts[CSortValue::KIND_NUMBER];
        }
        m_eKind = CSortValue::KIND_TEXT;
        int best = 0;
        for (CSortValue::Kind k : {CSortValue::KIND_ADDRESS, CSortValue::KIND_TIME, CSortValue::KIND_NUMBER}) {
            if (counts[k] > best && 2 * counts[k] >= texts) {
                best = counts[k];
                m_eKind = k;
            }
        }
    }
    const size_t had = m_keys.size();
    if (had < size_t(rows)) {
        m_keys.resize(size_t(rows));
        for (int r = int(had); r < rows; ++r)
            makeKey(r);
    } else if (had > size_t(rows)) {
        m_keys.resize(size_t(rows));
    }
    if (m_bAnyInvalid) {
        m_bAnyInvalid = false;
        for (int r = 0; r < rows; ++r)
            if (!m_keys[size_t(r)].valid)
                makeKey(r);
    }
}

bool CTableSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int l = left.row();
    const int r = right.row();
    if (m_nKeyColumn != left.column() || size_t(qMax(l, r)) >= m_keys.size() || m_bAnyInvalid)
        ensureKeys();
    if (size_t(qMax(l, r)) >= m_keys.size())
        return l < r;
    const Key& a = m_keys[size_t(l)];
    const Key& b = m_keys[size_t(r)];
    const int c = CSortValue::compare(a.value, b.value);
    if (c != 0)
        return c < 0;
    if (a.collation && b.collation)
        return a.collation->compare(*b.collation) < 0;
    return false;
}

} // namespace UW
