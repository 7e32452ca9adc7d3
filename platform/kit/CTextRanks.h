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

    quint32 idOf(const QString& text);
    // idOf(text) when `hint` (an id from before) is that text's: a compare instead of a look-up,
    // for a reload that brings a row's text back.
    quint32 idOf(const QString& text, quint32 hint);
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
