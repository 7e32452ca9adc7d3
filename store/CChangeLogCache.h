#pragma once

#include "records/IData.h"
#include "utils/RKError.h"

#include <QtGlobal>
#include <vector>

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
    // Inside the read transaction.
    utils::RKError read(const CStoreSql& sql, const IStoreHandler& handler, std::vector<rkservice::IDataPtr>& records);

    // How the last read went, for the tests.
    enum EKind { None, Full, Changed, Unchanged };
    EKind lastKind() const { return m_eLast; }

private:
    utils::RKError readFull(const CStoreSql& sql, const IStoreHandler& handler, qint64 last);
    utils::RKError readChanged(const CStoreSql& sql, const IStoreHandler& handler, qint64 last);

    static const size_t kMaxListed = 5000;

    bool m_bPrimed = false;
    bool m_bValid = false;
    qint64 m_nLast = 0; // the log row read up to
    std::vector<qint64> m_vecIds;
    std::vector<rkservice::IDataPtr> m_vecRecords;
    EKind m_eLast = None;
};
