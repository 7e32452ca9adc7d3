#pragma once

#include "kds_panels_export.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace KDS {

// Sorts names in byte order (the order of std::string's operator<), stably, 8 bytes at a time:
// each step compares one 64-bit number per name instead of the bytes behind a pointer, and only
// names that agree on those 8 bytes take the next step. Names with a long common prefix, as
// generated names have, cost a step per 8 bytes of it rather than a byte comparison per
// comparison of the sort.
class KDS_PANELS_EXPORT CNameSort
{
public:
    struct Item
    {
        std::string_view name;
        size_t index; // the caller's
        std::uint64_t key = 0;
    };

    static void sort(std::vector<Item>& items);

private:
    typedef std::vector<Item>::iterator It;
    static void sortFrom(It first, It last, size_t depth);
};

} // namespace KDS
