#include "kit/CTableSortProxy.h"

#include <algorithm>

namespace UW {

CTableSortProxy::CTableSortProxy(QObject* parent)
    : QAbstractProxyModel(parent)
{
}

CTableSortProxy::~CTableSortProxy() = default;

void CTableSortProxy::setSourceModel(QAbstractItemModel* model)
{
    beginResetModel();
    if (QAbstractItemModel* old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(model);
    dropKeys();
    m_order.clear();
    m_pos.clear();
    m_nRows = model ? model->rowCount() : 0;
    if (model) {
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CTableSortProxy::onAboutToBeReset);
        connect(model, &QAbstractItemModel::modelReset, this, &CTableSortProxy::onReset);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &CTableSortProxy::onAboutToBeReset);
        connect(model, &QAbstractItemModel::layoutChanged, this, &CTableSortProxy::onReset);
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &CTableSortProxy::onRowsAboutToBeInserted);
        connect(model, &QAbstractItemModel::rowsInserted, this, &CTableSortProxy::onRowsInserted);
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CTableSortProxy::onRowsAboutToBeRemoved);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CTableSortProxy::onRowsRemoved);
        // Columns are rare and change every key's meaning: taken as a reset.
        connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, &CTableSortProxy::onAboutToBeReset);
        connect(model, &QAbstractItemModel::columnsInserted, this, &CTableSortProxy::onReset);
        connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, &CTableSortProxy::onAboutToBeReset);
        connect(model, &QAbstractItemModel::columnsRemoved, this, &CTableSortProxy::onReset);
        connect(model, &QAbstractItemModel::dataChanged, this, &CTableSortProxy::onDataChanged);
        connect(model, &QAbstractItemModel::headerDataChanged, this, &CTableSortProxy::onHeaderDataChanged);
    }
    endResetModel();
}

QModelIndex CTableSortProxy::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= m_nRows || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex CTableSortProxy::parent(const QModelIndex&) const
{
    return QModelIndex();
}

QModelIndex CTableSortProxy::sibling(int row, int column, const QModelIndex&) const
{
    return index(row, column);
}

int CTableSortProxy::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nRows;
}

int CTableSortProxy::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

QModelIndex CTableSortProxy::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return QModelIndex();
    int row = proxyIndex.row();
    if (sorted()) {
        if (size_t(row) >= m_order.size())
            return QModelIndex();
        row = m_order[size_t(row)];
    }
    return sourceModel()->index(row, proxyIndex.column());
}

QModelIndex CTableSortProxy::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.row() >= m_nRows)
        return QModelIndex();
    int row = sourceIndex.row();
    if (sorted()) {
        if (size_t(row) >= m_pos.size())
            return QModelIndex();
        row = m_pos[size_t(row)];
    }
    return index(row, sourceIndex.column());
}

QString CTableSortProxy::cellText(int row, int column) const
{
    if (m_textSource)
        return m_textSource(row, column);
    const QAbstractItemModel* source = sourceModel();
    return source ? source->index(row, column).data(Qt::DisplayRole).toString() : QString();
}

CSortValue::Kind CTableSortProxy::sortKind() const
{
    return sorted() ? m_eKind : CSortValue::KIND_TEXT;
}

void CTableSortProxy::dropKeys()
{
    m_keys.clear();
    m_keys.shrink_to_fit();
    std::vector<Key>().swap(m_keysBefore);
    std::vector<int>().swap(m_orderBefore);
    std::vector<int>().swap(m_posBefore);
    dropWhole();
    m_bKeysValid = false;
    m_texts.clear();
    m_nPeakRows = 0;
}

void CTableSortProxy::dropWhole()
{
    std::vector<Key>().swap(m_keysWhole);
    std::vector<int>().swap(m_orderWhole);
    std::vector<int>().swap(m_posWhole);
}

void CTableSortProxy::refreshKeys()
{
    if (!sorted())
        return;
    makeKeys(0, m_nRows - 1);
    resort();
}

void CTableSortProxy::chooseKind()
{
    m_bNumberColumn = m_numbers.isNumber && m_numbers.value && m_numbers.isNumber(m_nSortColumn);
    if (m_bNumberColumn) {
        m_eKind = CSortValue::KIND_NUMBER;
        return;
    }
    // The column sorts as the kind most of its texts read as.
    int counts[4] = {0, 0, 0, 0};
    int texts = 0;
    quint64 hi, lo;
    int port;
    double number;
    qint64 ms;
    // From a sample of a large table, spread over all of it: a majority shows in a few thousand
    // rows, and reading every text twice made a sort of 1 000 000 rows a tenth slower.
    const int step = qMax(1, m_nRows / kKindSample);
    for (int r = 0; r < m_nRows; r += step) {
        const QString t = cellText(r, m_nSortColumn);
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

void CTableSortProxy::makeKeys(int first, int last)
{
    m_nPeakRows = qMax(m_nPeakRows, m_nRows);
    if (m_keys.size() < size_t(m_nRows))
        m_keys.resize(size_t(m_nRows));
    last = qMin(last, m_nRows - 1);
    // Texts that are not the row's text from before are looked up a batch at a time, every slot
    // asked for first: the look-ups then wait for their memory together, not one after another.
    // The keys of a refill of 1 000 000 rows in another order than the last (after a filter, or
    // a reload after one) took 200-230 ms one look-up after another, 70-135 ms so.
    struct Pending
    {
        int row;
        QString text;
    };
    static constexpr int kBatch = 16;
    Pending batch[kBatch];
    int pending = 0;
    // Whether every row has the key it had before the clear.
    bool same = size_t(last + 1) <= m_keysBefore.size();
    auto lookUp = [&] {
        for (int i = 0; i < pending; ++i) {
            Key& key = m_keys[size_t(batch[i].row)];
            const CTextRanks::Hash hash = textHash(key);
            quint32 id = m_texts.find(hash);
            if (id == CTextRanks::kNone)
                id = m_texts.add(hash, batch[i].text);
            key.a = id;
        }
        pending = 0;
    };
    for (int r = qMax(0, first); r <= last; ++r) {
        Key& key = m_keys[size_t(r)];
        key = Key();
        if (m_bNumberColumn) {
            const CSortValue v = CSortValue::ofNumber(m_numbers.value(r, m_nSortColumn));
            v.packed(&key.a, &key.b, &key.c);
            key.cls = CSortValue::RANK_VALUE;
            same = same && sameKey(key, m_keysBefore[size_t(r)]);
            continue;
        }
        QString text = cellText(r, m_nSortColumn);
        const CSortValue v = CSortValue::read(text, m_eKind);
        key.cls = quint8(v.rank());
        if (v.rank() == CSortValue::RANK_VALUE) {
            v.packed(&key.a, &key.b, &key.c);
            same = same && sameKey(key, m_keysBefore[size_t(r)]);
        } else if (v.rank() == CSortValue::RANK_EMPTY) {
            same = same && sameKey(key, m_keysBefore[size_t(r)]);
        } else {
            // A text key carries its text's hash, so that a refill compares it with the row's
            // key from before without reading the texts' table.
            const CTextRanks::Hash hash = CTextRanks::hashOf(text);
            key.b = hash.h;
            key.c = qint32(hash.check);
            if (size_t(r) < m_keysBefore.size()) {
                const Key& before = m_keysBefore[size_t(r)];
                if (before.cls == CSortValue::RANK_TEXT && before.b == key.b && before.c == key.c) {
                    key.a = before.a;
                    continue;
                }
            }
            same = false;
            m_texts.prefetch(hash);
            batch[pending++] = Pending{r, std::move(text)};
            if (pending == kBatch)
                lookUp();
        }
    }
    lookUp();
    m_bSameAsBefore = same;
}

bool CTableSortProxy::sameKey(const Key& x, const Key& y)
{
    return x.cls == y.cls && x.a == y.a && x.b == y.b && x.c == y.c;
}

CTextRanks::Hash CTableSortProxy::textHash(const Key& key)
{
    CTextRanks::Hash hash;
    hash.h = key.b;
    hash.check = quint32(key.c);
    return hash;
}

void CTableSortProxy::applyOrder()
{
    m_texts.rank();
    struct Entry
    {
        Key key;
        int row;
    };
    if (applyTextOrder())
        return;
    std::vector<Entry> entries(static_cast<size_t>(m_nRows));
    for (int r = 0; r < m_nRows; ++r) {
        Entry& e = entries[size_t(r)];
        e.key = m_keys[size_t(r)];
        if (e.key.cls == CSortValue::RANK_TEXT) {
            // Texts that collate equal keep the table's order: the hash takes no part.
            e.key.a = m_texts.rankOf(quint32(e.key.a));
            e.key.b = 0;
            e.key.c = 0;
        }
        e.row = r;
    }
    auto cmp = [](const Key& x, const Key& y) {
        if (x.cls != y.cls)
            return x.cls < y.cls ? -1 : 1;
        if (x.a != y.a)
            return x.a < y.a ? -1 : 1;
        if (x.b != y.b)
            return x.b < y.b ? -1 : 1;
        return x.c == y.c ? 0 : (x.c < y.c ? -1 : 1);
    };
    // Equal keys keep the table's order either way.
    if (m_eOrder == Qt::AscendingOrder)
        std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
            const int c = cmp(x.key, y.key);
            return c != 0 ? c < 0 : x.row < y.row;
        });
    else
        std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
            const int c = cmp(x.key, y.key);
            return c != 0 ? c > 0 : x.row < y.row;
        });
    m_order.resize(size_t(m_nRows));
    for (int i = 0; i < m_nRows; ++i)
        m_order[size_t(i)] = entries[size_t(i)].row;
    rebuildPositions();
}

bool CTableSortProxy::applyTextOrder()
{
    // Keys that are all empty or texts sort by class and rank alone, equal ones in the table's
    // order: the rows are counted out into one bucket per rank, in row order. The keys and order
    // of a sorted reload of 1 000 000 rows took 60-120 ms so, 115-190 ms with a sort of the same
    // keys packed into integers.
    if (m_nRows >= (1 << 30) || m_texts.size() >= (size_t(1) << 32))
        return false;
    const size_t ranks = m_texts.rankCount();
    const bool ascending = m_eOrder == Qt::AscendingOrder;
    std::vector<quint32> buckets(static_cast<size_t>(m_nRows));
    for (int r = 0; r < m_nRows; ++r) {
        const Key& k = m_keys[size_t(r)];
        quint32 b;
        if (k.cls == CSortValue::RANK_TEXT) {
            const quint32 rank = m_texts.rankOf(quint32(k.a));
            b = ascending ? 1 + rank : quint32(ranks) - 1 - rank;
        } else if (k.cls == CSortValue::RANK_EMPTY) {
            b = ascending ? 0 : quint32(ranks);
        } else {
            return false;
        }
        buckets[size_t(r)] = b;
    }
    m_order.resize(size_t(m_nRows));
    // A few rows among far more ranks (a filter's subset of a large table): a sort is cheaper
    // than walking every bucket.
    if (ranks > 4 * size_t(m_nRows) + 65536) {
        std::vector<quint64> packed(static_cast<size_t>(m_nRows));
        for (int r = 0; r < m_nRows; ++r)
            packed[size_t(r)] = (quint64(buckets[size_t(r)]) << 30) | quint64(r);
        std::sort(packed.begin(), packed.end());
        for (int i = 0; i < m_nRows; ++i)
            m_order[size_t(i)] = int(packed[size_t(i)] & ((quint64(1) << 30) - 1));
    } else {
        std::vector<int> starts(ranks + 2, 0);
        for (quint32 b : buckets)
            ++starts[b + 1];
        for (size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        for (int r = 0; r < m_nRows; ++r)
            m_order[size_t(starts[buckets[size_t(r)]]++)] = r;
    }
    rebuildPositions();
    return true;
}

void CTableSortProxy::rebuildPositions()
{
    m_pos.assign(m_order.size(), -1);
    for (size_t i = 0; i < m_order.size(); ++i)
        m_pos[size_t(m_order[i])] = int(i);
}

void CTableSortProxy::resort()
{
    emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QVector<QPair<int, int>> sources; // source row, column
    sources.reserve(from.size());
    for (const QModelIndex& i : from)
        sources.append({mapToSource(i).row(), i.column()});
    if (sorted()) {
        applyOrder();
    } else {
        m_order.clear();
        m_pos.clear();
    }
    QModelIndexList to;
    to.reserve(from.size());
    for (const auto& s : qAsConst(sources))
        to.append(s.first < 0 ? QModelIndex() : mapFromSource(sourceModel()->index(s.first, s.second)));
    changePersistentIndexList(from, to);
    emit layoutChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
}

void CTableSortProxy::sort(int column, Qt::SortOrder order)
{
    if (!sourceModel() || column >= sourceModel()->columnCount())
        column = -1;
    if (column < 0) {
        m_eOrder = order;
        if (!sorted())
            return;
        m_nSortColumn = -1;
        resort();
        dropKeys(); // kept only while sorted
        return;
    }
    if (column != m_nSortColumn) {
        dropKeys();
        m_nSortColumn = column;
    } else if (order == m_eOrder && m_bKeysValid) {
        return;
    }
    m_eOrder = order;
    // The order kept from before a clear is for the other direction now.
    m_orderBefore.clear();
    m_posBefore.clear();
    dropWhole();
    if (!m_bKeysValid) {
        chooseKind();
        m_texts.reserve(size_t(m_nRows));
        makeKeys(0, m_nRows - 1);
        m_bKeysValid = true;
    }
    resort();
}

void CTableSortProxy::onAboutToBeReset()
{
    if (m_bResetting)
        return;
    m_bResetting = true;
    beginResetModel();
}

void CTableSortProxy::onReset()
{
    m_nRows = sourceModel()->rowCount();
    if (sorted() && m_nSortColumn >= sourceModel()->columnCount())
        m_nSortColumn = -1;
    if (sorted()) {
        // The texts seen before are likely to come again (a reload): their ranks stay, unless
        // they have come to outnumber the rows.
        // A filter's subset keeps them too: the texts of the full set come back when it is cleared.
        if (m_texts.size() > 2 * size_t(qMax(m_nPeakRows, m_nRows)) + 4096) {
            dropKeys();
            m_nPeakRows = m_nRows;
        }
        if (m_nRows == 0 && !m_keys.empty()) {
            // A clear: the refill's rows likely bring the same texts, often in the same rows.
            m_keysBefore.swap(m_keys);
            m_orderBefore.swap(m_order);
            m_posBefore.swap(m_pos);
        }
        // A refill as large as the whole table kept across a filter's subset is checked
        // against the whole table.
        if (m_nRows > 0 && m_keysWhole.size() == size_t(m_nRows) && m_keysBefore.size() != size_t(m_nRows)) {
            m_keysBefore.swap(m_keysWhole);
            m_orderBefore.swap(m_orderWhole);
            m_posBefore.swap(m_posWhole);
            dropWhole();
        }
        m_keys.assign(size_t(m_nRows), Key());
        chooseKind();
        makeKeys(0, m_nRows - 1);
        m_bKeysValid = true;
        // Every row with the key it had before the clear: the order is the one from before (at
        // 1 000 000 rows the order took 11-20 ms).
        if (m_nRows > 0 && m_bSameAsBefore && size_t(m_nRows) == m_keysBefore.size() &&
            m_orderBefore.size() == size_t(m_nRows) && m_posBefore.size() == size_t(m_nRows)) {
            m_texts.rank();
            m_order.swap(m_orderBefore);
            m_pos.swap(m_posBefore);
        } else {
            applyOrder();
        }
        if (m_nRows > 0) {
            if (!m_bSameAsBefore && size_t(m_nRows) < m_keysBefore.size() && m_keysWhole.size() < m_keysBefore.size() &&
                m_orderBefore.size() == m_keysBefore.size() && m_posBefore.size() == m_keysBefore.size()) {
                // Fewer rows than before, not the same ones: the whole table is kept for the
                // refill that clears the filter (100 000 rows, 2 cores: its keys and order as a
                // reload's, not a look-up of every text and a sort).
                m_keysWhole.swap(m_keysBefore);
                m_orderWhole.swap(m_orderBefore);
                m_posWhole.swap(m_posBefore);
            } else if (size_t(m_nRows) >= m_keysWhole.size()) {
                dropWhole();
            }
            std::vector<Key>().swap(m_keysBefore);
            std::vector<int>().swap(m_orderBefore);
            std::vector<int>().swap(m_posBefore);
        }
    } else {
        dropKeys();
        m_order.clear();
        m_pos.clear();
    }
    m_bResetting = false;
    endResetModel();
}

void CTableSortProxy::onRowsAboutToBeInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    // While sorted the rows come in at the end of the view and are then put in their place.
    if (sorted())
        beginInsertRows(QModelIndex(), m_nRows, m_nRows + last - first);
    else
        beginInsertRows(QModelIndex(), first, last);
}

void CTableSortProxy::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    m_nRows += count;
    if (!sorted()) {
        endInsertRows();
        return;
    }
    for (int& row : m_order)
        if (row >= first)
            row += count;
    m_keys.insert(m_keys.begin() + qMin(size_t(first), m_keys.size()), size_t(count), Key());
    for (int r = first; r <= last; ++r)
        m_order.push_back(r);
    rebuildPositions();
    makeKeys(first, last);
    endInsertRows();
    resort();
}

void CTableSortProxy::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (!sorted()) {
        beginRemoveRows(QModelIndex(), first, last);
    } else if (first == last && size_t(first) < m_pos.size()) {
        beginRemoveRows(QModelIndex(), m_pos[size_t(first)], m_pos[size_t(first)]);
    } else {
        // Source rows apart from each other in the view: taken as a reset.
        m_bRemoveAsReset = true;
        beginResetModel();
    }
}

void CTableSortProxy::onRowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    m_nRows -= count;
    if (!sorted()) {
        endRemoveRows();
        return;
    }
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(), [&](int r) { return r >= first && r <= last; }),
                  m_order.end());
    for (int& row : m_order)
        if (row > last)
            row -= count;
    if (size_t(first) < m_keys.size())
        m_keys.erase(m_keys.begin() + first, m_keys.begin() + qMin(m_keys.size(), size_t(last) + 1));
    rebuildPositions();
    if (m_bRemoveAsReset) {
        m_bRemoveAsReset = false;
        endResetModel();
    } else {
        endRemoveRows();
    }
}

void CTableSortProxy::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    if (!sorted()) {
        emit dataChanged(index(topLeft.row(), topLeft.column()), index(bottomRight.row(), bottomRight.column()), roles);
        return;
    }
    // Rows apart from each other in the view: the whole width of rows is reported.
    if (topLeft.row() == bottomRight.row())
        emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
    else
        emit dataChanged(index(0, topLeft.column()), index(m_nRows - 1, bottomRight.column()), roles);
    const bool sortTexts = roles.isEmpty() || roles.contains(Qt::DisplayRole);
    if (sortTexts && m_nSortColumn >= topLeft.column() && m_nSortColumn <= bottomRight.column()) {
        makeKeys(topLeft.row(), bottomRight.row());
        resort();
    }
}

void CTableSortProxy::onHeaderDataChanged(Qt::Orientation orientation, int first, int last)
{
    if (orientation == Qt::Horizontal)
        emit headerDataChanged(orientation, first, last);
}

} // namespace UW
