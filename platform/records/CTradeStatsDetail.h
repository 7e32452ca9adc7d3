#pragma once

#include "records/CFieldDesc.h"

namespace rkservice {

// One account's trading through a module on one day.
class ITSM_PLATFORM_EXPORT CTradeStatsDetail : public IData
{
public:
    enum EItem {
        ITEM_m_strTradeDate = 1,
        ITEM_m_accountInfoKey,
        ITEM_m_nOrderCount,
        ITEM_m_nDealCount,
        ITEM_m_nCancelCount,
        ITEM_m_dBuyAmount,
        ITEM_m_dSellAmount,
        ITEM_m_dDealAmount
    };

    // Day and account name one row of statistics.
    std::string getKey() const override
    {
        // One allocation: the table asks for every row's key.
        std::string key;
        key.reserve(m_strTradeDate.size() + m_accountInfoKey.size() + 1);
        key.append(m_strTradeDate).append(1, '_').append(m_accountInfoKey);
        return key;
    }
    IDataPtr clone() const override { return IDataPtr(new CTradeStatsDetail(*this)); }

    static const std::vector<CFieldDesc>& fields();

    std::string m_strTradeDate;   // yyyyMMdd
    std::string m_accountInfoKey; // getKey() of the account record
    int m_nOrderCount = 0;
    int m_nDealCount = 0;
    int m_nCancelCount = 0;
    double m_dBuyAmount = 0;
    double m_dSellAmount = 0;
    double m_dDealAmount = 0;
};

} // namespace rkservice
