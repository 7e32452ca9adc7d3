#pragma once

#include "records/IData.h"

#include <cstdint>

namespace rkservice {

// The terminal a deal or an order came from.
class ITSM_PLATFORM_EXPORT CTerminalInfo : public IData
{
public:
    std::string getKey() const override { return std::to_string(m_nTerminalMark); }
    IDataPtr clone() const override { return IDataPtr(new CTerminalInfo(*this)); }

    int64_t m_nTerminalMark = 0; // non-zero: the terminal the module runs on
    std::string m_strAddress;
};

typedef boost::shared_ptr<CTerminalInfo> CTerminalInfoPtr;

} // namespace rkservice
