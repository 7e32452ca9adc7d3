#pragma once

#include "kds_panels_export.h"

#include <string>
#include <unordered_map>

namespace KDS {

// The check states of one client's modules, copied once for a table fill: taking the safety
// check's two reader-writer locks for every row cost about 12 ms of a 100 000-row load (2 cores).
// Nothing a fill shows can go stale meanwhile: only the module under check gains findings, and it
// shows as running; a check starts, stops and gets its first result on the GUI thread.
class KDS_PANELS_EXPORT CCheckStates
{
public:
    enum State { NONE, RUNNING, PASSED, FAILED };

    void setRunning(const std::string& module) { m_strRunning = module; m_bRunning = true; }
    void setResult(const std::string& module, bool passed) { m_mapResults[module] = passed; }

    State of(const std::string& module) const
    {
        if (m_bRunning && module == m_strRunning)
            return RUNNING;
        if (m_mapResults.empty())
            return NONE;
        const auto it = m_mapResults.find(module);
        return it == m_mapResults.end() ? NONE : it->second ? PASSED : FAILED;
    }

private:
    std::string m_strRunning;
    bool m_bRunning = false;
    std::unordered_map<std::string, bool> m_mapResults; // module, passed
};

} // namespace KDS
