/*
 * Holds the out-of-line virtual destructor of the event receiver interface.
 */
#include "kit/CEventDeliverer.h"

namespace UW {

CEventDeliverer::~CEventDeliverer() = default;

} // namespace UW
