#include "common/CAheadTexts.h"

#include "common/Prefetch.h"

#include <algorithm>

namespace KDS {

namespace {
// Items published at a time: a count written per item would move its cache line between the two
// cores on every row. The first batch is small, so that the caller starts soon.
const size_t kFirstBatch = 32;
const size_t kBatch = 256;
// How far ahead the caller asks for the texts the other core wrote.
const size_t kLookAhead = 4;
} // namespace

CAheadTexts::CAheadTexts(size_t count, int textsPerItem, Make make)
    : m_nCount(count), m_nPerItem(textsPerItem), m_make(std::move(make))
{
    m_thread = std::thread([this] { run(); });
}

CAheadTexts::~CAheadTexts()
{
    m_bStop.store(true, std::memory_order_relaxed);
    m_thread.join();
}

void CAheadTexts::run()
{
    // Made here, so that the caller does not wait for its pages; published with the first batch.
    m_texts.reset(new QString[m_nCount * size_t(m_nPerItem)]);
    for (size_t first = 0; first < m_nCount;) {
        if (m_bStop.load(std::memory_order_relaxed))
            return;
        const size_t end = std::min(m_nCount, first + (first == 0 ? kFirstBatch : kBatch));
        for (size_t i = first; i < end; ++i)
            m_make(i, &m_texts[i * size_t(m_nPerItem)]);
        m_nDone.store(end, std::memory_order_release);
        first = end;
    }
}

QString* CAheadTexts::texts(size_t item)
{
    if (item >= m_nCount)
        return nullptr;
    while (item >= m_nKnownDone) {
        m_nKnownDone = m_nDone.load(std::memory_order_acquire);
        if (item >= m_nKnownDone)
            std::this_thread::yield();
    }
    const size_t later = item + kLookAhead;
    if (later < m_nKnownDone) {
        // The string's own block (header and characters), without reading it here.
        for (int t = 0; t < m_nPerItem; ++t)
            prefetch(m_texts[later * size_t(m_nPerItem) + size_t(t)].data_ptr());
    }
    return &m_texts[item * size_t(m_nPerItem)];
}

} // namespace KDS
