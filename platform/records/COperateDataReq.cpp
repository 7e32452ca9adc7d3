/*
 * Keys and deep-copies a request that applies one operation to a list of records.
 */
#include "records/COperateDataReq.h"

namespace rkservice {
std::string COperateDataReq::getKey() const
{
    // Data type 3 with operation 1 gives "3:1"; the records don't count.
    return std::to_string(m_nDataType) + ":" + std::to_string(m_nOperateType);
}

IDataPtr COperateDataReq::clone() const
{
    boost::shared_ptr<COperateDataReq> copy(new COperateDataReq());
    copy->m_nDataType = m_nDataType;
    copy->m_nOperateType = m_nOperateType;
    copy->m_vecDatas.reserve(m_vecDatas.size());
    // Null entries stay null, so positions match the original.
    for (const IDataPtr& data : m_vecDatas)
        copy->m_vecDatas.push_back(data ? data->clone() : IDataPtr());
    return copy;
}
}
