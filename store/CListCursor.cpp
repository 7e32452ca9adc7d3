#include "CListCursor.h"

#include "CStoreSql.h"

// PostgreSQL's driver streams a forward-only result row by row, and the next statement on the
// connection cuts such a result off: a cursor read beside its owners takes its result whole.
CListCursor::CListCursor(const CStoreSql& sql, const QString& select)
    : m_rows(sql, select, sql.db().driverName() == QLatin1String("QPSQL"))
{
    advance();
}

void CListCursor::advance()
{
    m_bRow = m_rows.next();
    if (m_bRow)
        m_nOwner = m_rows.integer(0);
}
