/*
 * Folds usage records into the latest use for each kind and name, then answers from that map how
 * long an entry has been idle. The time `now` given at construction serves both running entries
 * and the day limit.
 */
#include "CUsageFilter.h"

#include "records/CUsageEntry.h"

using rkservice::CUsageEntry;

QDateTime CUsageFilter::usedAt(const std::string& text)
{
    return QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

CUsageFilter::CUsageFilter(const std::vector<rkservice::IDataPtr>& records, const QDateTime& now) : m_now(now)
{
    for (const rkservice::IDataPtr& data : records) {
        const auto* e = dynamic_cast<const CUsageEntry*>(data.get());
        if (!e)
            continue;
        // A new key starts with an invalid time, which the first valid use replaces; after that
        // only a later one does.
        QDateTime& last = m_latest[std::make_pair(e->m_nKind, e->m_strName)];
        const QDateTime used = e->m_bRunning ? now : usedAt(e->m_strLastUsed);
        if (used.isValid() && (!last.isValid() || used > last))
            last = used;
    }
}

QDateTime CUsageFilter::lastUse(const rkservice::IData& record) const
{
    const auto* e = dynamic_cast<const CUsageEntry*>(&record);
    if (!e)
        return QDateTime();
    const auto it = m_latest.find(std::make_pair(e->m_nKind, e->m_strName));
    return it == m_latest.end() ? QDateTime() : it->second;
}

bool CUsageFilter::unusedFor(const rkservice::IData& record, int days) const
{
    // With 30 days, a use exactly 30 days before now still counts as used.
    const QDateTime last = lastUse(record);
    return !last.isValid() || last < m_now.addDays(-days);
}
