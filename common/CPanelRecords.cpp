/*
 * Picks the usable records out of service results by their dynamic type. Null entries and records
 * of another type fail the cast and are passed over, so a mixed list is fine. The output shares
 * ownership of the records with the input; nothing is copied.
 */
#include "common/CPanelRecords.h"

#include "records/CItsmAccountInfo.h"
#include "records/CUserInfo.h"
#include "service/CUserManager.h"
#include "utils/CSingletonT.h"

namespace KDS {

void CPanelRecords::appendSelectableUsers(const std::vector<rkservice::IDataPtr>& records,
                                          std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users)
{
    // Nobody may be signed in yet; then no one is left out as "himself".
    const boost::shared_ptr<rkservice::CUserInfo> self =
        utils::CSingletonT<CUserManager>::instance()->getUserInfoPtr();
    for (const rkservice::IDataPtr& data : records) {
        boost::shared_ptr<rkservice::CItsmUserInfo> user = boost::dynamic_pointer_cast<rkservice::CItsmUserInfo>(data);
        if (!user)
            continue;
        if (user->m_nUserType != 90 && user->m_nUserType != 92)
            continue;
        if (user->m_nUserStatus != 1)
            continue;
        // The name decides who is the signed-in user, not the pointer: the query returns a record
        // object of its own for him.
        if (self && user->m_strUserName == self->m_strUserName)
            continue;
        // Appended without clearing or a check for duplicates: what the caller already has in the
        // list stays.
        users.push_back(user);
    }
}

std::map<std::string, rkservice::IDataPtr> CPanelRecords::accountsByKey(const std::vector<rkservice::IDataPtr>& records)
{
    std::map<std::string, rkservice::IDataPtr> accounts;
    for (const rkservice::IDataPtr& data : records) {
        boost::shared_ptr<rkservice::CItsmAccountInfo> account =
            boost::dynamic_pointer_cast<rkservice::CItsmAccountInfo>(data);
        // The inner account is stored, not its wrapper; of two records with the same key the later
        // one wins.
        if (account && account->m_accountInfo)
            accounts[account->m_accountInfo->getKey()] = account->m_accountInfo;
    }
    return accounts;
}

} // namespace KDS
