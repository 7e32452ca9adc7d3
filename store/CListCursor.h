#pragma once

#include "CRowReader.h"

#include <QString>
#include <string>
#include <vector>

class CStoreSql;

// The rows of a child table (owner id first, then one or two texts), ordered by owner id, read
// alongside the owners in the same order: a merge instead of a map of every owner's list.
// Rows of an owner that is never asked for are passed over.
class CListCursor
{
public:
    CListCursor(const CStoreSql& sql, const QString& select);

    // Also a failure met while reading on.
    const utils::RKError& error() const { return m_rows.error(); }

    // Appends the texts of `owner`'s rows; owners must be asked for in ascending order.
    template <class Append>
    void take(qint64 owner, Append append)
    {
        while (m_bRow && m_nOwner < owner)
            advance();
        while (m_bRow && m_nOwner == owner) {
            append(static_cast<const CRowReader&>(m_rows));
            advance();
        }
    }

private:
    void advance();

    CRowReader m_rows;
    bool m_bRow = false;
    qint64 m_nOwner = 0;
};
