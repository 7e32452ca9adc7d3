#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace UW {

// A vector of default-constructible items kept in fixed chunks of 2^Bits: growing never moves
// the items already there (no copies, no second touch of their memory when a table of 100 000
// rows is filled row by row), and an index is a shift and a mask. Items past size() stay in
// their default state.
template <class T, int Bits = 12>
class CChunkedVector
{
public:
    static constexpr size_t kChunk = size_t(1) << Bits;

    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }

    T& operator[](size_t i) { return m_chunks[i >> Bits][i & (kChunk - 1)]; }
    const T& operator[](size_t i) const { return m_chunks[i >> Bits][i & (kChunk - 1)]; }

    void resize(size_t n)
    {
        while (m_chunks.size() * kChunk < n)
            m_chunks.emplace_back(new T[kChunk]()); // value-initialised: 0 for plain types
        for (size_t i = n; i < m_nSize; ++i)
            (*this)[i] = T();
        m_nSize = n;
    }

    // Removes `count` items at `first`; later items move down.
    void erase(size_t first, size_t count)
    {
        if (first >= m_nSize)
            return;
        if (count > m_nSize - first)
            count = m_nSize - first;
        for (size_t i = first; i + count < m_nSize; ++i)
            (*this)[i] = std::move((*this)[i + count]);
        resize(m_nSize - count);
    }

    void clear() // frees the chunks
    {
        m_chunks.clear();
        m_nSize = 0;
    }

    void swap(CChunkedVector& other)
    {
        m_chunks.swap(other.m_chunks);
        std::swap(m_nSize, other.m_nSize);
    }

private:
    std::vector<std::unique_ptr<T[]>> m_chunks;
    size_t m_nSize = 0;
};

} // namespace UW
