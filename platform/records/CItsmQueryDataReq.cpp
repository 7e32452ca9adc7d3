/*
 * Keys a query by data type alone, so queries differing only in dates share a key.
 */
#include "records/CItsmQueryDataReq.h"

namespace rkservice {
std::string CItsmQueryDataReq::getKey() const { return std::to_string(m_nDataType); }

IDataPtr CItsmQueryDataReq::clone() const
{
    return IDataPtr(new CItsmQueryDataReq(*this));
}
}
