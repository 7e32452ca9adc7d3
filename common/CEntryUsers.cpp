/*
 * Turns a custom entry's stored user ids into int sets, picker ticks and names, and back into
 * decimal text. What parseUserIds reads is ticked by fillPicker; ids that idsNotOffered finds
 * without a user rejoin the ticked ones in appendIds, so saving does not drop them.
 */
#include "common/CEntryUsers.h"

#include "kit/CUserTableCombobox.h"

#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace KDS {

bool CEntryUsers::parseUserId(const std::string& text, int& id)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it; a stale ERANGE would reject a good
    // number.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // Without digits end stays at begin; long may be wider than int, hence the range check. On
    // failure id is unchanged.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    id = int(value);
    return true;
}

QSet<int> CEntryUsers::parseUserIds(const std::vector<std::string>& stored)
{
    QSet<int> ids;
    for (const std::string& text : stored) {
        int id = 0;
        if (parseUserId(text, id))
            ids.insert(id);
    }
    return ids;
}

QSet<int> CEntryUsers::idsNotOffered(const QSet<int>& ids, const UserList& users)
{
    QSet<int> left = ids;
    for (const boost::shared_ptr<rkservice::CItsmUserInfo>& user : users)
        if (user)
            left.remove(user->m_nUserId);
    return left;
}

void CEntryUsers::fillPicker(CUserTableCombobox* picker, const UserList& users, const QSet<int>& ids)
{
    picker->clear();
    QSet<int> pending = ids;
    for (const boost::shared_ptr<rkservice::CItsmUserInfo>& user : users) {
        if (pending.isEmpty())
            break;
        // remove() succeeds once per id, so a repeated user is not added twice here.
        if (user && pending.remove(user->m_nUserId))
            picker->addItem(user);
    }
    // The picker ignores users it already lists.
    for (const boost::shared_ptr<rkservice::CItsmUserInfo>& user : users)
        picker->addItem(user);
    picker->changeUserIdToName(ids);
}

void CEntryUsers::appendIds(std::vector<std::string>& stored, const QSet<int>& ticked, const QSet<int>& kept)
{
    for (int id : ticked)
        stored.push_back(std::to_string(id));
    // Ticked {3, 5} and kept {5, 9} append 3, 5 and 9 once each.
    for (int id : kept)
        if (!ticked.contains(id))
            stored.push_back(std::to_string(id));
}

QString CEntryUsers::namesText(const std::vector<std::string>& stored, const UserList& users)
{
    QStringList names;
    for (const std::string& text : stored) {
        int id = 0;
        // Stays as the name when the text has no id or no user matches.
        QString name = QString::fromStdString(text);
        if (parseUserId(text, id)) {
            for (const boost::shared_ptr<rkservice::CItsmUserInfo>& user : users) {
                if (user && user->m_nUserId == id) {
                    name = QString::fromStdString(user->m_strUserName);
                    break;
                }
            }
        }
        names << name;
    }
    return names.join(QStringLiteral("、"));
}

} // namespace KDS
