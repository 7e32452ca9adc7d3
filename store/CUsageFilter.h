#pragma once

#include "records/IData.h"

#include <QDateTime>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Which entries count as unused: an entry is as used as its latest use on any admin client, a
// running module is used now, and an entry never used is unused however few days are asked.
class CUsageFilter
{
public:
    // The local time a usage record's text stands for; invalid for none.
    static QDateTime usedAt(const std::string& text);

    explicit CUsageFilter(const std::vector<rkservice::IDataPtr>& records, const QDateTime& now);

    // The latest use of the entry the record belongs to; invalid when never used.
    QDateTime lastUse(const rkservice::IData& record) const;
    // Not used within the `days` days before now.
    bool unusedFor(const rkservice::IData& record, int days) const;

private:
    QDateTime m_now;
    std::map<std::pair<int, std::string>, QDateTime> m_latest;
};
