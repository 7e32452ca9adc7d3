/*
 * Gives records a default copyInto that refuses and leaves the target untouched.
 */
#include "records/IData.h"

namespace rkservice {
IData::~IData() = default;

bool IData::copyInto(IData&) const
{
    return false;
}
}
