/*
 * Describes the members of an order record as a table, through which generic code reaches them by
 * field id. The accessors cast without a check, so a caller must know, or ask the entry's is(),
 * that the record is a COrderDetail. CRecordFields returns this table for the order data type.
 */
#include "records/COrderDetail.h"

namespace rkservice {

const std::vector<CFieldDesc>& COrderDetail::fields()
{
    typedef COrderDetail R;
    // Direction and status are numbers shown by name, so their entries also give the enum type to
    // look the name up in. An order without a number still yields one here: number() on order_no
    // returns kNoOrderNo, 2147483647, which a double holds exactly, so readers must test for it.
    // The terminal is marked as not stored.
    static const std::vector<CFieldDesc> list = {
        CFieldDesc::field<&R::m_strOrderDate>(ITEM_m_strOrderDate, "order_date", "委托日期", FIELD_DATE),
        CFieldDesc::field<&R::m_strOrderTime>(ITEM_m_strOrderTime, "order_time", "委托时间", FIELD_TIME),
        CFieldDesc::field<&R::m_nSeqNo>(ITEM_m_nSeqNo, "seq_no", "序号", FIELD_INT),
        CFieldDesc::field<&R::m_strSecCode>(ITEM_m_strSecCode, "sec_code", "证券代码", FIELD_TEXT),
        CFieldDesc::field<&R::m_strSecName>(ITEM_m_strSecName, "sec_name", "证券名称", FIELD_TEXT),
        CFieldDesc::field<&R::m_nDirection>(ITEM_m_nDirection, "direction", "买卖方向", FIELD_ENUM, 0, "rkservice::ETradeDirection"),
        CFieldDesc::field<&R::m_dOrderPrice>(ITEM_m_dOrderPrice, "order_price", "委托价格", FIELD_NUMBER, 3),
        CFieldDesc::field<&R::m_nOrderQty>(ITEM_m_nOrderQty, "order_qty", "委托数量", FIELD_INT),
        CFieldDesc::field<&R::m_nFilledQty>(ITEM_m_nFilledQty, "filled_qty", "成交数量", FIELD_INT),
        CFieldDesc::field<&R::m_nOrderStatus>(ITEM_m_nOrderStatus, "order_status", "委托状态", FIELD_ENUM, 0, "rkservice::EOrderStatus"),
        CFieldDesc::field<&R::m_nOrderNo>(ITEM_m_nOrderNo, "order_no", "委托编号", FIELD_INT),
        CFieldDesc::field<&R::m_strFundAccount>(ITEM_m_strFundAccount, "fund_account", "资金账号", FIELD_TEXT),
        CFieldDesc::field<&R::m_strTerminal>(ITEM_m_strTerminal, "terminal", "终端", FIELD_TEXT, 0, nullptr, false),
    };
    return list;
}

} // namespace rkservice
