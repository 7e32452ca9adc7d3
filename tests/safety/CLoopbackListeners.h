#pragma once

#include <cstdint>
#include <vector>

// Loopback listeners on ports the system picks. Connections to them complete into the backlog
// and are never accepted, so the test process holds no end of them.
class CLoopbackListeners
{
public:
    CLoopbackListeners() = default;
    ~CLoopbackListeners();
    CLoopbackListeners(const CLoopbackListeners&) = delete;
    CLoopbackListeners& operator=(const CLoopbackListeners&) = delete;

    // The new listener's port on 127.0.0.1 (or ::1); 0 when that loopback is missing here.
    uint16_t add(bool v6);

private:
    std::vector<int> m_vecFds;
};
