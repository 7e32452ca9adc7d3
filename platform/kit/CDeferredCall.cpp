/*
 * Queues a call on the context's event loop and checks at delivery whether it is still wanted.
 */
#include "kit/CDeferredCall.h"

namespace UW {

CDeferredCall::CDeferredCall(QObject* context, std::function<void()> call)
    : m_pContext(context), m_call(std::move(call))
{
}

void CDeferredCall::post()
{
    m_bPending = true;
    QMetaObject::invokeMethod(m_pContext, [this]() {
        if (!m_bPending)
            return;
        // Cleared before the call, so that the call itself may schedule the next one.
        m_bPending = false;
        m_call();
    }, Qt::QueuedConnection);
}

} // namespace UW
