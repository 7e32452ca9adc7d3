#pragma once

#include "records/IData.h"

namespace rkservice {

// A trading account at a broker.
class ITSM_PLATFORM_EXPORT CAccountInfo : public IData
{
public:
    // Broker type and account id together name one account.
    std::string getKey() const override { return std::to_string(m_nBrokerType) + "_" + m_strAccountId; }
    IDataPtr clone() const override { return IDataPtr(new CAccountInfo(*this)); }

    int m_nBrokerType = 0;
    std::string m_strBrokerName;
    std::string m_strAccountName;
    std::string m_strAccountId;
};

} // namespace rkservice
