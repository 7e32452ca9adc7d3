/*
 * Runs the store's SQL and turns driver failures into RKError texts for the user. Both exec
 * overloads end in the same place, and the list and id helpers go through them, so a failed
 * statement gets its wording from error(). The helpers begin and end no transaction; a caller that
 * needs several statements to hold together must open one around them. The text functions convert
 * between Qt's UTF-16 and the UTF-8 of std::string.
 */
#include "CStoreSql.h"

#include "CDriverFailureText.h"
#include "IStoreDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using storesql::failure;
using storesql::qs;
using storesql::ss;
using utils::RKError;

CStoreSql::CStoreSql(QSqlDatabase& db, const IStoreDialect& dialect, int busyTimeoutMs)
    : m_db(db), m_dialect(dialect), m_nBusyTimeoutMs(busyTimeoutMs)
{
}

RKError CStoreSql::exec(QSqlQuery& q, const QString& sql, const QVariantList& values) const
{
    // Must be set before the statement runs; the rows can then be read once, front to back.
    q.setForwardOnly(true);
    // Nothing to bind: run the text as it is (PostgreSQL cannot prepare BEGIN, COMMIT or ROLLBACK).
    if (values.isEmpty())
        return q.exec(sql) ? RKError::ok() : error(q.lastError());
    if (!q.prepare(sql))
        return error(q.lastError());
    // Values bind by position, so their order must be that of the question marks in the text.
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec() ? RKError::ok() : error(q.lastError());
}

RKError CStoreSql::exec(const QString& sql, const QVariantList& values) const
{
    QSqlQuery q(m_db);
    return exec(q, sql, values);
}

// A busy database and a lost connection get texts of their own before the general one. The wait is
// shown in seconds: 2500 ms reads as 2.5.
RKError CStoreSql::error(const QSqlError& e) const
{
    if (m_dialect.isBusy(e))
        return failure(QStringLiteral("数据库正被其他连接占用, 等待 %1 秒后仍未释放, 请稍后重试").arg(m_nBusyTimeoutMs / 1000.0));
    if (m_dialect.isConnectionLost(e))
        return failure(CDriverFailureText::describe(QStringLiteral("与数据库的连接已断开, 操作未执行, 请稍后重试"), e.text()));
    return failure(CDriverFailureText::describe(QStringLiteral("数据库错误"), m_dialect.faultText(e)));
}

// A name not found is a success with id 0, so callers must check the id as well as the error. The
// table name goes into the SQL unescaped and must be a constant of the program.
RKError CStoreSql::findId(const char* table, const std::string& name, qint64& id) const
{
    QSqlQuery q(m_db);
    RKError err = exec(q, QStringLiteral("SELECT id FROM %1 WHERE name = ?").arg(QLatin1String(table)), {qs(name)});
    id = err.isSuccess() && q.next() ? q.value(0).toLongLong() : 0;
    return err;
}

// Deletes the owner's rows, then inserts the values with pos counted from 0, which keeps their
// order. An empty list just clears. A failure midway stops with the old rows already deleted, so
// only the caller's transaction can bring them back.
RKError CStoreSql::replaceList(const char* table, const char* owner, const char* column, qint64 id,
                               const std::vector<std::string>& values) const
{
    RKError err = exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(QLatin1String(table), QLatin1String(owner)), {id});
    const QString insert = QStringLiteral("INSERT INTO %1(%2, pos, %3) VALUES(?, ?, ?)")
                               .arg(QLatin1String(table), QLatin1String(owner), QLatin1String(column));
    for (size_t i = 0; err.isSuccess() && i < values.size(); ++i)
        err = exec(insert, {id, qint64(i), qs(values[i])});
    return err;
}

// Appends to `texts` without clearing it first.
RKError CStoreSql::readTexts(const QString& select, const QVariantList& values, std::vector<std::string>& texts) const
{
    QSqlQuery q(m_db);
    RKError err = exec(q, select, values);
    while (err.isSuccess() && q.next())
        texts.push_back(ss(q.value(0)));
    return err;
}

void storesql::assignText(std::string& out, const QVariant& v)
{
    const QString text = v.toString();
    const int n = text.size();
    const ushort* u = text.utf16();
    // The UTF-8 length first, so the text is sized once.
    size_t bytes = 0;
    for (int i = 0; i < n; ++i) {
        const uint c = u[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (c < 0xD800 || c > 0xDFFF) {
            bytes += 3;
        } else if (c < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            // A surrogate pair is two UTF-16 units but one character of four bytes, so the second
            // unit is skipped.
            bytes += 4;
            ++i;
        } else {
            out = text.toStdString(); // a lone surrogate: as Qt writes it
            return;
        }
    }
    out.resize(bytes);
    char* p = &out[0];
    for (int i = 0; i < n; ++i) {
        uint c = u[i];
        if (c < 0x80) {
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            // Reading the next unit is within bounds because the first pass returned on any lone
            // surrogate. For D83D DE00: 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98
            // 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
}

QJsonArray storesql::jsonTexts(const std::vector<std::string>& texts)
{
    QJsonArray out;
    for (const std::string& t : texts)
        out.append(qs(t));
    return out;
}

// Groups rows of (id, text) by id, in the order the query gives them. An id without rows gets no
// key.
RKError CStoreSql::readLists(const QString& select, std::map<qint64, std::vector<std::string>>& lists) const
{
    QSqlQuery q(m_db);
    RKError err = exec(q, select);
    while (err.isSuccess() && q.next())
        lists[q.value(0).toLongLong()].push_back(ss(q.value(1)));
    return err;
}
