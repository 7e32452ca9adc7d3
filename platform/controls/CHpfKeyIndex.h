#pragma once

#include "PlatformExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KDS {

// Row of a key, for the rows of a data table: an open-addressing table of (hash of the key,
// row), so a row costs 16 bytes here and no allocation of its own. Keys themselves are not
// kept: on equal hashes the rows' keys are asked for (`keyOfRow`) and compared.
class ITSM_PLATFORM_EXPORT CHpfKeyIndex
{
public:
    explicit CHpfKeyIndex(std::function<std::string(int row)> keyOfRow);

    static uint64_t hashOf(const std::string& key);

    // The row of `key` (whose hash is `hash`), -1 when there is none.
    int find(const std::string& key, uint64_t hash) const;
    // Records that `key` is at `row`; the key must not be there yet.
    void insert(uint64_t hash, int row);
    void clear();
    // Room for `rows` keys without growing.
    void reserve(size_t rows);

private:
    struct Slot
    {
        uint64_t hash;
        int row; // -1: empty
    };

    void rehash(size_t slots);

    std::function<std::string(int)> m_keyOfRow;
    std::vector<Slot> m_slots; // size 0 or a power of two, at most half full
    size_t m_nUsed = 0;
};

} // namespace KDS
