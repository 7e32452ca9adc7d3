#pragma once

#include <QHash>
#include <QString>

#include "kit/CChunkedVector.h"

#include <algorithm>
#include <vector>

namespace UW {

// Per-row items of a table column delegate, addressed by row key. Keys that are row numbers
// written in decimal ("0", "1", ... — what the kit and the panels use) index a vector: no
// hashing and no allocation per row. Any other key goes to a hash. A number far beyond the
// rows seen so far also goes to the hash until the vector grows over it.
template <class T>
class CRowKeyedStore
{
public:
    // The row number of a canonical decimal key ("0", "17"; not "017", "+1", " 1"), else -1.
    static int parseKey(const QString& key)
    {
        const int n = key.size();
        if (n == 0 || n > 9)
            return -1;
        const QChar* d = key.constData();
        if (n > 1 && d[0] == QLatin1Char('0'))
            return -1;
        int v = 0;
        for (int i = 0; i < n; ++i) {
            const unsigned digit = unsigned(d[i].unicode()) - unsigned('0');
            if (digit > 9)
                return -1;
            v = v * 10 + int(digit);
        }
        return v;
    }

    const T* find(const QString& key) const
    {
        const int row = parseKey(key);
        if (row >= 0 && size_t(row) < m_used.size())
            return m_used[size_t(row)] ? &m_rows[size_t(row)] : nullptr;
        auto it = m_hash.constFind(key);
        return it == m_hash.constEnd() ? nullptr : &it.value();
    }
    T* find(const QString& key) { return const_cast<T*>(static_cast<const CRowKeyedStore*>(this)->find(key)); }

    // The item of row `row` (key QString::number(row)), or nullptr.
    const T* at(int row) const
    {
        if (row >= 0 && size_t(row) < m_used.size())
            return m_used[size_t(row)] ? &m_rows[size_t(row)] : nullptr;
        if (m_hash.isEmpty())
            return nullptr;
        auto it = m_hash.constFind(QString::number(row));
        return it == m_hash.constEnd() ? nullptr : &it.value();
    }

    // The item of `key`, made (default) when there is none.
    T& get(const QString& key)
    {
        const int row = parseKey(key);
        if (row >= 0) {
            // A key at most a little beyond the rows seen so far extends the rows; the items
            // already there stay where they are.
            if (size_t(row) >= m_used.size() && size_t(row) <= 2 * m_used.size() + 1024)
                grow(size_t(row) + 1);
            if (size_t(row) < m_used.size()) {
                m_used[size_t(row)] = 1;
                return m_rows[size_t(row)];
            }
        }
        return m_hash[key];
    }

    bool contains(const QString& key) const { return find(key) != nullptr; }

    // Drops the item of row `row`; the items of every later row move to the key one lower, as
    // the rows of the table do. Keys that are not row numbers stay. O(rows).
    void removeRow(int row)
    {
        if (row < 0)
            return;
        if (size_t(row) < m_used.size()) {
            m_rows.erase(size_t(row), 1);
            m_used.erase(size_t(row), 1);
        }
        if (m_hash.isEmpty())
            return;
        QHash<QString, T> moved;
        for (auto it = m_hash.begin(); it != m_hash.end();) {
            const int n = parseKey(it.key());
            if (n < row) {
                ++it;
                continue;
            }
            if (n > row)
                moved.insert(QString::number(n - 1), std::move(it.value()));
            it = m_hash.erase(it);
        }
        for (auto it = moved.begin(); it != moved.end(); ++it)
            m_hash.insert(it.key(), std::move(it.value()));
    }

    void clear()
    {
        m_rows.clear();
        m_used.clear();
        m_hash.clear();
    }

private:
    void grow(size_t size)
    {
        m_rows.resize(size);
        m_used.resize(size);
        if (m_hash.isEmpty())
            return;
        // Items of numbered keys that were beyond the vector move in.
        for (auto it = m_hash.begin(); it != m_hash.end();) {
            const int row = parseKey(it.key());
            if (row >= 0 && size_t(row) < size) {
                m_rows[size_t(row)] = std::move(it.value());
                m_used[size_t(row)] = 1;
                it = m_hash.erase(it);
            } else {
                ++it;
            }
        }
    }

    CChunkedVector<T, 10> m_rows;
    CChunkedVector<unsigned char, 14> m_used;
    QHash<QString, T> m_hash;
};

} // namespace UW
