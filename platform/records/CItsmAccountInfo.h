#pragma once

#include "records/CAccountInfo.h"

namespace rkservice {

class ITSM_PLATFORM_EXPORT CItsmAccountInfo : public IData
{
public:
    std::string getKey() const override { return m_accountInfo ? m_accountInfo->getKey() : std::string(); }

    boost::shared_ptr<CAccountInfo> m_accountInfo;
};

} // namespace rkservice
