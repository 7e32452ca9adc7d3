#pragma once

#include "service/IItsmStore.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

// A scriptable store for tests, installed behind the centre like the host's own.
// It records every request, answers with the records or error chosen by the test,
// and can hold calls on the worker thread until the test releases them.
class CFakeStore : public KDS::IItsmStore
{
public:
    struct Request
    {
        bool isOperate = false;
        rkservice::CItsmQueryDataReq query;
        rkservice::COperateDataReq operate;
        std::thread::id thread;
    };

    // Answer for a query of this data type (default: no records, success).
    void setQueryResult(int dataType, const std::vector<rkservice::IDataPtr>& records,
                        const utils::RKError& err = utils::RKError());
    void setQueryError(int dataType, const std::string& message);
    // Answer for an operate request of this data type (default: success).
    void setOperateResult(int dataType, const utils::RKError& err);

    // While held, every call waits on the worker thread until release().
    void hold();
    void release();
    // Waits (up to timeoutMs) until a call is waiting in hold; false on timeout.
    bool waitHeld(int timeoutMs = 5000);

    std::vector<Request> requests() const;
    std::vector<Request> queries(int dataType) const;
    std::vector<Request> operations(int dataType = -1) const;
    int queryCount(int dataType) const;
    void clearRequests();

    utils::RKError query(const rkservice::CItsmQueryDataReq& req, std::vector<rkservice::IDataPtr>& records) override;
    utils::RKError operate(const rkservice::COperateDataReq& req) override;

private:
    void waitWhileHeld(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bHeld = false;
    int m_nWaiting = 0;
    std::vector<Request> m_vecRequests;
    std::map<int, std::pair<std::vector<rkservice::IDataPtr>, utils::RKError>> m_mapQuery;
    std::map<int, utils::RKError> m_mapOperate;
};
