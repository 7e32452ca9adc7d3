#pragma once

#include "kit/CSortValue.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QSortFilterProxyModel>

#include <functional>
#include <optional>
#include <vector>

namespace UW {

// The order a kit table shows its rows in; the table's own rows, row keys and texts stay as they
// are. Sorts by the kind its column reads as (CSortValue), texts by Chinese collation, from keys
// made once per row: a sort of 100 000 rows compares keys, not texts. The sort stays across
// reloads: rows that come later are put in their place.
class ITSM_PLATFORM_EXPORT CTableSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    // The text a cell sorts by, by the source's row and column (delegate columns paint texts
    // the model does not hold).
    using TextSource = std::function<QString(int sourceRow, int column)>;

    explicit CTableSortProxy(QObject* parent = nullptr);
    ~CTableSortProxy() override;

    void setTextSource(TextSource source) { m_textSource = std::move(source); }
    void setSourceModel(QAbstractItemModel* model) override;
    // Texts of the sort column changed outside the model: new keys, new order.
    void refreshKeys();
    // The kind the sort column reads as (KIND_TEXT while none is sorted).
    CSortValue::Kind sortKind() const;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    struct Key
    {
        CSortValue value;
        std::optional<QCollatorSortKey> collation; // for RANK_TEXT values
        bool valid = false;
    };

    QString cellText(int row, int column) const;
    void ensureKeys() const;
    void makeKey(int row) const;
    void dropKeys();
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    TextSource m_textSource;
    QCollator m_collator;
    mutable std::vector<Key> m_keys; // by source row, for m_nKeyColumn
    mutable int m_nKeyColumn = -1;
    mutable CSortValue::Kind m_eKind = CSortValue::KIND_TEXT;
    mutable bool m_bAnyInvalid = false;
};

} // namespace UW
