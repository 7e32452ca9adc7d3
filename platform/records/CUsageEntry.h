#pragma once

#include "records/IData.h"

namespace rkservice {

// How much one whitelist entry is used: a network entry as the safety checks of one admin client
// saw it, or a module as the terminals report its runs. Times are local, "yyyy-MM-dd hh:mm:ss";
// empty when never used.
class ITSM_PLATFORM_EXPORT CUsageEntry : public IData
{
public:
    enum EKind { Network = 0, Module = 1 };

    std::string getKey() const override { return std::to_string(m_nKind) + ":" + m_strName + ":" + m_strClient; }
    IDataPtr clone() const override { return IDataPtr(new CUsageEntry(*this)); }

    int m_nKind = Network;
    std::string m_strName;
    std::string m_strTarget;   // "address:port", or the module's MD5
    std::string m_strClient;   // network: the admin client whose checks saw it; empty when never seen
    std::string m_strLastUsed; // network: last seen by a check; module: last run started or ended
    long long m_nCount = 0;    // network: check intervals in which it was seen
    std::string m_strUser;     // module: who ran it last
    std::string m_strAddress;  // module: from where
    bool m_bRunning = false;   // module: runs now
};

} // namespace rkservice
