#pragma once

#include "records/IData.h"

#include <boost/shared_ptr.hpp>
#include <algorithm>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace KDS {

// Rebuilds a panel's entries by name from a result: a later record of a name replaces an
// earlier one, records of other types are skipped. The records are put in name order first
// and appended at the end of the map, so its nodes are made (or, on a reload, reused from the
// map it replaces) in name order: walking the map, as a filter does, then reads memory in order
// instead of jumping about it.
template <class Record>
class CNameMapT
{
public:
    typedef std::map<std::string, boost::shared_ptr<Record>> Map;

    static void rebuild(Map& map, const std::vector<rkservice::IDataPtr>& records)
    {
        // The names are copied side by side into one buffer and compared there: the sort then
        // reads a few compact megabytes instead of a string somewhere in every record.
        struct Entry
        {
            std::string_view name;
            const rkservice::IDataPtr* data;
        };
        std::vector<Entry> sorted;
        sorted.reserve(records.size());
        size_t bytes = 0;
        for (const rkservice::IDataPtr& data : records) {
            if (const Record* record = dynamic_cast<const Record*>(data.get())) {
                sorted.push_back(Entry{record->m_strName, &data});
                bytes += record->m_strName.size();
            }
        }
        std::unique_ptr<char[]> names(new char[bytes + 1]);
        size_t offset = 0;
        for (Entry& entry : sorted) {
            std::memcpy(names.get() + offset, entry.name.data(), entry.name.size());
            entry.name = std::string_view(names.get() + offset, entry.name.size());
            offset += entry.name.size();
        }
        const auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
        // Stable: of records with one name, the later stays last.
        if (!std::is_sorted(sorted.begin(), sorted.end(), byName))
            std::stable_sort(sorted.begin(), sorted.end(), byName);

        Map built;
        // One reference taken per record: the counts sit beside records that the table fill
        // reads meanwhile on the other thread.
        for (const Entry& entry : sorted) {
            const rkservice::IDataPtr& data = *entry.data;
            if (!built.empty() && built.rbegin()->first == entry.name) {
                built.rbegin()->second = boost::static_pointer_cast<Record>(data);
            } else if (map.empty()) {
                built.emplace_hint(built.end(), std::string(entry.name), boost::static_pointer_cast<Record>(data));
            } else {
                auto node = map.extract(map.begin());
                node.key().assign(entry.name.data(), entry.name.size());
                node.mapped() = boost::static_pointer_cast<Record>(data);
                built.insert(built.end(), std::move(node));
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
