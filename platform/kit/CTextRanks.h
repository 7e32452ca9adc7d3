#pragma once

#include "PlatformExport.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace UW {

// The distinct texts of a table column and their order by Chinese collation: an id for each
// text as it first comes, and on request a rank for every id (equal for texts that collate
// equal), made once per distinct text. Texts added later are sorted among themselves and merged
// in, so a reload of texts seen before costs a look-up each and no collation at all.
class ITSM_PLATFORM_EXPORT CTextRanks
{
public:
    CTextRanks();
    ~CTextRanks();
    CTextRanks(const CTextRanks&) = delete;
    CTextRanks& operator=(const CTextRanks&) = delete;

    // What a text is known by: two independent hashes of it (96 bits). Two distinct texts with
    // equal hashes (about 1e-17 at 1 000 000 texts) would only sort as equal.
    struct Hash
    {
        quint64 h = 0;
        quint32 check = 0;
        bool operator==(const Hash& o) const { return h == o.h && check == o.check; }
    };
    static constexpr quint32 kNone = 0xFFFFFFFFu;

    static Hash hashOf(const QString& text);
    // The id of the text of `hash`, kNone when it has not come yet.
    quint32 find(const Hash& hash) const;
    // Adds `text`, of `hash`, that find() did not know; its new id.
    quint32 add(const Hash& hash, const QString& text);
    // Asks for the memory find(hash) will read, for a look-up a little later.
    void prefetch(const Hash& hash) const;
    size_t size() const;
    // Room for `texts` distinct texts without growing.
    void reserve(size_t texts);
    // Ranks the texts added since the last call; then rankOf() holds for every id.
    void rank();
    quint32 rankOf(quint32 id) const;
    // One more than the highest rank (0 when nothing is ranked).
    quint32 rankCount() const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace UW
