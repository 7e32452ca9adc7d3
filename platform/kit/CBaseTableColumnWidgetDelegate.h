#pragma once

#include "PlatformExport.h"

#include <QPointer>
#include <QStyledItemDelegate>

namespace UW {

class CStandardTable;

// Delegate of one table column; items are addressed by row key (the row index in decimal).
// Events are delivered to the target (normally the table), which passes on what it does not handle.
class ITSM_PLATFORM_EXPORT CBaseTableColumnWidgetDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    CBaseTableColumnWidgetDelegate(int column, QWidget* target);
    ~CBaseTableColumnWidgetDelegate() override;

    int column() const { return m_nColumn; }
    QWidget* target() const { return m_pTarget; }

    // Drops every row's items (the table calls this when it is cleared).
    virtual void clearItems() = 0;
    // Widest content over all rows, in pixels, kept as items change (no full walk).
    virtual int contentWidth() const = 0;

signals:
    // A row's look changed; the table repaints (coalesced).
    void sigItemChanged();

protected:
    // Delivers a kit event to the target.
    bool deliver(int event, int id, int sub, const QString& text) const;

private:
    int m_nColumn;
    QPointer<QWidget> m_pTarget;
};

} // namespace UW
