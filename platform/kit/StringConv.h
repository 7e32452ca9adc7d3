#pragma once

#include "PlatformExport.h"

#include <QString>
#include <string>

namespace UW {

// Service text (UTF-8) to QString.
ITSM_PLATFORM_EXPORT QString sToQs(const std::string& text);

} // namespace UW
