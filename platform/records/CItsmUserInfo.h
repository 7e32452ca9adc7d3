#pragma once

#include "records/IData.h"

namespace rkservice {

// A user known to the service (terminal users and administrators).
class ITSM_PLATFORM_EXPORT CItsmUserInfo : public IData
{
public:
    std::string getKey() const override { return std::to_string(m_nUserId); }
    IDataPtr clone() const override { return IDataPtr(new CItsmUserInfo(*this)); }

    int m_nUserId = 0;
    std::string m_strUserName;
    std::string m_strRealName;
    int m_nUserType = 0;   // 90, 91, 92
    int m_nUserStatus = 0; // 1: active
};

} // namespace rkservice
