/*
 * Sets up a date editor with a calendar popup, a fixed display format and a lower limit of
 * 1990-01-01, and passes date changes on to QDateEdit.
 */
#include "kit/CSoftCalendarLineEdit.h"

#include <QCalendarWidget>

namespace UW {

CSoftCalendarLineEdit::CSoftCalendarLineEdit(int id, QWidget* parent) : CEventWidgetT<QDateEdit>(parent), m_nId(id)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(QDate(1990, 1, 1));
}

CSoftCalendarLineEdit::~CSoftCalendarLineEdit() = default;

void CSoftCalendarLineEdit::setMaximumDate(const QDate& date, bool flag)
{
    Q_UNUSED(flag)
    if (!date.isValid())
        return;
    QDateEdit::setMaximumDate(date); // clamps the current date; the popup's calendar follows
}

void CSoftCalendarLineEdit::setDate(const QDate& value)
{
    // The qualified name is needed: a plain setDate(value) would call this method again without
    // end.
    QDateEdit::setDate(value);
}

QDateTime CSoftCalendarLineEdit::getDateTime() const
{
    return QDateTime(date(), QTime(0, 0));
}

} // namespace UW
