/*
 * Upserts one usage row for a module, found by id but stored under its name, so a later run
 * overwrites the earlier one.
 */
#include "CModuleUsageRecorder.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

bool CModuleUsageRecorder::record(QSqlDatabase& db, qint64 moduleId, const QString& user, const QString& address,
                                  QString* errorText)
{
    QSqlQuery q(db);
    // An id without a module selects no row: nothing is written and the result is still true. The
    // WHERE also keeps SQLite from reading ON CONFLICT as a join's ON.
    q.prepare(QStringLiteral("INSERT INTO module_usage(module_name, last_used, user_name, address) "
                             "SELECT name, ?, ?, ? FROM module_white WHERE id = ? "
                             "ON CONFLICT(module_name) DO UPDATE SET last_used = excluded.last_used, "
                             "user_name = excluded.user_name, address = excluded.address"));
    // The format of the run entries' start times, so both compare as texts.
    q.addBindValue(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    q.addBindValue(user);
    q.addBindValue(address);
    // Bound last, since its place is in the WHERE after the three selected values.
    q.addBindValue(moduleId);
    if (q.exec())
        return true;
    *errorText = q.lastError().text();
    return false;
}
