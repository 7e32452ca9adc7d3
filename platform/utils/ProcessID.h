#pragma once

#include "PlatformExport.h"

#include <string>

namespace utils {

// Id of the running process with that executable name (with several, the one started first);
// -1 when there is none.
ITSM_PLATFORM_EXPORT long getProcessID(const std::string& name);

} // namespace utils
