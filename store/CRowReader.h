#pragma once

#include "utils/RKError.h"

#include <QSqlQuery>
#include <QtGlobal>
#include <string>

class CStoreSql;
struct sqlite3_stmt;

// The rows of one SELECT without parameters, read forward, with integer and text columns. On
// SQLite it steps the engine's own statement on the connection's handle and copies a text from
// its UTF-8 bytes: the driver's way made a UTF-16 copy, a QString and a QVariant of every value
// and converted it back (bench_store_read, 100 000 entries, 2 cores: the module list 233 -> 85 ms,
// the network list 163 -> 52 ms). Elsewhere, and where the handle is not SQLite's, through a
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
    const CStoreSql& m_sql;
    sqlite3_stmt* m_pStmt = nullptr;
    QSqlQuery m_q;
    utils::RKError m_err;
};
