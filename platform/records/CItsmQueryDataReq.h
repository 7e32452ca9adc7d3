/*
 * Carries the parameters of a query for one data type as plain values, so the copy constructor is
 * enough for an independent clone.
 */
#pragma once

#include "records/IData.h"

namespace rkservice {

class ITSM_PLATFORM_EXPORT CItsmQueryDataReq : public IData
{
public:
    std::string getKey() const override;
    IDataPtr clone() const override;

    int m_nDataType = 0;
    std::string m_strParam;
    std::string m_strBeginDate; // yyyyMMdd
    std::string m_strEndDate;   // yyyyMMdd
    std::string m_strTableName;
};

} // namespace rkservice
