#pragma once

#include "kit/CSmallNormalButton.h"

namespace UW {

// The dialogs' confirm and cancel buttons: a small normal button in the larger dialog font.
class ITSM_PLATFORM_EXPORT CMediumNormalButton : public CSmallNormalButton
{
    Q_OBJECT
public:
    CMediumNormalButton(int id, bool flag, int buttonType = 0, QWidget* parent = nullptr);
    ~CMediumNormalButton() override;
};

} // namespace UW
