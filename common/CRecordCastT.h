#pragma once

#include "records/IData.h"

#include <typeinfo>

namespace KDS {

// dynamic_cast to a record type for a long run of records, which nearly always share one
// dynamic type: the type that last passed is remembered, and a record of that very type is
// passed without the cast (across libraries the cast compares type names).
template <class Record>
class CRecordCastT
{
public:
    const Record* operator()(const rkservice::IData* data)
    {
        if (!data)
            return nullptr;
        const std::type_info* type = &typeid(*data);
        if (type == m_pPassed)
            return static_cast<const Record*>(data);
        const Record* record = dynamic_cast<const Record*>(data);
        if (record && static_cast<const void*>(record) == static_cast<const void*>(data))
            m_pPassed = type;
        return record;
    }

private:
    const std::type_info* m_pPassed = nullptr;
};

} // namespace KDS
