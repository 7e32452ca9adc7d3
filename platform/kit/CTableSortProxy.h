#pragma once

#include "kit/CSortValue.h"
#include "kit/CTextRanks.h"

#include <QAbstractProxyModel>

#include <functional>
#include <vector>

namespace UW {

// The order a kit table shows its rows in; the table's own rows, row keys and texts stay as they
// are. Sorts by the kind its column reads as (CSortValue), texts by Chinese collation.
//
// While a column is sorted, a row's key is made when the row arrives or changes, and only then:
// a reload, a later row or a replaced text costs its own keys and one sort of compact keys.
// Texts get a collation rank once per distinct text, kept across reloads: a reload of the same
// texts makes no collation key at all.
class ITSM_PLATFORM_EXPORT CTableSortProxy : public QAbstractProxyModel
{
    Q_OBJECT
public:
    // The text a cell sorts by, by the source's row and column (delegate columns paint texts
    // the model does not hold).
    using TextSource = std::function<QString(int sourceRow, int column)>;
    // For columns of numbers a model holds as numbers: whether `column` is one, and a row's value.
    struct NumberSource
    {
        std::function<bool(int column)> isNumber;
        std::function<double(int sourceRow, int column)> value;
    };

    explicit CTableSortProxy(QObject* parent = nullptr);
    ~CTableSortProxy() override;

    void setTextSource(TextSource source) { m_textSource = std::move(source); }
    void setNumberSource(NumberSource source) { m_numbers = std::move(source); }
    void setSourceModel(QAbstractItemModel* model) override;
    // Texts of the sort column changed outside the model: new keys, new order.
    void refreshKeys();
    // The kind the sort column reads as (KIND_TEXT while none is sorted).
    CSortValue::Kind sortKind() const;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_nSortColumn; }
    Qt::SortOrder sortOrder() const { return m_eOrder; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

private:
    // Compares as (cls, a, b, c); for texts `a` holds the text's id until the sort swaps in its
    // rank, `b` and `c` its hash (CTextRanks::Hash), which takes no part in the order.
    struct Key
    {
        quint64 a = 0;
        quint64 b = 0;
        qint32 c = 0;
        quint8 cls = CSortValue::RANK_EMPTY;
    };

    QString cellText(int row, int column) const;
    bool sorted() const { return m_nSortColumn >= 0; }
    void dropKeys();
    void dropWhole();
    void chooseKind();
    void makeKeys(int first, int last);
    static CTextRanks::Hash textHash(const Key& key);
    static bool sameKey(const Key& x, const Key& y);
    void applyOrder(); // sorts m_order by the keys, no signals
    bool applyTextOrder();
    void resort();     // applyOrder() as a layout change
    void rebuildPositions();

    void onAboutToBeReset();
    void onReset();
    void onRowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void onHeaderDataChanged(Qt::Orientation orientation, int first, int last);

    TextSource m_textSource;
    NumberSource m_numbers;
    int m_nSortColumn = -1;
    Qt::SortOrder m_eOrder = Qt::AscendingOrder;
    CSortValue::Kind m_eKind = CSortValue::KIND_TEXT;
    bool m_bNumberColumn = false; // the sort column's values come from m_numbers
    bool m_bKeysValid = false;    // m_keys holds a key for every source row of m_nSortColumn
    std::vector<Key> m_keys;      // by source row
    std::vector<Key> m_keysBefore; // the keys before a clear: a refill's texts are likely the same
    std::vector<int> m_orderBefore; // m_order and m_pos before a clear
    std::vector<int> m_posBefore;
    bool m_bSameAsBefore = false;   // the last makeKeys() gave every row its key from before
    // The whole table's keys, order and positions while a refill shows fewer rows (a filter's
    // subset): clearing the filter refills the whole table, likely as it was.
    std::vector<Key> m_keysWhole;
    std::vector<int> m_orderWhole;
    std::vector<int> m_posWhole;
    std::vector<int> m_order;     // view row -> source row, while sorted
    std::vector<int> m_pos;       // source row -> view row, while sorted
    bool m_bResetting = false;
    bool m_bRemoveAsReset = false;
    int m_nRows = 0; // source rows as last seen
    int m_nPeakRows = 0; // the most rows seen while the texts' ranks were kept
    static constexpr int kKindSample = 4096;

    CTextRanks m_texts; // of the sort column
};

} // namespace UW
