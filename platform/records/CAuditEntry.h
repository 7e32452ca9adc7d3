#pragma once

#include "records/IData.h"

namespace rkservice {

// One operation the store performed or refused, as its trail keeps it.
class ITSM_PLATFORM_EXPORT CAuditEntry : public IData
{
public:
    std::string getKey() const override { return std::to_string(m_nId); }
    IDataPtr clone() const override { return IDataPtr(new CAuditEntry(*this)); }

    long long m_nId = 0;          // grows with every entry
    std::string m_strTime;        // UTC, ISO 8601 with milliseconds
    std::string m_strUser;        // the signed-in user, empty when none
    std::string m_strClient;      // the admin client's machine
    int m_nDataType = 0;
    int m_nOperation = 0;
    std::string m_strDataTypeName;  // "网络连接白名单"
    std::string m_strOperationName; // "删除网络连接白名单"
    std::string m_strEntryName;
    std::string m_strBefore; // the stored fields before, a JSON object ("{}" for none)
    std::string m_strAfter;  // the fields asked for or written
    bool m_bRefused = false;
    std::string m_strRefusal;
};

} // namespace rkservice
