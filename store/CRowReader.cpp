#include "CRowReader.h"

#include "CStoreSql.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <charconv>
#include <cstring>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {
// Qt's drivers hand their handles over as these types; they are linked against the same
// system libraries as this store.
template <class Handle>
Handle* driverHandle(const QSqlDatabase& db, const char* driver, const char* type)
{
    if (db.driverName() != QLatin1String(driver) || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), type) != 0)
        return nullptr;
    return *static_cast<Handle* const*>(handle.data());
}

// UTF-8 that the driver's conversion through UTF-16 gives back unchanged: well formed, no
// surrogate, and on SQLite no U+FFFE or U+FFFF (SQLite reads those as U+FFFD).
bool readsBackAsIs(const unsigned char* p, int n, bool noncharacters)
{
    const unsigned char* end = p + n;
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static const unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
            (!noncharacters && (cp == 0xFFFE || cp == 0xFFFF)))
            return false;
        p += more + 1;
    }
    return true;
}

// As Qt's PostgreSQL driver words a failed statement, so the dialect tells the same faults.
QSqlError pgError(PGconn* conn, const PGresult* result)
{
    const QString code = result ? QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    QString text = QString::fromUtf8(PQerrorMessage(conn));
    if (!code.isEmpty())
        text += QStringLiteral("(%1)").arg(code);
    return QSqlError(QStringLiteral("QPSQL: Unable to create query"), text, QSqlError::StatementError, code);
}
} // namespace

CRowReader::CRowReader(const CStoreSql& sql, const QString& select, bool whole) : m_sql(sql)
{
    if (PGconn* conn = driverHandle<PGconn>(sql.db(), "QPSQL", "PGconn*")) {
        // What the connection still holds of an earlier statement goes, as PQexec() would do.
        while (PGresult* left = PQgetResult(conn))
            PQclear(left);
        if (!PQsendQuery(conn, select.toUtf8().constData())) {
            m_err = sql.error(pgError(conn, nullptr));
            return;
        }
        if (whole) {
            m_pResult = PQgetResult(conn);
            while (PGresult* more = PQgetResult(conn))
                PQclear(more);
            if (PQresultStatus(m_pResult) != PGRES_TUPLES_OK) {
                m_err = sql.error(pgError(conn, m_pResult));
                PQclear(m_pResult);
                m_pResult = nullptr;
                return;
            }
            m_nRows = PQntuples(m_pResult);
            return;
        }
        // Row by row, as the driver reads a forward-only query: the client takes each row while
        // the server sends the next.
        PQsetSingleRowMode(conn);
        m_pStream = conn;
        return;
    }
    if (sqlite3* db = driverHandle<sqlite3>(sql.db(), "QSQLITE", "sqlite3*")) {
        const QByteArray text = select.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), text.size() + 1, &m_pStmt, nullptr) != SQLITE_OK) {
            const int code = sqlite3_errcode(db);
            m_err = sql.error(QSqlError(QStringLiteral("Unable to execute statement"), QString::fromUtf8(sqlite3_errmsg(db)),
                                        QSqlError::StatementError, QString::number(code)));
            sqlite3_finalize(m_pStmt);
            m_pStmt = nullptr;
        }
        return;
    }
    m_q = QSqlQuery(sql.db());
    m_q.setForwardOnly(!whole);
    if (!m_q.exec(select))
        m_err = sql.error(m_q.lastError());
}

CRowReader::~CRowReader()
{
    sqlite3_finalize(m_pStmt);
    PQclear(m_pResult);
    // The connection takes no other statement before a streamed result is read to its end.
    if (m_pStream)
        while (PGresult* left = PQgetResult(m_pStream))
            PQclear(left);
}

bool CRowReader::nextStreamed()
{
    PQclear(m_pResult);
    m_pResult = PQgetResult(m_pStream);
    m_nRow = 0;
    const ExecStatusType status = PQresultStatus(m_pResult);
    if (status == PGRES_SINGLE_TUPLE)
        return true;
    if (status != PGRES_TUPLES_OK)
        m_err = m_sql.error(pgError(m_pStream, m_pResult));
    PQclear(m_pResult);
    m_pResult = nullptr;
    while (PGresult* left = PQgetResult(m_pStream))
        PQclear(left);
    m_pStream = nullptr;
    return false;
}

bool CRowReader::next()
{
    if (!m_err.isSuccess())
        return false;
    if (m_pStream)
        return nextStreamed();
    if (m_pResult)
        return ++m_nRow < m_nRows;
    if (!m_pStmt)
        return m_q.isActive() && m_q.next();
    const int rc = sqlite3_step(m_pStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        sqlite3* db = sqlite3_db_handle(m_pStmt);
        m_err = m_sql.error(QSqlError(QStringLiteral("Unable to fetch row"), QString::fromUtf8(sqlite3_errmsg(db)),
                                      QSqlError::StatementError, QString::number(sqlite3_errcode(db))));
    }
    // Done: the statement lets go of its read lock on the tables at once.
    sqlite3_reset(m_pStmt);
    return false;
}

qint64 CRowReader::integer(int column) const
{
    if (m_pResult) {
        // Decimal text; a NULL is empty and reads as 0, as through the driver. QByteArray's
        // toLongLong() copied every value first: about 60 ms of the start-up's 200 000 rows (a
        // profile, 2 cores).
        const char* text = PQgetvalue(m_pResult, m_nRow, column);
        qint64 value = 0;
        std::from_chars(text, text + PQgetlength(m_pResult, m_nRow, column), value);
        return value;
    }
    if (!m_pStmt)
        return m_q.value(column).toLongLong();
    return sqlite3_column_int64(m_pStmt, column);
}

void CRowReader::text(int column, std::string& out) const
{
    if (m_pResult) {
        const char* bytes = PQgetvalue(m_pResult, m_nRow, column);
        const int n = PQgetlength(m_pResult, m_nRow, column);
        // The driver's QString::fromUtf8() drops a byte order mark at the start.
        const bool mark = n >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0;
        if (!mark && readsBackAsIs(reinterpret_cast<const unsigned char*>(bytes), n, true))
            out.assign(bytes, size_t(n));
        else
            storesql::assignText(out, QString::fromUtf8(bytes, n));
        return;
    }
    if (!m_pStmt) {
        storesql::assignText(out, m_q.value(column));
        return;
    }
    const unsigned char* bytes = sqlite3_column_text(m_pStmt, column);
    const int n = sqlite3_column_bytes(m_pStmt, column);
    if (!bytes) {
        out.clear();
        return;
    }
    if (readsBackAsIs(bytes, n, false)) {
        out.assign(reinterpret_cast<const char*>(bytes), size_t(n));
        return;
    }
    // What the driver changes on its way, the driver's way.
    const void* utf16 = sqlite3_column_text16(m_pStmt, column);
    const int units = sqlite3_column_bytes16(m_pStmt, column) / 2;
    storesql::assignText(out, QString(static_cast<const QChar*>(utf16), units));
}
