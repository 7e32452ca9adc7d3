#pragma once

#include "PlatformExport.h"

#include <QObject>

#include <functional>

namespace UW {

// A call made once on a later turn of the event loop, however often it is asked for before then:
// what a table's refresh or a delegate's change notice needs when a load touches every row.
// cancel() (a flush done at once) leaves the pending turn with nothing to do. The call is posted
// to `context`, and dropped with it.
class ITSM_PLATFORM_EXPORT CDeferredCall
{
public:
    CDeferredCall(QObject* context, std::function<void()> call);
    CDeferredCall(const CDeferredCall&) = delete;
    CDeferredCall& operator=(const CDeferredCall&) = delete;

    void schedule()
    {
        if (!m_bPending)
            post();
    }
    void cancel() { m_bPending = false; }
    bool isPending() const { return m_bPending; }

private:
    void post();

    QObject* m_pContext;
    std::function<void()> m_call;
    bool m_bPending = false;
};

} // namespace UW
