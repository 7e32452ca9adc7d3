/*
 * Bundles a list of records with their data type and the operation on them.
 */
#pragma once

#include "records/IData.h"

namespace rkservice {

class ITSM_PLATFORM_EXPORT COperateDataReq : public IData
{
public:
    std::string getKey() const override;
    IDataPtr clone() const override; // the records too

    int m_nDataType = 0;
    int m_nOperateType = 0;
    // Shared pointers: copying this vector directly would share the records, unlike clone().
    std::vector<IDataPtr> m_vecDatas;
};

} // namespace rkservice
