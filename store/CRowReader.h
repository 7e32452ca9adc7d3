#pragma once

#include "utils/RKError.h"

#include <QSqlQuery>
#include <QtGlobal>
#include <string>

class CStoreSql;
struct pg_conn;
struct pg_result;
struct sqlite3_stmt;

// The rows of one SELECT without parameters, read forward, with integer and text columns. On
// SQLite it steps the engine's own statement on the connection's handle and copies a text from
// its UTF-8 bytes: the driver's way made a UTF-16 copy, a QString and a QVariant of every value
// and converted it back (bench_store_read, 100 000 entries, 2 cores: the module list 233 -> 85 ms,
// the network list 163 -> 52 ms). On PostgreSQL likewise from libpq's results on the driver's
// connection, streamed row by row as the driver does (the module list 124-162 -> 103-132 ms, the
// network list 91-109 -> 66-77 ms). Elsewhere, and where the handle is neither, through a
// QSqlQuery. Texts come out as the driver would give them, byte for byte.
class CRowReader
{
public:
    // `whole`: the result is taken whole before the first row (PostgreSQL's driver streams a
    // forward-only result, which the next statement on the connection cuts off).
    CRowReader(const CStoreSql& sql, const QString& select, bool whole = false);
    ~CRowReader();
    CRowReader(const CRowReader&) = delete;
    CRowReader& operator=(const CRowReader&) = delete;

    // The next row; false at the end and on a failure, which error() then tells.
    bool next();
    const utils::RKError& error() const { return m_err; }

    qint64 integer(int column) const;
    void text(int column, std::string& out) const;

private:
    bool nextStreamed();

    const CStoreSql& m_sql;
    sqlite3_stmt* m_pStmt = nullptr;
    pg_result* m_pResult = nullptr; // the whole result, or the row streamed
    pg_conn* m_pStream = nullptr; // while a result streams
    int m_nRow = -1;
    int m_nRows = 0;
    QSqlQuery m_q;
    utils::RKError m_err;
};
