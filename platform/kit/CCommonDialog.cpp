/*
 * Construction and destruction only; the dialog's behaviour comes from its base.
 */
#include "kit/CCommonDialog.h"

namespace UW {

CCommonDialog::CCommonDialog(QWidget* parent) : CCustomDialog(parent) {}

CCommonDialog::~CCommonDialog() = default;

} // namespace UW
