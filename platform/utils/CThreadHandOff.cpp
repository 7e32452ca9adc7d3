/*
 * In a ThreadSanitizer build, publishing releases one global token and a Qt event hook acquires it
 * at each queued call, which draws the missing ordering between the threads.
 */
#include "utils/CThreadHandOff.h"

#if defined(__SANITIZE_THREAD__)
#  define ITSM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define ITSM_THREAD_SANITIZER 1
#  endif
#endif

#ifdef ITSM_THREAD_SANITIZER
#include <QEvent>
#include <QtGlobal>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

namespace {
// Only its address counts; it is never read or written.
char g_token;

bool onEvent(void** data)
{
    const QEvent* event = static_cast<const QEvent*>(data[1]);
    if (event && event->type() == QEvent::MetaCall)
        __tsan_acquire(&g_token);
    return false; // delivered as usual
}
} // namespace
#endif

namespace utils {

void CThreadHandOff::publish()
{
#ifdef ITSM_THREAD_SANITIZER
    __tsan_release(&g_token);
#endif
}

void CThreadHandOff::installReceiver()
{
#ifdef ITSM_THREAD_SANITIZER
    // The static makes repeated calls register the hook once.
    static const bool installed = QInternal::registerCallback(QInternal::EventNotifyCallback, &onEvent);
    (void)installed;
#endif
}

} // namespace utils
