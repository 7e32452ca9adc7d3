#include "records/COperateDataReq.h"

namespace rkservice {
std::string COperateDataReq::getKey() const
{
    return std::to_string(m_nDataType) + ":" + std::to_string(m_nOperateType);
}
}
