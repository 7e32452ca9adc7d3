#pragma once

#include "PlatformExport.h"

#include <QObject>
#include <QPointer>
#include <QVector>

class QAbstractButton;
class QDialog;
class QWidget;

namespace UW {

// The keys of an entry dialog: it opens with the cursor in its first field that can be edited,
// Enter in its last field clicks the save button, and Esc closes it (the dialog's own rejection).
class ITSM_PLATFORM_EXPORT CDialogKeys : public QObject
{
    Q_OBJECT
public:
    // `fields` in the order a person fills them in; a child of the dialog.
    CDialogKeys(QDialog* dialog, const QVector<QWidget*>& fields, QAbstractButton* save);
    ~CDialogKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusFirstField();

    QDialog* m_pDialog;
    QVector<QPointer<QWidget>> m_vecFields;
    QPointer<QAbstractButton> m_pSave;
};

} // namespace UW
