#pragma once

#include "PlatformExport.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <string>

namespace luawrapper {

// The host's module configuration: which module paths are enabled.
// A path is a list of keys, e.g. {"mdl_auth", "mdl_auth_strengthen_trade_safty_check"}.
class ITSM_PLATFORM_EXPORT LuaModuleCtrl
{
public:
    LuaModuleCtrl();

    // Asked for every table row: the last answer of each thread is kept, so asking again for the
    // same path costs no lock, no look-up and no allocation while the configuration stays.
    bool checkModule(const std::list<std::string>& path) const;

    // Replaces the configuration; paths are keys joined by '/'.
    void setEnabledModules(const std::set<std::string>& paths);
    std::set<std::string> enabledModules() const;

    // Loads {"enabled": ["mdl_auth/mdl_auth_strengthen_trade_safty_check", ...]}.
    // Returns false and sets errorText when the file cannot be read or parsed.
    bool loadFile(const QString& path, QString* errorText);

    static std::set<std::string> defaultModules();

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_setEnabled;
    // Changes with every setEnabledModules; unique across all instances.
    std::atomic<std::uint64_t> m_nGeneration;
};

} // namespace luawrapper
