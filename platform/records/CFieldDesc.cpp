/*
 * Finds a field by id with a linear scan in which the first match wins.
 */
#include "records/CFieldDesc.h"

namespace rkservice {

const CFieldDesc* CFieldDesc::find(const std::vector<CFieldDesc>& fields, int id)
{
    for (const CFieldDesc& f : fields) {
        if (f.id == id)
            return &f;
    }
    return nullptr;
}

} // namespace rkservice
