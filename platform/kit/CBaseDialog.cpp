#include "kit/CBaseDialog.h"

namespace UW {

CBaseDialog::CBaseDialog(QWidget* parent) : CEventWidgetT<QDialog>(parent) {}

CBaseDialog::~CBaseDialog() = default;

bool CBaseDialog::handleEvent(int event, int id, int sub, QString text, void* data)
{
    Q_UNUSED(sub)
    Q_UNUSED(text)
    Q_UNUSED(data)
    // A dialog is a top level: what it does not handle goes no further.
    if (event == EVT_BUTTON_CLICKED && (id == 102 || id == 103)) {
        reject();
        return true;
    }
    return false;
}

} // namespace UW
