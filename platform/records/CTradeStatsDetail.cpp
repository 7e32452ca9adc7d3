/*
 * Describes the members of a trade statistics record as a table, so that generic code can read and
 * write its date, account key, counts and amounts by field id. CRecordFields returns it for the
 * matching data type.
 */
#include "records/CTradeStatsDetail.h"

namespace rkservice {

const std::vector<CFieldDesc>& CTradeStatsDetail::fields()
{
    typedef CTradeStatsDetail R;
    // No entry passes the stored flag, so it defaults to true and the whole table is kept by the
    // service. Counts leave decimals at 0, while amounts ask for 2 places.
    static const std::vector<CFieldDesc> list = {
        CFieldDesc::field<&R::m_strTradeDate>(ITEM_m_strTradeDate, "trade_date", "交易日期", FIELD_DATE),
        CFieldDesc::field<&R::m_accountInfoKey>(ITEM_m_accountInfoKey, "account_key", "账号", FIELD_TEXT),
        CFieldDesc::field<&R::m_nOrderCount>(ITEM_m_nOrderCount, "order_count", "委托笔数", FIELD_INT),
        CFieldDesc::field<&R::m_nDealCount>(ITEM_m_nDealCount, "deal_count", "成交笔数", FIELD_INT),
        CFieldDesc::field<&R::m_nCancelCount>(ITEM_m_nCancelCount, "cancel_count", "撤单笔数", FIELD_INT),
        CFieldDesc::field<&R::m_dBuyAmount>(ITEM_m_dBuyAmount, "buy_amount", "买入金额", FIELD_NUMBER, 2),
        CFieldDesc::field<&R::m_dSellAmount>(ITEM_m_dSellAmount, "sell_amount", "卖出金额", FIELD_NUMBER, 2),
        CFieldDesc::field<&R::m_dDealAmount>(ITEM_m_dDealAmount, "deal_amount", "成交总额", FIELD_NUMBER, 2),
    };
    return list;
}

} // namespace rkservice
