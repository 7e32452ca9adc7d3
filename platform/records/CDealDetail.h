#pragma once

#include "records/CFieldDesc.h"
#include "records/CTerminalInfo.h"

namespace rkservice {

// One deal (a fill) of an order placed through a module.
class ITSM_PLATFORM_EXPORT CDealDetail : public IData
{
public:
    enum EItem {
        ITEM_m_strDealDate = 1,
        ITEM_m_strDealTime,
        ITEM_m_strSecCode,
        ITEM_m_strSecName,
        ITEM_m_nDirection,
        ITEM_m_dDealPrice,
        ITEM_m_nDealQty,
        ITEM_m_dDealAmount,
        ITEM_m_dComssion,
        ITEM_m_strDealNo,
        ITEM_m_nOrderNo,
        ITEM_m_strFundAccount,
        ITEM_m_strTerminal
    };

    // A deal number is unique within a day and fund account.
    std::string getKey() const override
    {
        // One allocation: the table asks for every row's key.
        std::string key;
        key.reserve(m_strDealDate.size() + m_strFundAccount.size() + m_strDealNo.size() + 2);
        key.append(m_strDealDate).append(1, '_').append(m_strFundAccount).append(1, '_').append(m_strDealNo);
        return key;
    }
    // The terminal record is copied too.
    IDataPtr clone() const override
    {
        boost::shared_ptr<CDealDetail> copy(new CDealDetail(*this));
        if (m_ptrTerminalInfo)
            copy->m_ptrTerminalInfo.reset(new CTerminalInfo(*m_ptrTerminalInfo));
        return copy;
    }

    static const std::vector<CFieldDesc>& fields();

    std::string m_strDealDate; // yyyyMMdd
    std::string m_strDealTime; // HHmmss
    std::string m_strSecCode;
    std::string m_strSecName;
    int m_nDirection = 0; // ETradeDirection
    double m_dDealPrice = 0;
    int m_nDealQty = 0;
    double m_dDealAmount = 0;
    double m_dComssion = 0; // commission
    std::string m_strDealNo;
    int m_nOrderNo = 0;
    std::string m_strFundAccount;
    std::string m_strTerminal; // written by the trade query, not by the service
    CTerminalInfoPtr m_ptrTerminalInfo; // may be empty
};

} // namespace rkservice
