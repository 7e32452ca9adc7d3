#pragma once

#include "records/IData.h"
#include "utils/RKError.h"

#include <QString>
#include <QVariantList>
#include <QtGlobal>
#include <vector>

class CPreparedQueries;
class CStoreSql;
class IStoreDialect;
class IStoreHandler;
class QSqlQuery;

// One store's last result of a data type with a change log, brought up to date by reading only
// the entries logged since: at 100 000 modules a full read on every push cost more than the
// targets allow (about 230 ms on 2 cores), the changed rows a few milliseconds. A log that is
// missing, reset or cut short past what was read last gives a full read. The records handed out
// are copies: panels and dialogs change what they are given. The first read keeps nothing.
class CChangeLogCache
{
public:
    // Inside the read transaction; `kept`: the connection's prepared statements, or null.
    utils::RKError read(const CStoreSql& sql, const IStoreHandler& handler, std::vector<rkservice::IDataPtr>& records,
                        CPreparedQueries* kept = nullptr);

    // A push's read without a transaction around it: one statement whose first row is the user's
    // (`who`: the dialect's userStatus(), its status and login; kind -1, no row for an unknown
    // user), then the probe of read(). Empty while only read() can bring the records up to date.
    // Values: aloneValues(user). A statement sees one state of the database, as a transaction does,
    // and stands for four (BEGIN, the user, the probe, COMMIT): with 2 clients the server's CPU
    // per client and push went from 1.80-1.89 to 1.52-1.62 ms; with 25 on 13 cores no change showed,
    // where waking a connection costs the server more than the statements it then runs.
    QString aloneText(const IStoreHandler& handler, const IStoreDialect& dialect, const QString& who) const;
    QVariantList aloneValues(const QVariant& user) const;
    // With `q` on the bounds row after the user's: brings the records up to date and hands them
    // out; false (nothing changed) when the log cannot tell what changed, and read() must follow.
    bool takeAlone(QSqlQuery& q, const IStoreHandler& handler, std::vector<rkservice::IDataPtr>& records);

    // The last read failed where the log had been found before, and with it the transaction on
    // PostgreSQL: a read in a new transaction looks for the log again (and reads in full without it).
    bool askAgain() const { return m_bAskAgain; }

    // How the last read went, for the tests.
    enum EKind { None, Full, Changed, Unchanged };
    EKind lastKind() const { return m_eLast; }

private:
    struct Probe
    {
        qint64 last = 0, first = 0, floor = 0; // the log's bounds and the floor of its ids
        std::vector<qint64> changed, ids;      // ids logged since the last read; of those, the rows there
        std::vector<rkservice::IDataPtr> fresh;
    };
    // The probe's statement: the bounds alone, or (`listChanged`) with the entries changed and
    // their rows; empty when the handler has no rows for the log. `who`: see aloneText().
    static QString probeText(const IStoreHandler& handler, const IStoreDialect& dialect, bool listChanged,
                             const QString& who);
    // From the bounds row on.
    static void takeProbe(QSqlQuery& q, const IStoreHandler& handler, Probe& probe);
    bool lostOrBulk(const Probe& probe) const;
    void handOut(std::vector<rkservice::IDataPtr>& records) const;
    utils::RKError readFull(const CStoreSql& sql, const IStoreHandler& handler, qint64 last);
    // Brings the kept records up to date: `changed` the ids logged since the last read, `ids`
    // and `fresh` the rows of those still there, all ascending.
    void merge(const std::vector<qint64>& changed, const std::vector<qint64>& ids,
               const std::vector<rkservice::IDataPtr>& fresh, qint64 last);

    static const size_t kMaxListed = 5000;
    static const int kMaxLogged = 20000; // log rows listed at most

    bool m_bPrimed = false;
    bool m_bValid = false;
    bool m_bLogKnown = false; // a read found the log: no savepoint around its probe
    bool m_bAskAgain = false;
    qint64 m_nLast = 0; // the log row read up to
    std::vector<qint64> m_vecIds;
    std::vector<rkservice::IDataPtr> m_vecRecords;
    EKind m_eLast = None;
};
