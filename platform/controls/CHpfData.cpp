/*
 * Defines the row interface's virtual destructor out of line, in the platform library.
 */
#include "controls/CHpfData.h"

namespace KDS {
CHpfData::~CHpfData() = default;
}
