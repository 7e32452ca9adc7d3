#pragma once

#include "kds_panels_export.h"
#include "records/CItsmUserInfo.h"

#include <QSet>
#include <string>
#include <vector>

namespace KDS {

class CUserTableCombobox;

// The users of a custom entry as both entry dialogs handle them. Stored ids are decimal text.
class KDS_PANELS_EXPORT CEntryUsers
{
public:
    typedef std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> UserList;

    // False for a text that is not a decimal int (parsing stops at the first non-digit).
    static bool parseUserId(const std::string& text, int& id);
    // The ids of a stored list; those that are not decimal ints are skipped.
    static QSet<int> parseUserIds(const std::vector<std::string>& stored);
    // The ids no user of the list stands for: the picker cannot show them, so a save keeps them.
    static QSet<int> idsNotOffered(const QSet<int>& ids, const UserList& users);
    // Empties the picker, lists the entry's own users first, then everyone, and ticks the ids.
    static void fillPicker(CUserTableCombobox* picker, const UserList& users, const QSet<int>& ids);
    // The users of a stored list by name, for a tooltip; an id no user of the list stands for is
    // shown as it is stored.
    static QString namesText(const std::vector<std::string>& stored, const UserList& users);
    // The ids a save stores: those ticked and those kept, as decimal text.
    static void appendIds(std::vector<std::string>& stored, const QSet<int>& ticked, const QSet<int>& kept);
};

} // namespace KDS
