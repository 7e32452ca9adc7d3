#pragma once

#include "PlatformExport.h"

#include <QIntValidator>

namespace UW {

// Accepts decimal integers from bottom to top; refuses signs and anything out of range.
class ITSM_PLATFORM_EXPORT CIntValidator : public QIntValidator
{
    Q_OBJECT
public:
    CIntValidator(int bottom, int top, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
};

} // namespace UW
