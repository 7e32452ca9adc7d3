#pragma once

#include "kds_panels_export.h"

#include <QDateTime>
#include <QStringList>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace KDS {

// What one safety check saw of each illegal address: when first and last, and in how many of the
// monitor's polls.
class KDS_PANELS_EXPORT CCheckSightings
{
public:
    struct Sighting
    {
        QDateTime first;
        QDateTime last;
        int count = 0;
    };

    // The addresses one poll saw.
    void record(const std::vector<std::string>& addresses, const QDateTime& at);
    void clear() { m_map.clear(); }
    const std::map<std::string, Sighting>& entries() const { return m_map; }
    const Sighting* find(const std::string& address) const;

    // The whitelist entries ("address:port") that come nearest to an illegal address, as a hint
    // of a typo in the whitelist: the same address with another port, then the same port on
    // another address.
    static QStringList nearestEntries(const std::string& address, const std::set<std::string>& whitelist);

private:
    std::map<std::string, Sighting> m_map;
};

} // namespace KDS
