#pragma once

#include "PlatformExport.h"
#include "kit/CDeferredCall.h"

#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

namespace UW {

class CStandardTable;
class CTextWidthCache;

// Delegate of one table column; items are addressed by row key (the row index in decimal).
// Events are delivered to the target (normally the table), which passes on what it does not handle.
class ITSM_PLATFORM_EXPORT CBaseTableColumnWidgetDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    CBaseTableColumnWidgetDelegate(int column, QWidget* target);
    ~CBaseTableColumnWidgetDelegate() override;

    // A model whose rows are known by keys of their own gives each row's key for this role.
    static const int RowKeyRole = Qt::UserRole + 0x4b;

    int column() const { return m_nColumn; }
    QWidget* target() const { return m_pTarget; }

    // Drops every row's items (the table calls this when it is cleared).
    virtual void clearItems() = 0;
    // Drops the items of row `row`; the items of every later row move to the key one lower
    // (the table calls this when it removes a row, see CStandardTable::removeRow).
    virtual void removeRowItems(int row) = 0;
    // Widest content over all rows, in pixels, kept as items change (no full walk).
    virtual int contentWidth() const = 0;
    // Emits a change notice still due on a later turn now: a table's flush takes it along
    // instead of repainting once more a turn later.
    void emitPendingChange()
    {
        if (!m_changeCall.isPending())
            return;
        m_changeCall.cancel();
        emit sigItemChanged();
    }

signals:
    // A row's look changed; the table repaints (coalesced).
    void sigItemChanged();

protected:
    // Delivers a kit event to the target.
    bool deliver(int event, int id, int sub, const QString& text) const;
    // A click is handed on once the view's mouse handling has returned: the receiver may run a box
    // during which the table, and the view under the click, is destroyed.
    void deliverLater(int event, int id, int sub, const QString& text);
    // Announces a change: sigItemChanged is emitted once per turn of the event loop however
    // many items change in that turn.
    void itemChanged();
    // Width of a one-line text in the target's font, from a per-character cache.
    int textWidth(const QString& text) const;
    // The table's row of an index of the view: a sorting view shows the table's rows through a
    // proxy, and items stay keyed by the table's row.
    static int sourceRow(const QModelIndex& index);
    // Row key of an index: what the model gives for RowKeyRole (rows known by keys of their
    // own), else the table's row in decimal.
    static QString rowKey(const QModelIndex& index)
    {
        const QVariant key = index.data(RowKeyRole);
        return key.isValid() ? key.toString() : QString::number(sourceRow(index));
    }

private:
    int m_nColumn;
    QPointer<QWidget> m_pTarget;
    CDeferredCall m_changeCall{this, [this] { emit sigItemChanged(); }};
    mutable std::unique_ptr<CTextWidthCache> m_pWidths;
};

} // namespace UW
