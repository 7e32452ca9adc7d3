#pragma once

#include "records/IData.h"
#include "utils/RKError.h"

#include <QtGlobal>
#include <vector>

class CPreparedQueries;
class CStoreSql;
class IStoreHandler;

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

    // Records handed out before that the caller let go of (swapped out of `records`): the next
    // read copies into those nobody else holds instead of allocating copies.
    void reuse(std::vector<rkservice::IDataPtr>& records) { m_vecSpare.swap(records); }

    // The last read failed where the log had been found before, and with it the transaction on
    // PostgreSQL: a read in a new transaction looks for the log again (and reads in full without it).
    bool askAgain() const { return m_bAskAgain; }

    // How the last read went, for the tests.
    enum EKind { None, Full, Changed, Unchanged };
    EKind lastKind() const { return m_eLast; }

private:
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
    std::vector<rkservice::IDataPtr> m_vecSpare;
    EKind m_eLast = None;
};
