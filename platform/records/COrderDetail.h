#pragma once

#include "records/CFieldDesc.h"
#include "records/CTerminalInfo.h"

#include <climits>

namespace rkservice {

// One order placed through a module.
class ITSM_PLATFORM_EXPORT COrderDetail : public IData
{
public:
    enum EItem {
        ITEM_m_strOrderDate = 1,
        ITEM_m_strOrderTime,
        ITEM_m_nSeqNo,
        ITEM_m_strSecCode,
        ITEM_m_strSecName,
        ITEM_m_nDirection,
        ITEM_m_dOrderPrice,
        ITEM_m_nOrderQty,
        ITEM_m_nFilledQty,
        ITEM_m_nOrderStatus,
        ITEM_m_nOrderNo,
        ITEM_m_strFundAccount,
        ITEM_m_strTerminal
    };

    static const int kNoOrderNo = INT_MAX; // m_nOrderNo not set

    // The service's sequence number is unique within a day; an order may lack an order number.
    std::string getKey() const override { return m_strOrderDate + "_" + std::to_string(m_nSeqNo); }
    // The terminal record is copied too.
    IDataPtr clone() const override
    {
        boost::shared_ptr<COrderDetail> copy(new COrderDetail(*this));
        if (m_ptrTerminalInfo)
            copy->m_ptrTerminalInfo.reset(new CTerminalInfo(*m_ptrTerminalInfo));
        return copy;
    }

    static const std::vector<CFieldDesc>& fields();

    std::string m_strOrderDate; // yyyyMMdd
    std::string m_strOrderTime; // HHmmss
    int m_nSeqNo = 0;
    std::string m_strSecCode;
    std::string m_strSecName;
    int m_nDirection = 0; // ETradeDirection
    double m_dOrderPrice = 0;
    int m_nOrderQty = 0;
    int m_nFilledQty = 0;
    int m_nOrderStatus = 0; // EOrderStatus
    int m_nOrderNo = kNoOrderNo;
    std::string m_strFundAccount;
    std::string m_strTerminal; // written by the trade query, not by the service
    CTerminalInfoPtr m_ptrTerminalInfo; // may be empty
};

} // namespace rkservice
