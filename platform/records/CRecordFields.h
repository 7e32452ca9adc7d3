#pragma once

#include "records/CFieldDesc.h"

namespace rkservice {

// The field descriptions of the records a data type delivers.
class ITSM_PLATFORM_EXPORT CRecordFields
{
public:
    // Null for a data type whose records have no field descriptions.
    static const std::vector<CFieldDesc>* of(int dataType);
    // A new, empty record of the data type, or null.
    static IDataPtr create(int dataType);
};

} // namespace rkservice
