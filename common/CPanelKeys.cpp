#include "common/CPanelKeys.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CLineEdit.h"
#include "kit/CStandardTable.h"
#include "kit/KitEvents.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QShortcut>
#include <QTableView>

namespace KDS {

CPanelKeys::CPanelKeys(QWidget* panel, UW::CLineEdit* filter, QAbstractButton* refresh, UW::CStandardTable* table,
                       int buttonsColumn, int deleteButtonId)
    : QObject(panel), m_pPanel(panel), m_pFilter(filter), m_pRefresh(refresh), m_pTable(table),
      m_nButtonsColumn(buttonsColumn), m_nDeleteButton(deleteButtonId)
{
    setObjectName(QStringLiteral("panelKeys"));
    QShortcut* f5 = new QShortcut(QKeySequence(Qt::Key_F5), panel, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this]() {
        if (m_pRefresh && m_pRefresh->isEnabled())
            m_pRefresh->click();
    });
    QShortcut* find = new QShortcut(QKeySequence::Find, panel, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this]() {
        m_pFilter->setFocus(Qt::ShortcutFocusReason);
        m_pFilter->selectAll();
    });

    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(kFilterPauseMs);
    connect(&m_filterTimer, &QTimer::timeout, this, &CPanelKeys::applyFilter);
    // Typed text only: a text set by the program is not a filter the user asked for.
    connect(m_pFilter, &QLineEdit::textEdited, &m_filterTimer, QOverload<>::of(&QTimer::start));
    // Enter has applied it already.
    connect(m_pFilter, &QLineEdit::returnPressed, &m_filterTimer, &QTimer::stop);

    m_pTable->view()->installEventFilter(this);
}

CPanelKeys::~CPanelKeys() = default;

void CPanelKeys::applyFilter()
{
    // As Enter in the box: the panel filters the way it does for Enter.
    UW::deliverEvent(m_pFilter, UW::EVT_LINEEDIT_ENTER, m_pFilter->id(), 0, QString(), nullptr);
}

bool CPanelKeys::deleteCurrentRow()
{
    const QModelIndex current = m_pTable->view()->currentIndex();
    const QModelIndexList selected = m_pTable->view()->selectionModel()->selectedRows();
    const int viewRow = !selected.isEmpty() ? selected.first().row() : current.row();
    if (viewRow < 0)
        return false;
    auto* buttons = qobject_cast<UW::CBaseTableColumnMultiButtonsDelegate*>(m_pTable->columnDelegate(m_nButtonsColumn));
    if (!buttons || m_pTable->isColumnRemoved(m_nButtonsColumn))
        return false;
    const QString key = QString::number(m_pTable->tableRow(viewRow));
    if (!buttons->isItemVisible(key) || buttons->getText(key, m_nDeleteButton).isEmpty())
        return false;
    // What a click on the row's button delivers, from where the button delivers it; after the key
    // event is done, since the question it asks runs an event loop of its own.
    UW::CStandardTable* table = m_pTable;
    const int column = m_nButtonsColumn;
    const int button = m_nDeleteButton;
    QMetaObject::invokeMethod(
        table,
        [table, column, button, key]() {
            static_cast<UW::CEventDeliverer*>(table)->handleEvent(UW::EVT_TABLE_BUTTON_CLICKED, column, button, key, nullptr);
        },
        Qt::QueuedConnection);
    return true;
}

bool CPanelKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pTable->view() && event->type() == QEvent::KeyPress) {
        QKeyEvent* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && deleteCurrentRow())
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace KDS
