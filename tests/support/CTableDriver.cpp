/*
 * Turns table positions into mouse clicks on the view's viewport, then delivers the delegate's
 * queued calls at once. Both methods flush the table and scroll to the cell before they take its
 * rectangle, so the click lands on the row as it is now shown.
 */
#include "CTableDriver.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CStandardTable.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QTableView>
#include <QtTest>

bool CTableDriver::clickRowButton(UW::CStandardTable* table, int row, int column, int buttonId)
{
    table->flush();
    auto* buttons = qobject_cast<UW::CBaseTableColumnMultiButtonsDelegate*>(table->columnDelegate(column));
    if (!buttons)
        return false;
    QTableView* view = table->view();
    const QModelIndex index = table->model()->index(table->viewRow(row), column); // where a sort shows it
    view->scrollTo(index);
    // The buttons are keyed by the unsorted row number, while the rectangle is that of the row as
    // shown.
    const QRect button = buttons->buttonRect(view->visualRect(index), QString::number(row), buttonId);
    if (button.isNull())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    // The click reaches the panel on the next event-loop turn; hand it over now, as a person's would be.
    QCoreApplication::sendPostedEvents(buttons, QEvent::MetaCall);
    return true;
}

void CTableDriver::clickCell(UW::CStandardTable* table, int row, int column)
{
    table->flush();
    QTableView* view = table->view();
    // Unlike in clickRowButton(), row is used as shown, without viewRow().
    const QModelIndex index = table->model()->index(row, column);
    view->scrollTo(index);
    // The click may destroy the delegate, and a null receiver would make sendPostedEvents() serve
    // every object.
    QPointer<QObject> delegate = table->columnDelegate(column);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    if (delegate)
        QCoreApplication::sendPostedEvents(delegate, QEvent::MetaCall);
}
