// The panels' name maps: names sorted in byte order 8 bytes at a time, and the map rebuilt from
// a result (the later record of a name wins, other records are skipped, the old map's nodes are
// reused or, for a large result, dropped beside the build).
#include "TestRecords.h"

#include "common/CNameMapT.h"
#include "common/CNameSort.h"

#include <QtTest>

#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <random>

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

std::vector<KDS::CNameSort::Item> itemsOf(const std::vector<std::string>& names)
{
    std::vector<KDS::CNameSort::Item> items;
    for (size_t i = 0; i < names.size(); ++i)
        items.push_back(KDS::CNameSort::Item{names[i], i});
    return items;
}

// What the sort must give: std::string's order, equal names in their first order.
std::vector<size_t> expectedOrder(const std::vector<std::string>& names)
{
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    return order;
}

std::string bytes(const char* text, size_t n) { return std::string(text, n); }

} // namespace

class TestNameMap : public QObject
{
    Q_OBJECT
private slots:
    void sortsInByteOrderStably_data()
    {
        QTest::addColumn<std::vector<std::string>>("names");
        QTest::newRow("empty") << std::vector<std::string>{};
        QTest::newRow("one") << std::vector<std::string>{"gw"};
        QTest::newRow("already sorted") << std::vector<std::string>{"a", "b", "c"};
        QTest::newRow("reversed") << std::vector<std::string>{"c", "b", "a", ""};
        QTest::newRow("common prefix over 8 and 16 bytes")
            << std::vector<std::string>{"grid_module_000010", "grid_module_000002", "grid_module_0000100",
                                        "grid_module_00001", "basket_module_000001", "grid_modu", "grid_mod",
                                        "grid_mo"};
        QTest::newRow("prefixes of each other around 8 bytes")
            << std::vector<std::string>{"abcdefghi", "abcdefgh", "abcdefg", "abcdefghij", "abcdefgh", "abcdefghijklmnop",
                                        "abcdefghijklmnopq", "abcdefghijklmno", "abcdefghijklmnop"};
        QTest::newRow("zero bytes and the padding")
            << std::vector<std::string>{bytes("a\0", 2), "a", bytes("a\0b", 3), bytes("a\0\0\0\0\0\0\0\0", 9),
                                        bytes("a\0\0\0\0\0\0\0", 8), bytes("\0", 1), ""};
        QTest::newRow("bytes above 0x7f sort after ASCII")
            << std::vector<std::string>{"深圳网关-000002", "上海网关-000001", "深圳网关-000001", "zz", "深圳",
                                        "\xff", "\x7f"};
        QTest::newRow("duplicates keep their order")
            << std::vector<std::string>{"gw", "other", "gw", "gw", "a", "other", "gw"};

        // Many random names over a few letters, the zero byte and 0xff, of every length up to 20.
        std::mt19937 random(7);
        const char letters[] = {'a', 'b', '\0', '\xff'};
        std::vector<std::string> many;
        for (int i = 0; i < 20000; ++i) {
            std::string name;
            const int length = int(random() % 21);
            for (int c = 0; c < length; ++c)
                name += letters[random() % 4];
            many.push_back(name);
        }
        QTest::newRow("20 000 random") << many;

        // Generated names, as a large whitelist has: long common prefixes, numbers in any order.
        std::vector<std::string> generated;
        for (int i = 0; i < 5000; ++i)
            generated.push_back((i % 10 ? "grid_module_" : "basket_module_") + std::to_string((i * 7919) % 5000));
        QTest::newRow("5 000 generated") << generated;
    }

    void sortsInByteOrderStably()
    {
        QFETCH(std::vector<std::string>, names);
        std::vector<KDS::CNameSort::Item> items = itemsOf(names);
        KDS::CNameSort::sort(items);
        std::vector<size_t> order;
        for (const KDS::CNameSort::Item& item : items)
            order.push_back(item.index);
        QVERIFY(order == expectedOrder(names));
    }

    // The map holds every name once with its last record, whether it starts empty (new nodes),
    // larger or smaller than the result (old nodes reused), and whether the result is large
    // enough to be mapped on a second thread.
    void rebuildKeepsTheLastRecordOfEachName_data()
    {
        QTest::addColumn<int>("oldEntries");
        QTest::addColumn<int>("shared"); // old names the result has too
        QTest::addColumn<int>("records");
        QTest::newRow("empty map") << 0 << 0 << 300;
        QTest::newRow("more old nodes than names") << 1000 << 0 << 300;
        QTest::newRow("fewer old nodes than names") << 50 << 0 << 300;
        QTest::newRow("most names kept, some dropped, some new") << 200 << 120 << 300;
        QTest::newRow("the same names") << 151 << 151 << 300;
        QTest::newRow("beside the fill, into an empty map") << 0 << 0 << 9000;
        QTest::newRow("beside the fill, replacing a map") << 100 << 0 << 9000;
        QTest::newRow("beside the fill, more old nodes than names") << 20000 << 0 << 9000;
        QTest::newRow("beside the fill, names kept and dropped") << 6000 << 4000 << 9000;
    }

    void rebuildKeepsTheLastRecordOfEachName()
    {
        QFETCH(int, oldEntries);
        QFETCH(int, shared);
        QFETCH(int, records);
        typedef KDS::CNameMapT<rkservice::CNetworkConnectWhite> NameMap;
        NameMap::Map map;
        for (int i = 0; i < oldEntries; ++i)
            map[(i < shared ? "gw-" : "old") + std::to_string(i)] = testrec::network("old", "1.1.1.1", "1");
        const boost::weak_ptr<rkservice::CNetworkConnectWhite> oldRecord =
            map.empty() ? boost::shared_ptr<rkservice::CNetworkConnectWhite>() : map.begin()->second;

        std::mt19937 random(11);
        std::vector<rkservice::IDataPtr> result;
        std::map<std::string, rkservice::IDataPtr> expected;
        for (int i = 0; i < records; ++i) {
            if (i % 7 == 3)
                result.push_back(testrec::user(i, "u" + std::to_string(i))); // not an entry
            const std::string name = "gw-" + std::to_string(random() % unsigned(records / 2 + 1));
            result.push_back(testrec::network(name, "10.0.0.1", std::to_string(i)));
            expected[name] = result.back();
        }
        bool filled = false;
        NameMap::rebuildWhile(map, result, [&filled] { filled = true; });
        QVERIFY(filled);
        QVERIFY(oldRecord.expired()); // the replaced map let go of its records
        QCOMPARE(map.size(), expected.size());
        auto want = expected.begin();
        for (const auto& entry : map) {
            QCOMPARE(entry.first, want->first);
            QCOMPARE(entry.second->m_strName, want->first);
            QVERIFY(entry.second.get() == want->second.get());
            ++want;
        }
    }
};

QTEST_GUILESS_MAIN(TestNameMap)
#include "tst_name_map.moc"
