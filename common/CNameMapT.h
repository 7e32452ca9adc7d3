#pragma once

#include "common/CNameSort.h"
#include "common/CRecordCastT.h"
#include "records/IData.h"

#include <boost/shared_ptr.hpp>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace KDS {

// Rebuilds a panel's entries by name from a result: a later record of a name replaces an
// earlier one, records of other types are skipped. The records are put in name order first and
// merged into the map in that order, so the nodes of a first load are made in name order:
// walking the map, as a filter does, then reads memory in order instead of jumping about it.
template <class Record>
class CNameMapT
{
public:
    typedef std::map<std::string, boost::shared_ptr<Record>> Map;

    static void rebuild(Map& map, const std::vector<rkservice::IDataPtr>& records)
    {
        Names names;
        sortNames(records, names);
        std::vector<boost::shared_ptr<Record>> held;
        takeReferences(records, held);
        build(map, names, held);
    }

    // The entries of the names in `names` (in key order, as a filter keeps them), or of every
    // name with `all`: one walk of the map, a compare or two a name, where a look-up each made
    // clearing a filter cost twice a load.
    template <class NameList>
    static void entriesNamed(const Map& map, bool all, const NameList& names, std::vector<const Record*>& out)
    {
        out.reserve(out.size() + (all ? map.size() : size_t(names.size())));
        if (all) {
            for (const auto& entry : map)
                if (entry.second)
                    out.push_back(entry.second.get());
            return;
        }
        auto it = map.cbegin();
        for (const std::string& name : names) {
            while (it != map.cend() && it->first < name)
                ++it;
            if (it == map.cend())
                break;
            if (it->first == name && it->second)
                out.push_back(it->second.get());
        }
    }

    // The records of the map's type in the result's order.
    static void recordsOf(const std::vector<rkservice::IDataPtr>& records, std::vector<const Record*>& out)
    {
        out.clear();
        out.reserve(records.size());
        CRecordCastT<Record> cast;
        for (const rkservice::IDataPtr& data : records)
            if (const Record* record = cast(data.get()))
                out.push_back(record);
    }

    // recordsOf(), emptied unless that is each entry of `map` (rebuilt from `records`) once, so
    // the pointers stay the map's.
    static void resultOrder(const Map& map, const std::vector<rkservice::IDataPtr>& records,
                            std::vector<const Record*>& out)
    {
        recordsOf(records, out);
        if (out.size() != map.size())
            out.clear();
    }

    // Every entry, for an empty filter. Sorted, they come as a reload brings them (`inResult`
    // from resultOrder(), while nothing was erased since): the table's sort keeps its keys and
    // order from before the filter, and equal texts show in the same order either way (100 000
    // rows, 2 cores: clearing the module panel's filter took 48-49 ms, 35-37 ms so, where its
    // sorted reload takes 45-50 ms; the refill read its records in name order, scattered over
    // memory, and the sort looked up every text and ordered them again).
    static void allEntries(const Map& map, bool sorted, const std::vector<const Record*>& inResult,
                           std::vector<const Record*>& out)
    {
        if (sorted && !inResult.empty() && inResult.size() == map.size()) {
            out = inResult;
            return;
        }
        entriesNamed(map, true, std::vector<std::string>(), out);
    }

    // Rebuilds the map while `meanwhile` runs on the calling thread (the table fill): for a large
    // result one task builds the new map from the old one's nodes and drops what is left of it
    // (which may hold the last references to the records it replaces), touching nothing but the
    // records and what it is handed; it is joined before this returns. At 100 000 entries pinned
    // to 2 cores the module load took 74 ms with it and 124 ms without, the network load 59 ms
    // and 107 ms.
    template <class F>
    static void rebuildWhile(Map& map, const std::vector<rkservice::IDataPtr>& records, F meanwhile)
    {
        // Below this the task costs more than it saves.
        const size_t parallelRecords = 4096;
        if (records.size() < parallelRecords) {
            rebuild(map, records);
            meanwhile();
            return;
        }
        // A reload of as many entries allocates no node.
        Map working = std::move(map);
        map.clear();
        std::thread task([&working, &records] { rebuild(working, records); });
        // Joined however `meanwhile` ends.
        struct Join
        {
            std::thread& thread;
            ~Join()
            {
                if (thread.joinable())
                    thread.join();
            }
        } join{task};
        meanwhile();
        task.join();
        map = std::move(working);
    }

private:
    // The records' names copied side by side into one buffer and sorted there: the sort then
    // reads a few compact megabytes instead of a string somewhere in every record. An item's
    // index counts the records of the map's type before it.
    struct Names
    {
        std::vector<CNameSort::Item> sorted;
        std::unique_ptr<char[]> bytes;
    };

    static void sortNames(const std::vector<rkservice::IDataPtr>& records, Names& names)
    {
        std::vector<CNameSort::Item>& sorted = names.sorted;
        sorted.reserve(records.size());
        size_t bytes = 0;
        CRecordCastT<Record> cast;
        for (size_t i = 0; i < records.size(); ++i) {
            if (const Record* record = cast(records[i].get())) {
                sorted.push_back(CNameSort::Item{record->m_strName, sorted.size()});
                bytes += record->m_strName.size();
            }
        }
        names.bytes.reset(new char[bytes + 1]);
        size_t offset = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            CNameSort::Item& item = sorted[i];
            std::memcpy(names.bytes.get() + offset, item.name.data(), item.name.size());
            item.name = std::string_view(names.bytes.get() + offset, item.name.size());
            offset += item.name.size();
        }
        CNameSort::sort(sorted);
    }

    // The references the map keeps, in the records' order, moved into the map later.
    static void takeReferences(const std::vector<rkservice::IDataPtr>& records,
                               std::vector<boost::shared_ptr<Record>>& held)
    {
        held.reserve(records.size());
        CRecordCastT<Record> cast;
        for (size_t i = 0; i < records.size(); ++i) {
            if (cast(records[i].get()))
                held.push_back(boost::static_pointer_cast<Record>(records[i]));
        }
    }

    // Merges the entries into `map` in name order: a name it has keeps its node, a name it lacks
    // is put in by a hint where the walk is (in a node of a dropped name while there are any),
    // and the names the result lacks go. A reload mostly brings the names of the map before it:
    // taking each node out of the old map and inserting it into a new one re-balanced the tree
    // twice a name and copied every key (at 10 000 modules a seventh of the map's part of a push).
    static void build(Map& map, const Names& names, std::vector<boost::shared_ptr<Record>>& held)
    {
        typedef typename Map::iterator It;
        const std::vector<CNameSort::Item>& sorted = names.sorted;
        std::vector<typename Map::node_type> dropped;
        It walk = map.begin();
        It last = map.end(); // the entry of the name before
        for (size_t i = 0; i < sorted.size(); ++i) {
            const CNameSort::Item& entry = sorted[i];
            boost::shared_ptr<Record>& record = held[entry.index];
            const int order = last == map.end() ? -1 : std::string_view(last->first).compare(entry.name);
            if (order == 0) {
                last->second = std::move(record);
                continue;
            }
            if (order > 0) { // not in order after all: placed by a search, behind the walk
                auto& slot = map[std::string(entry.name)];
                slot = std::move(record);
                continue;
            }
            while (walk != map.end() && std::string_view(walk->first) < entry.name) {
                const It next = std::next(walk);
                dropped.push_back(map.extract(walk));
                walk = next;
            }
            if (walk != map.end() && walk->first == entry.name) {
                walk->second = std::move(record);
                last = walk++;
                continue;
            }
            if (dropped.empty()) {
                last = map.try_emplace(walk, std::string(entry.name), std::move(record));
                if (record) // the name was there already, before the walk
                    last->second = std::move(record);
                continue;
            }
            typename Map::node_type node = std::move(dropped.back());
            dropped.pop_back();
            node.key().assign(entry.name.data(), entry.name.size());
            node.mapped() = std::move(record);
            last = map.insert(walk, std::move(node));
            if (node)
                last->second = std::move(node.mapped());
        }
        while (walk != map.end())
            walk = map.erase(walk);
    }
};

} // namespace KDS
