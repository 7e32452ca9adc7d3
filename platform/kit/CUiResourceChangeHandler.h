#pragma once

#include "PlatformExport.h"

namespace UW {

// Told when the theme's resources change; kit widgets repaint.
class ITSM_PLATFORM_EXPORT CUiResourceChangeHandler
{
public:
    virtual ~CUiResourceChangeHandler();
    virtual void onUiResourceChanged() {}
};

} // namespace UW
