#pragma once

#include "records/IData.h"

namespace rkservice {

// One named endpoint that trading terminals may connect to.
class ITSM_PLATFORM_EXPORT CNetworkConnectWhite : public IData
{
public:
    std::string getKey() const override { return m_strName; }
    IDataPtr clone() const override { return IDataPtr(new CNetworkConnectWhite(*this)); }

    std::string m_strName;
    std::string m_strAddress;
    std::string m_strPort;
    std::vector<std::string> m_vecUserIds; // empty: all users
    std::string m_strRemark;
    // The service's revision of the entry when it was read; a save of an older one is refused.
    int m_nRevision = 0;
};

} // namespace rkservice
