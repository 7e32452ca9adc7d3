#include "kit/CTextRanks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef ITSM_HAVE_ICU
#include <unicode/ucol.h>
#else
#include <QCollator>
#include <QCollatorSortKey>
#endif

namespace UW {

CTextRanks::Hash CTextRanks::hashOf(const QString& text)
{
    // Four UTF-16 units a step, in two chains of their own (the table's hash and the check),
    // each multiplied and folded so every bit reaches the low ones the table indexes by. One unit
    // a step made the keys of a sorted reload of 100 000 rows 3.9 ms, 3.3 ms so (2 cores).
    const ushort* p = text.utf16();
    const int n = text.size();
    quint64 h = 0x9E3779B97F4A7C15ull ^ (quint64(n) * 0xC2B2AE3D27D4EB4Full);
    quint64 c = 0x165667B19E3779F9ull + quint64(n);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        std::memcpy(&w, p + i, sizeof w);
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
        c = (c + w) * 0x94d049bb133111ebull;
        c ^= c >> 29;
    }
    if (i < n) {
        quint64 w = 0;
        std::memcpy(&w, p + i, size_t(n - i) * sizeof(ushort));
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
        c = (c + w) * 0x94d049bb133111ebull;
        c ^= c >> 29;
    }
    h ^= h >> 29;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 32;
    c *= 0xc4ceb9fe1a85ec53ull;
    Hash out;
    out.h = h;
    out.check = quint32(c >> 32) ^ quint32(c);
    return out;
}

// With ICU the collation keys are written side by side into one buffer and compared by their
// first eight bytes as one number first: at 1 000 000 names the ranking took a third of the time
// of QCollatorSortKey objects (one allocation and two ICU calls per key, compares through two
// pointers each).
struct CTextRanks::Impl
{
    // Id by text: open addressing over (hash, id). A look-up reads one slot and no text. Looking
    // each text up again to compare it cost a cache miss or two a row, where a refill in another
    // order (after a filter, or a reload after one) has to look every row up: the keys of
    // 1 000 000 such rows took 600-900 ms, 250-380 ms without.
    struct Slot
    {
        quint64 hash;
        quint32 check;
        quint32 id; // kEmpty: free
    };
    static constexpr quint32 kEmpty = kNone;
    std::vector<Slot> slots; // a power of two, at most half full
    std::vector<quint32> ranks;     // by id
    std::vector<quint32> order;     // ids in collation order, for those ranked
    size_t ranked = 0;              // ids below this are in `order`
    quint32 rankCount = 0;
#ifdef ITSM_HAVE_ICU
    UCollator* collator = nullptr;
    std::vector<char> keys;         // NUL-terminated ICU sort keys, side by side
    std::vector<size_t> offsets;    // by id
    std::vector<quint64> prefixes;  // by id: the key's first 8 bytes, big-endian

    Impl()
    {
        UErrorCode status = U_ZERO_ERROR;
        collator = ucol_open("zh_CN", &status);
        if (U_FAILURE(status))
            collator = nullptr;
    }
    ~Impl()
    {
        if (collator)
            ucol_close(collator);
    }

    void addKey(const QString& text)
    {
        const size_t at = keys.size();
        const int32_t room = int32_t(4 * text.size() + 32);
        keys.resize(at + size_t(room));
        int32_t length = collator ? ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.utf16()), text.size(),
                                                    reinterpret_cast<uint8_t*>(keys.data() + at), room)
                                  : 0;
        if (length > room) {
            keys.resize(at + size_t(length));
            length = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.utf16()), text.size(),
                                     reinterpret_cast<uint8_t*>(keys.data() + at), length);
        }
        if (length <= 0) { // no collator: an empty key, every text equal
            keys.resize(at + 1);
            keys[at] = 0;
            length = 1;
        }
        keys.resize(at + size_t(length)); // the key's length counts its terminating NUL
        offsets.push_back(at);
        quint64 prefix = 0;
        for (int i = 0; i < 8; ++i) {
            const unsigned char c = i < length ? static_cast<unsigned char>(keys[at + size_t(i)]) : 0;
            prefix = (prefix << 8) | c;
            if (c == 0) { // the rest stays zero
                prefix <<= 8 * (7 - i);
                break;
            }
        }
        prefixes.push_back(prefix);
    }

    int compare(quint32 a, quint32 b) const
    {
        if (prefixes[a] != prefixes[b])
            return prefixes[a] < prefixes[b] ? -1 : 1;
        return std::strcmp(keys.data() + offsets[a], keys.data() + offsets[b]);
    }

    void clearKeys()
    {
        keys.clear();
        offsets.clear();
        prefixes.clear();
    }
#else
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    std::vector<QCollatorSortKey> keys;

    void addKey(const QString& text) { keys.push_back(collator.sortKey(text)); }
    int compare(quint32 a, quint32 b) const { return keys[a].compare(keys[b]); }
    void clearKeys() { keys.clear(); }
#endif
};

CTextRanks::CTextRanks() : d(new Impl) {}

CTextRanks::~CTextRanks() = default;

void CTextRanks::reserve(size_t texts)
{
    size_t slots = d->slots.empty() ? 1024 : d->slots.size();
    while (slots < 2 * texts)
        slots *= 2;
    if (slots > d->slots.size()) {
        std::vector<Impl::Slot> old;
        old.swap(d->slots);
        d->slots.assign(slots, Impl::Slot{0, 0, Impl::kEmpty});
        const size_t mask = slots - 1;
        for (const Impl::Slot& s : old) {
            if (s.id == Impl::kEmpty)
                continue;
            size_t i = size_t(s.hash) & mask;
            while (d->slots[i].id != Impl::kEmpty)
                i = (i + 1) & mask;
            d->slots[i] = s;
        }
    }
    d->ranks.reserve(texts);
}

quint32 CTextRanks::find(const Hash& hash) const
{
    if (d->slots.empty())
        return kNone;
    const size_t mask = d->slots.size() - 1;
    for (size_t i = size_t(hash.h) & mask;; i = (i + 1) & mask) {
        const Impl::Slot& s = d->slots[i];
        if (s.id == Impl::kEmpty)
            return kNone;
        if (s.hash == hash.h && s.check == hash.check)
            return s.id;
    }
}

void CTextRanks::prefetch(const Hash& hash) const
{
    if (!d->slots.empty())
        __builtin_prefetch(&d->slots[size_t(hash.h) & (d->slots.size() - 1)]);
}

quint32 CTextRanks::add(const Hash& hash, const QString& text)
{
    if (2 * (d->ranks.size() + 1) > d->slots.size())
        reserve(d->ranks.size() + 1);
    const size_t mask = d->slots.size() - 1;
    size_t i = size_t(hash.h) & mask;
    while (d->slots[i].id != Impl::kEmpty)
        i = (i + 1) & mask;
    const quint32 id = quint32(d->ranks.size());
    d->slots[i] = Impl::Slot{hash.h, hash.check, id};
    d->addKey(text);
    d->ranks.push_back(0);
    return id;
}

size_t CTextRanks::size() const
{
    return d->ranks.size();
}

void CTextRanks::rank()
{
    const size_t total = d->ranks.size();
    if (d->ranked == total)
        return;
    const size_t had = d->order.size();
    for (size_t id = d->ranked; id < total; ++id)
        d->order.push_back(quint32(id));
    const Impl& impl = *d;
    auto less = [&impl](quint32 x, quint32 y) { return impl.compare(x, y) < 0; };
    std::sort(d->order.begin() + ptrdiff_t(had), d->order.end(), less);
    std::inplace_merge(d->order.begin(), d->order.begin() + ptrdiff_t(had), d->order.end(), less);
    quint32 rank = 0;
    for (size_t i = 0; i < d->order.size(); ++i) {
        if (i > 0 && impl.compare(d->order[i - 1], d->order[i]) != 0)
            ++rank;
        d->ranks[d->order[i]] = rank;
    }
    d->ranked = total;
    d->rankCount = d->order.empty() ? 0 : rank + 1;
}

quint32 CTextRanks::rankOf(quint32 id) const
{
    return d->ranks[id];
}

quint32 CTextRanks::rankCount() const
{
    return d->rankCount;
}

void CTextRanks::clear()
{
    d->rankCount = 0;
    d->slots.clear();
    d->ranks.clear();
    d->order.clear();
    d->ranked = 0;
    d->clearKeys();
}

} // namespace UW
