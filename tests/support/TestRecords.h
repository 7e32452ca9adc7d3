/*
 * Builds service records from a few values and leaves the other fields as the constructors set
 * them. Each call makes a new object, so changing one record does not touch another. user() and
 * account() return the base pointer that CFakeStore takes as an answer, while network() and
 * module() return the concrete type, so a caller can go on to set its fields.
 */
#pragma once

#include "records/CFrameWorkWhite.h"
#include "records/CItsmAccountInfo.h"
#include "records/CItsmUserInfo.h"
#include "records/CNetworkConnectWhite.h"

#include <map>

// Record builders for tests.
namespace testrec {

// The name is used as both user name and real name, so a check on one cannot tell whether the code
// under test read the other.
inline rkservice::IDataPtr user(int id, const std::string& name, int type = 90, int status = 1)
{
    boost::shared_ptr<rkservice::CItsmUserInfo> u(new rkservice::CItsmUserInfo());
    u->m_nUserId = id;
    u->m_strUserName = name;
    u->m_strRealName = name;
    u->m_nUserType = type;
    u->m_nUserStatus = status;
    return u;
}

// Port and user ids are text here, unlike the int id that user() takes.
inline boost::shared_ptr<rkservice::CNetworkConnectWhite> network(const std::string& name, const std::string& address,
                                                                   const std::string& port,
                                                                   const std::vector<std::string>& userIds = {},
                                                                   const std::string& remark = std::string())
{
    boost::shared_ptr<rkservice::CNetworkConnectWhite> r(new rkservice::CNetworkConnectWhite());
    r->m_strName = name;
    r->m_strAddress = address;
    r->m_strPort = port;
    r->m_vecUserIds = userIds;
    r->m_strRemark = remark;
    return r;
}

inline boost::shared_ptr<rkservice::CFrameWorkWhite> module(const std::string& name, const std::string& md5,
                                                             const std::vector<std::string>& userIds = {},
                                                             const std::string& remark = std::string(),
                                                             const std::map<std::string, std::string>& runInfo = {},
                                                             const std::vector<std::string>& blackList = {})
{
    boost::shared_ptr<rkservice::CFrameWorkWhite> r(new rkservice::CFrameWorkWhite());
    r->m_strName = name;
    r->m_strMd5 = md5;
    r->m_vecUserIds = userIds;
    r->m_strRemark = remark;
    r->m_mapRunInfo = runInfo;
    r->m_vecBlackList = blackList;
    return r;
}

// Makes two records: the values go into an inner CAccountInfo, and the CItsmAccountInfo returned
// points to it.
inline rkservice::IDataPtr account(int brokerType, const std::string& brokerName, const std::string& name,
                                   const std::string& id)
{
    boost::shared_ptr<rkservice::CAccountInfo> a(new rkservice::CAccountInfo());
    a->m_nBrokerType = brokerType;
    a->m_strBrokerName = brokerName;
    a->m_strAccountName = name;
    a->m_strAccountId = id;
    boost::shared_ptr<rkservice::CItsmAccountInfo> r(new rkservice::CItsmAccountInfo());
    r->m_accountInfo = a;
    return r;
}

} // namespace testrec
