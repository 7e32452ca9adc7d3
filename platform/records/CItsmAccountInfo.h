/*
 * Wraps an optional account as a record of its own, which takes the account's key, or an empty one
 * without an account.
 */
#pragma once

#include "records/CAccountInfo.h"

namespace rkservice {

class ITSM_PLATFORM_EXPORT CItsmAccountInfo : public IData
{
public:
    std::string getKey() const override { return m_accountInfo ? m_accountInfo->getKey() : std::string(); }
    IDataPtr clone() const override
    {
        // A plain copy would share the account through the pointer, and edits to the clone would
        // reach the original.
        boost::shared_ptr<CItsmAccountInfo> copy(new CItsmAccountInfo());
        if (m_accountInfo)
            copy->m_accountInfo.reset(new CAccountInfo(*m_accountInfo));
        return copy;
    }

    boost::shared_ptr<CAccountInfo> m_accountInfo;
};

} // namespace rkservice
