/*
 * Holds who is signed in as a plain record, keyed by user name; the numeric id plays no part in
 * the key.
 */
#pragma once

#include "records/IData.h"

namespace rkservice {

// The signed-in administrator.
class ITSM_PLATFORM_EXPORT CUserInfo : public IData
{
public:
    std::string getKey() const override { return m_strUserName; }
    IDataPtr clone() const override { return IDataPtr(new CUserInfo(*this)); }

    int m_nUserId = 0;
    std::string m_strUserName;
    std::string m_strRealName;
};

} // namespace rkservice
