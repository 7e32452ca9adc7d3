#pragma once

#include "utils/RKError.h"

#include <map>
#include <string>

class CSqlStore;

// Records what a safety check saw of the allowed connections: per network entry of the endpoint
// and this admin client, when last and in how many check intervals. One transaction a batch, a
// few batches a check (never one per poll).
class CNetworkUsageRecorder
{
public:
    struct Sighting
    {
        long long count = 0;
        std::string lastSeen; // local time, "yyyy-MM-dd hh:mm:ss"
    };

    explicit CNetworkUsageRecorder(CSqlStore& store) : m_store(store) {}

    // By endpoint "address:port", as the monitor's whitelist holds them.
    utils::RKError record(const std::map<std::string, Sighting>& sightings);

private:
    CSqlStore& m_store;
};
