/*
 * Stands in for a real store by logging each request and returning answers scripted per data type.
 * One mutex guards the log, the scripts and the hold state. A call logs its request, waits if the
 * store is held, and only then looks up its answer, so a test can inspect or re-script while a
 * call is blocked.
 */
#include "CFakeStore.h"

#include <chrono>

void CFakeStore::setQueryResult(int dataType, const std::vector<rkservice::IDataPtr>& records,
                                const utils::RKError& err)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapQuery[dataType] = std::make_pair(records, err);
}

void CFakeStore::setQueryError(int dataType, const std::string& message)
{
    // Takes no lock here, since setQueryResult locks the same non-recursive mutex.
    setQueryResult(dataType, {}, utils::RKError::fail(message));
}

void CFakeStore::setOperateResult(int dataType, const utils::RKError& err)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapOperate[dataType] = err;
}

void CFakeStore::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHeld = true;
}

void CFakeStore::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHeld = false;
    }
    // waitHeld and held calls share this condition variable, so waking just one could pick the
    // wrong waiter.
    m_cv.notify_all();
}

bool CFakeStore::waitHeld(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once if a call is already blocked, and false on timeout.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_nWaiting > 0; });
}

void CFakeStore::waitWhileHeld(std::unique_lock<std::mutex>& lock)
{
    ++m_nWaiting;
    m_cv.notify_all();
    // Gives up the caller's lock while waiting, so release can get in, and holds it again on
    // return.
    m_cv.wait(lock, [this] { return !m_bHeld; });
    --m_nWaiting;
}

std::vector<CFakeStore::Request> CFakeStore::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so callers can iterate without the lock.
    return m_vecRequests;
}

std::vector<CFakeStore::Request> CFakeStore::queries(int dataType) const
{
    std::vector<Request> out;
    for (const Request& r : requests())
        if (!r.isOperate && r.query.m_nDataType == dataType)
            out.push_back(r);
    return out;
}

std::vector<CFakeStore::Request> CFakeStore::operations(int dataType) const
{
    std::vector<Request> out;
    for (const Request& r : requests())
        if (r.isOperate && (dataType < 0 || r.operate.m_nDataType == dataType))
            out.push_back(r);
    return out;
}

int CFakeStore::queryCount(int dataType) const
{
    return int(queries(dataType).size());
}

void CFakeStore::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecRequests.clear();
}

utils::RKError CFakeStore::query(const rkservice::CItsmQueryDataReq& req, std::vector<rkservice::IDataPtr>& records)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Request r;
    r.query = req;
    r.thread = std::this_thread::get_id();
    m_vecRequests.push_back(r);
    if (m_bHeld)
        waitWhileHeld(lock);
    auto it = m_mapQuery.find(req.m_nDataType);
    // An unscripted type leaves the caller's records untouched.
    if (it == m_mapQuery.end())
        return utils::RKError();
    records = it->second.first;
    return it->second.second;
}

utils::RKError CFakeStore::operate(const rkservice::COperateDataReq& req)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Request r;
    r.isOperate = true;
    r.operate = req;
    r.thread = std::this_thread::get_id();
    m_vecRequests.push_back(r);
    if (m_bHeld)
        waitWhileHeld(lock);
    auto it = m_mapOperate.find(req.m_nDataType);
    return it == m_mapOperate.end() ? utils::RKError() : it->second;
}
