#pragma once

#include "common/CRecordCastT.h"
#include "records/IData.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace KDS {

// Rebuilds a panel's entries by name from a result: a later record of a name replaces an
// earlier one, records of other types are skipped. A reload reuses the nodes (and the name
// buffers) of the map it replaces, and a result already in name order is appended at the end
// without a search.
template <class Record>
class CNameMapT
{
public:
    typedef std::map<std::string, boost::shared_ptr<Record>> Map;

    static void rebuild(Map& map, const std::vector<rkservice::IDataPtr>& records)
    {
        Map built;
        CRecordCastT<Record> cast;
        // One reference taken per record: the counts sit beside records that the table fill
        // reads meanwhile on the other thread.
        for (const rkservice::IDataPtr& data : records) {
            const Record* record = cast(data.get());
            if (!record)
                continue;
            const std::string& name = record->m_strName;
            if (!built.empty() && built.rbegin()->first < name) {
                if (map.empty()) {
                    built.emplace_hint(built.end(), name, boost::static_pointer_cast<Record>(data));
                } else {
                    auto node = map.extract(map.begin());
                    node.key() = name;
                    node.mapped() = boost::static_pointer_cast<Record>(data);
                    built.insert(built.end(), std::move(node));
                }
                continue;
            }
            const auto found = built.lower_bound(name);
            if (found != built.end() && found->first == name) {
                found->second = boost::static_pointer_cast<Record>(data);
            } else if (map.empty()) {
                built.emplace_hint(found, name, boost::static_pointer_cast<Record>(data));
            } else {
                auto node = map.extract(map.begin());
                node.key() = name;
                node.mapped() = boost::static_pointer_cast<Record>(data);
                built.insert(found, std::move(node));
            }
        }
        map.swap(built);
    }

    // Rebuilds the map while `meanwhile` runs on the calling thread (the table fill). A large
    // result is mapped on a second thread, which touches nothing but the records and the map it
    // is handed; the caller's map is empty until both are done.
    template <class F>
    static void rebuildWhile(Map& map, const std::vector<rkservice::IDataPtr>& records, F meanwhile)
    {
        // Below this a second thread costs more than it saves.
        const size_t parallelRecords = 4096;
        if (records.size() < parallelRecords) {
            rebuild(map, records);
            meanwhile();
            return;
        }
        Map working = std::move(map);
        map.clear();
        struct Joiner
        {
            std::thread thread;
            ~Joiner()
            {
                if (thread.joinable())
                    thread.join();
            }
        } builder{std::thread([&working, &records] { rebuild(working, records); })};
        meanwhile();
        builder.thread.join();
        map = std::move(working);
    }
};

} // namespace KDS
