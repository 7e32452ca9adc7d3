#pragma once

#include "PlatformExport.h"

namespace utils {

// Shows ThreadSanitizer an ordering it cannot see by itself: what a service thread built before
// it queued its results to the GUI thread, read there when the queued call is delivered. The
// queue's mutex is inside Qt, which the distribution does not build with the sanitizer.
// Both calls do nothing in other builds.
class ITSM_PLATFORM_EXPORT CThreadHandOff
{
public:
    // On the sending thread, after its results are built and before they are queued.
    static void publish();
    // Once, on the GUI thread: every queued call delivered from then on sees what was published.
    static void installReceiver();
};

} // namespace utils
