#include "CListCursor.h"

#include "CStoreSql.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

CListCursor::CListCursor(const CStoreSql& sql, const QString& select) : m_q(sql.db())
{
    // PostgreSQL's driver streams a forward-only result row by row, and the next statement on the
    // connection cuts such a result off: a cursor read beside its owners takes its result whole.
    m_q.setForwardOnly(sql.db().driverName() != QLatin1String("QPSQL"));
    m_err = m_q.exec(select) ? utils::RKError::ok() : sql.error(m_q.lastError());
    if (m_err.isSuccess())
        advance();
}

void CListCursor::advance()
{
    m_bRow = m_q.next();
    if (m_bRow)
        m_nOwner = m_q.value(0).toLongLong();
}
