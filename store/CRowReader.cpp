#include "CRowReader.h"

#include "CStoreSql.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <cstring>
#include <sqlite3.h>

namespace {
// Qt's SQLite driver hands its handle over as this type; it is linked against the same
// system library as this store.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    if (db.driverName() != QLatin1String("QSQLITE") || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.data());
}

// UTF-8 that the driver's conversion through UTF-16 gives back unchanged: well formed, no
// surrogate, no U+FFFE or U+FFFF (SQLite reads those as U+FFFD).
bool readsBackAsIs(const unsigned char* p, int n)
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
        if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        p += more + 1;
    }
    return true;
}
} // namespace

CRowReader::CRowReader(const CStoreSql& sql, const QString& select, bool whole) : m_sql(sql)
{
    if (sqlite3* db = sqliteHandle(sql.db())) {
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
}

bool CRowReader::next()
{
    if (!m_err.isSuccess())
        return false;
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
    if (!m_pStmt)
        return m_q.value(column).toLongLong();
    return sqlite3_column_int64(m_pStmt, column);
}

void CRowReader::text(int column, std::string& out) const
{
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
    if (readsBackAsIs(bytes, n)) {
        out.assign(reinterpret_cast<const char*>(bytes), size_t(n));
        return;
    }
    // What the driver changes on its way, the driver's way.
    const void* utf16 = sqlite3_column_text16(m_pStmt, column);
    const int units = sqlite3_column_bytes16(m_pStmt, column) / 2;
    storesql::assignText(out, QString(static_cast<const QChar*>(utf16), units));
}
