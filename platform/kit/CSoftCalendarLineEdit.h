#pragma once

#include "kit/CEventWidgetT.h"

#include <QDateEdit>

namespace UW {

// A date field ("yyyy-MM-dd") with a calendar popup. A date beyond the maximum is clamped to it.
class ITSM_PLATFORM_EXPORT CSoftCalendarLineEdit : public CEventWidgetT<QDateEdit>
{
    Q_OBJECT
public:
    CSoftCalendarLineEdit(int id, QWidget* parent = nullptr);
    ~CSoftCalendarLineEdit() override;

    int id() const { return m_nId; }

    // The latest date that can be chosen, in the field and in the calendar; a later current
    // date is clamped. The flag is the kit's (unused here).
    void setMaximumDate(const QDate& date, bool flag);
    QDate maximumDate() const { return QDateEdit::maximumDate(); }
    void setDate(const QDate& date);
    QDate getDate() const { return date(); }
    // The date at midnight.
    QDateTime getDateTime() const;

private:
    int m_nId;
};

} // namespace UW
