/*
 * Keeps the first time, last time and count for each address, and compares addresses with
 * whitelist entries as host and port text.
 */
#include "safety/CCheckSightings.h"

namespace KDS {

namespace {

// "a.b.c.d:port", "[v6]:port" or "v6:port" as host and port; the port follows the last colon.
bool split(const std::string& endpoint, std::string& host, std::string& port)
{
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == endpoint.size())
        return false;
    host = endpoint.substr(0, colon);
    port = endpoint.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return true;
}

} // namespace

void CCheckSightings::record(const std::vector<std::string>& addresses, const QDateTime& at)
{
    for (const std::string& address : addresses) {
        Sighting& s = m_map[address];
        // A zero count marks an entry that operator[] has just made.
        if (s.count == 0)
            s.first = at;
        s.last = at;
        ++s.count;
    }
}

const CCheckSightings::Sighting* CCheckSightings::find(const std::string& address) const
{
    const auto it = m_map.find(address);
    return it == m_map.end() ? nullptr : &it->second;
}

QStringList CCheckSightings::nearestEntries(const std::string& address, const std::set<std::string>& whitelist)
{
    std::string host, port;
    if (!split(address, host, port))
        return QStringList();
    QStringList sameHost, samePort;
    for (const std::string& entry : whitelist) {
        std::string h, p;
        if (!split(entry, h, p))
            continue;
        if (h == host && p != port)
            sameHost << QStringLiteral("同地址 %1").arg(QString::fromStdString(entry));
        else if (p == port && h != host)
            samePort << QStringLiteral("同端口 %1").arg(QString::fromStdString(entry));
    }
    return sameHost + samePort;
}

} // namespace KDS
