/*
 * Carries a function to another object's thread in a heap object that deletes itself once its
 * queued call has run.
 */
#include "common/CQueuedCall.h"

#include "utils/CThreadHandOff.h"

namespace KDS {

CQueuedCall::CQueuedCall(QObject* context, std::function<void()> function)
    : m_pContext(context), m_function(std::move(function))
{
}

void CQueuedCall::post(QObject* context, std::function<void()> function)
{
    if (!context)
        return;
    CQueuedCall* call = new CQueuedCall(context, std::move(function));
    // A queued call runs in the thread its receiver lives in, hence the move.
    call->moveToThread(context->thread());
    utils::CThreadHandOff::publish();
    // By name: the call's arguments and event are made inside Qt.
    QMetaObject::invokeMethod(call, "run", Qt::QueuedConnection);
}

void CQueuedCall::run()
{
    if (m_pContext && m_function)
        m_function();
    // Also reached when the context is gone.
    deleteLater();
}

} // namespace KDS
