/*
 * Watches a dialog and its last field through one event filter. The dialog's show queues
 * focusFirstField, and a plain Enter in the last field queues a click on the save button. Fields
 * and button are held in guarded pointers, which turn null when a widget is deleted before the
 * dialog.
 */
#include "kit/CDialogKeys.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>

namespace UW {

CDialogKeys::CDialogKeys(QDialog* dialog, const QVector<QWidget*>& fields, QAbstractButton* save)
    : QObject(dialog), m_pDialog(dialog), m_pSave(save)
{
    setObjectName(QStringLiteral("dialogKeys"));
    for (QWidget* f : fields)
        m_vecFields.append(f);
    dialog->installEventFilter(this);
    if (!fields.isEmpty() && fields.last())
        fields.last()->installEventFilter(this);
}

CDialogKeys::~CDialogKeys() = default;

void CDialogKeys::focusFirstField()
{
    // Deleted, disabled and hidden fields are passed over; if none is left, the focus stays where
    // the dialog put it.
    for (const QPointer<QWidget>& f : qAsConst(m_vecFields)) {
        if (f && f->isEnabled() && f->isVisibleTo(m_pDialog)) {
            f->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool CDialogKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pDialog && event->type() == QEvent::Show) {
        // After the show: the dialog's own focus handling comes first.
        QMetaObject::invokeMethod(this, &CDialogKeys::focusFirstField, Qt::QueuedConnection);
    } else if (event->type() == QEvent::KeyPress && !m_vecFields.isEmpty() && watched == m_vecFields.last()) {
        QKeyEvent* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad carries KeypadModifier, so that one is ignored, while Ctrl+Enter or
        // Shift+Enter passes on.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_pSave && m_pSave->isEnabled()) {
            // After the key event: a save may close the dialog.
            QMetaObject::invokeMethod(m_pSave.data(), &QAbstractButton::click, Qt::QueuedConnection);
            // Consumed, so the same key press does not also trigger the dialog's default button.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace UW
