#pragma once

#include "PlatformExport.h"

#include <atomic>

namespace utils {

// Whether the host has logging on; reached through CSingletonT<CLogCenter>::instance().
class ITSM_PLATFORM_EXPORT CLogCenter
{
public:
    bool logEnabled() const { return m_bEnabled.load(); }
    void setLogEnabled(bool enabled) { m_bEnabled.store(enabled); }

private:
    std::atomic<bool> m_bEnabled{false};
};

} // namespace utils
