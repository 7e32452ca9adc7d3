#pragma once

#include "common/CNameSort.h"
#include "common/CRecordCastT.h"
#include "common/Prefetch.h"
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
// and appended at the end of the map, so its nodes are made (or, on a small reload, reused from
// the map it replaces) in name order: walking the map, as a filter does, then reads memory in
// order instead of jumping about it.
template <class Record>
class CNameMapT
{
public:
    typedef std::map<std::string, boost::shared_ptr<Record>> Map;

    static void rebuild(Map& map, const std::vector<rkservice::IDataPtr>& records)
    {
        // The names are copied side by side into one buffer and sorted there: the sort then
        // reads a few compact megabytes instead of a string somewhere in every record.
        // The references the map keeps are taken here, in the records' order (the counts sit
        // beside records that the table fill reads meanwhile on the other thread), and moved
        // into the map later.
        std::vector<CNameSort::Item> sorted;
        std::vector<boost::shared_ptr<Record>> held;
        sorted.reserve(records.size());
        held.reserve(records.size());
        size_t bytes = 0;
        CRecordCastT<Record> cast;
        for (const rkservice::IDataPtr& data : records) {
            if (const Record* record = cast(data.get())) {
                sorted.push_back(CNameSort::Item{record->m_strName, held.size()});
                held.push_back(boost::static_pointer_cast<Record>(data));
                bytes += record->m_strName.size();
            }
        }
        std::unique_ptr<char[]> names(new char[bytes + 1]);
        size_t offset = 0;
        for (CNameSort::Item& item : sorted) {
            std::memcpy(names.get() + offset, item.name.data(), item.name.size());
            item.name = std::string_view(names.get() + offset, item.name.size());
            offset += item.name.size();
        }
        CNameSort::sort(sorted);

        Map built;
        // In name order the names and references are read from all over their buffers: each
        // is asked for a few entries before it is needed, so that its cache miss overlaps.
        const size_t lookAhead = 8;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i + lookAhead < sorted.size()) {
                prefetch(sorted[i + lookAhead].name.data());
                prefetch(&held[sorted[i + lookAhead].index]);
            }
            const CNameSort::Item& entry = sorted[i];
            boost::shared_ptr<Record>& record = held[entry.index];
            const int order = built.empty() ? -1 : std::string_view(built.rbegin()->first).compare(entry.name);
            if (order == 0) {
                built.rbegin()->second = std::move(record);
            } else if (order > 0) { // not in order after all: placed by a search
                built[std::string(entry.name)] = std::move(record);
            } else if (map.empty()) {
                built.emplace_hint(built.end(), std::string(entry.name), std::move(record));
            } else {
                auto node = map.extract(map.begin());
                node.key().assign(entry.name.data(), entry.name.size());
                node.mapped() = std::move(record);
                built.insert(built.end(), std::move(node));
            }
        }
        map.swap(built);
    }

    // Rebuilds the map while `meanwhile` runs on the calling thread (the table fill). A large
    // result is mapped on a second thread, and the map it replaces dropped on a third; each
    // touches nothing but the records and the map it is handed, and the caller's map is empty
    // until all are done.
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
        struct Joiner
        {
            std::thread thread;
            ~Joiner()
            {
                if (thread.joinable())
                    thread.join();
            }
        };
        // New nodes cost the builder less than taking the old ones apart one by one: the old map
        // (with the last references to the records it replaces) is dropped on a third thread.
        Map old = std::move(map);
        map.clear();
        Joiner dropper;
        if (!old.empty())
            dropper.thread = std::thread([&old] { Map().swap(old); });
        Map working;
        Joiner builder{std::thread([&working, &records] { rebuild(working, records); })};
        meanwhile();
        builder.thread.join();
        map = std::move(working);
    }
};

} // namespace KDS
