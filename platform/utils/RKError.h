#pragma once

#include "PlatformExport.h"

#include <string>

namespace utils {

// Outcome of a service call: failures are values, not exceptions.
class ITSM_PLATFORM_EXPORT RKError
{
public:
    RKError() = default;
    RKError(bool success, std::string msg) : m_bSuccess(success), m_strMsg(std::move(msg)) {}

    static RKError ok() { return RKError(); }
    static RKError fail(std::string msg) { return RKError(false, std::move(msg)); }

    bool isSuccess() const { return m_bSuccess; }
    const std::string& errorMsg() const { return m_strMsg; }

private:
    bool m_bSuccess = true;
    std::string m_strMsg;
};

} // namespace utils
