#pragma once

#include "records/IData.h"

#include <boost/make_shared.hpp>
#include <map>
#include <typeinfo>

namespace rkservice {

// One function-extension module that users may run beside the trading client.
class ITSM_PLATFORM_EXPORT CFrameWorkWhite : public IData
{
public:
    std::string getKey() const override { return m_strName; }
    // One allocation for the record and its count: a store hands out 100 000 copies a reload.
    IDataPtr clone() const override { return boost::make_shared<CFrameWorkWhite>(*this); }
    bool copyInto(IData& other) const override
    {
        if (typeid(other) != typeid(CFrameWorkWhite))
            return false;
        static_cast<CFrameWorkWhite&>(other) = *this;
        return true;
    }

    std::string m_strName;
    std::string m_strMd5;
    std::vector<std::string> m_vecUserIds; // empty: all users
    std::string m_strRemark;
    // "user:ip:more..." -> run start time; written by the service only
    std::map<std::string, std::string> m_mapRunInfo;
    std::vector<std::string> m_vecBlackList; // user names barred from the module
    // The service's revision of the entry when it was read; a save of an older one is refused.
    int m_nRevision = 0;
};

} // namespace rkservice
