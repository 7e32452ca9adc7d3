#include "common/CNameSort.h"


#include <algorithm>
#include <cstring>

namespace KDS {

namespace {
// The 8 bytes of `name` from `depth` as a big-endian number; past its end, zeros.
std::uint64_t bytesAt(std::string_view name, size_t depth)
{
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (depth + 8 <= name.size()) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + depth, 8);
        return __builtin_bswap64(word);
    }
#endif
    std::uint64_t key = 0;
    for (size_t i = 0; i < 8; ++i) {
        const size_t at = depth + i;
        key = (key << 8) | (at < name.size() ? std::uint64_t(static_cast<unsigned char>(name[at])) : 0u);
    }
    return key;
}
} // namespace

void CNameSort::sort(std::vector<Item>& items)
{
    const auto byName = [](const Item& a, const Item& b) { return a.name < b.name; };
    if (!std::is_sorted(items.begin(), items.end(), byName))
        sortFrom(items.begin(), items.end(), 0);
}

// Every name of [first, last) has the same first `depth` bytes.
void CNameSort::sortFrom(It first, It last, size_t depth)
{
    for (It it = first; it != last; ++it)
        it->key = bytesAt(it->name, depth);
    std::stable_sort(first, last, [](const Item& a, const Item& b) { return a.key < b.key; });
    const size_t next = depth + 8;
    for (It run = first; run != last;) {
        It end = run + 1;
        while (end != last && end->key == run->key)
            ++end;
        if (end - run > 1) {
            // A name that ends within these bytes is a prefix of every longer one of the run
            // (their bytes there are zeros too): the ended ones come first, shorter first.
            const It longer =
                std::stable_partition(run, end, [next](const Item& item) { return item.name.size() <= next; });
            std::stable_sort(run, longer, [](const Item& a, const Item& b) { return a.name.size() < b.name.size(); });
            if (end - longer > 1)
                sortFrom(longer, end, next);
        }
        run = end;
    }
}

} // namespace KDS
