/*
 * Describes the members of a deal record as a table, so that code holding only an IData can read
 * and write them by field id. Each entry ties an ITEM_ id to a member, a store column, a heading
 * and a display kind. CRecordFields hands out the same table by data type, and CFieldDesc::find
 * picks single entries from it.
 */
#include "records/CDealDetail.h"

namespace rkservice {

const std::vector<CFieldDesc>& CDealDetail::fields()
{
    typedef CDealDetail R;
    // Built once, on the first call, so references and entry pointers stay valid afterwards. The
    // kind must fit the member: field() sets only text and setText for a string and only number
    // and setNumber otherwise, so FIELD_NUMBER on a string would leave number null. The last entry
    // passes stored as false because the client fills the terminal in.
    static const std::vector<CFieldDesc> list = {
        CFieldDesc::field<&R::m_strDealDate>(ITEM_m_strDealDate, "deal_date", "成交日期", FIELD_DATE),
        CFieldDesc::field<&R::m_strDealTime>(ITEM_m_strDealTime, "deal_time", "成交时间", FIELD_TIME),
        CFieldDesc::field<&R::m_strSecCode>(ITEM_m_strSecCode, "sec_code", "证券代码", FIELD_TEXT),
        CFieldDesc::field<&R::m_strSecName>(ITEM_m_strSecName, "sec_name", "证券名称", FIELD_TEXT),
        CFieldDesc::field<&R::m_nDirection>(ITEM_m_nDirection, "direction", "买卖方向", FIELD_ENUM, 0, "rkservice::ETradeDirection"),
        CFieldDesc::field<&R::m_dDealPrice>(ITEM_m_dDealPrice, "deal_price", "成交价格", FIELD_NUMBER, 3),
        CFieldDesc::field<&R::m_nDealQty>(ITEM_m_nDealQty, "deal_qty", "成交数量", FIELD_INT),
        CFieldDesc::field<&R::m_dDealAmount>(ITEM_m_dDealAmount, "deal_amount", "成交金额", FIELD_NUMBER, 2),
        CFieldDesc::field<&R::m_dComssion>(ITEM_m_dComssion, "commission", "手续费", FIELD_NUMBER, 2),
        CFieldDesc::field<&R::m_strDealNo>(ITEM_m_strDealNo, "deal_no", "成交编号", FIELD_TEXT),
        CFieldDesc::field<&R::m_nOrderNo>(ITEM_m_nOrderNo, "order_no", "委托编号", FIELD_INT),
        CFieldDesc::field<&R::m_strFundAccount>(ITEM_m_strFundAccount, "fund_account", "资金账号", FIELD_TEXT),
        CFieldDesc::field<&R::m_strTerminal>(ITEM_m_strTerminal, "terminal", "终端", FIELD_TEXT, 0, nullptr, false),
    };
    return list;
}

} // namespace rkservice
