#pragma once

#include "utils/RKError.h"

#include <QSqlDatabase>
#include <QJsonArray>
#include <QString>
#include <QVariantList>
#include <map>
#include <string>
#include <vector>

class IStoreDialect;
class QSqlError;
class QSqlQuery;

// Runs bound statements on one connection and turns SQL failures into the texts an
// administrator reads. Table and column names passed here are the handlers' own constants.
class CStoreSql
{
public:
    CStoreSql(QSqlDatabase& db, const IStoreDialect& dialect, int busyTimeoutMs);

    utils::RKError exec(QSqlQuery& q, const QString& sql, const QVariantList& values = {}) const;
    utils::RKError exec(const QString& sql, const QVariantList& values = {}) const;
    utils::RKError error(const QSqlError& e) const;

    QSqlDatabase& db() const { return m_db; }
    const IStoreDialect& dialect() const { return m_dialect; }

    // id of the row of `table` with this name, 0 when there is none.
    utils::RKError findId(const char* table, const std::string& name, qint64& id) const;
    // Replaces the ordered list of `owner` id in `table` (columns owner, pos, column).
    utils::RKError replaceList(const char* table, const char* owner, const char* column, qint64 id,
                               const std::vector<std::string>& values) const;
    // The first column of every row of a bound select, as texts.
    utils::RKError readTexts(const QString& select, const QVariantList& values, std::vector<std::string>& texts) const;
    // Rows of (owner id, text) in position order, grouped by owner.
    utils::RKError readLists(const QString& select, std::map<qint64, std::vector<std::string>>& lists) const;

private:
    QSqlDatabase& m_db;
    const IStoreDialect& m_dialect;
    int m_nBusyTimeoutMs;
};

namespace storesql {
inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string ss(const QVariant& v) { return v.toString().toStdString(); }
// ss() into `out`, without the intermediate byte array: the whitelist reads convert every text.
void assignText(std::string& out, const QVariant& v);
inline utils::RKError failure(const QString& text) { return utils::RKError::fail(text.toStdString()); }
QJsonArray jsonTexts(const std::vector<std::string>& texts);
} // namespace storesql
