/*
 * Looks up rows by key hash with linear probing. Slots are never freed one by one, so a probe may
 * stop at the first empty slot, and since half the slots stay empty it is sure to meet one.
 */
#include "controls/CHpfKeyIndex.h"

namespace KDS {

CHpfKeyIndex::CHpfKeyIndex(std::function<std::string(int row)> keyOfRow) : m_keyOfRow(std::move(keyOfRow)) {}

uint64_t CHpfKeyIndex::hashOf(const std::string& key)
{
    return uint64_t(std::hash<std::string>()(key));
}

int CHpfKeyIndex::find(const std::string& key, uint64_t hash) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.row < 0)
            return -1;
        // The hash is compared first because keyOfRow has to produce a string for each call.
        if (s.hash == hash && m_keyOfRow(s.row) == key)
            return s.row;
    }
}

void CHpfKeyIndex::insert(uint64_t hash, int row)
{
    // Grows before the table passes half full: with 1024 slots, the 513th insert gives 2 * 513 =
    // 1026 and doubles it to 2048.
    if (2 * (m_nUsed + 1) > m_slots.size())
        rehash(m_slots.empty() ? 1024 : m_slots.size() * 2);
    const size_t mask = m_slots.size() - 1;
    size_t i = size_t(hash) & mask;
    while (m_slots[i].row >= 0)
        i = (i + 1) & mask;
    m_slots[i] = Slot{hash, row};
    ++m_nUsed;
}

void CHpfKeyIndex::clear()
{
    m_slots.clear();
    m_nUsed = 0;
}

void CHpfKeyIndex::reserve(size_t rows)
{
    size_t slots = m_slots.empty() ? 1024 : m_slots.size();
    // Doubling keeps the size a power of two, which the masks need: reserve(1000) ends at 2048.
    while (slots < 2 * rows)
        slots *= 2;
    if (slots > m_slots.size())
        rehash(slots);
}

void CHpfKeyIndex::rehash(size_t slots)
{
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(slots, Slot{0, -1});
    const size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
        if (s.row < 0)
            continue;
        // The stored hash is enough to place a row again, so no key is asked for.
        size_t i = size_t(s.hash) & mask;
        while (m_slots[i].row >= 0)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

} // namespace KDS
