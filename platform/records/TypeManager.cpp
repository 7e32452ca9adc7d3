/*
 * Turns enum values into Chinese display names through a two-level map, first by type name, then
 * by value. The constructor fills the map and lookups only read it, so the one shared instance
 * needs no lock.
 */
#include "records/TypeManager.h"

namespace rkservice {

TypeManager::TypeManager()
{
    m_mapNames["rkservice::EVOBrokerType"] = {
        {VO_BROKER_STOCK, "普通账户"},
        {VO_BROKER_FUTURE, "期货账户"},
        {VO_BROKER_OPTION, "期权账户"},
        {VO_BROKER_CREDIT, "信用账户"},
    };
    m_mapNames["rkservice::ETradeDirection"] = {
        {TRADE_DIRECTION_BUY, "买入"},
        {TRADE_DIRECTION_SELL, "卖出"},
    };
    // The keys are character codes: '8' is stored as 56, so passing the number 8 yields "8", not
    // 废单.
    m_mapNames["rkservice::EOrderStatus"] = {
        {ORDER_STATUS_UNSENT, "未报"},
        {ORDER_STATUS_PENDING, "待报"},
        {ORDER_STATUS_SENT, "已报"},
        {ORDER_STATUS_SENT_CANCELLING, "已报待撤"},
        {ORDER_STATUS_PARTIAL_CANCELLING, "部成待撤"},
        {ORDER_STATUS_PARTIAL_CANCELLED, "部撤"},
        {ORDER_STATUS_CANCELLED, "已撤"},
        {ORDER_STATUS_PARTIAL_FILLED, "部成"},
        {ORDER_STATUS_REJECTED, "废单"},
        {ORDER_STATUS_FILLED, "已成"},
    };
}

TypeManager* TypeManager::instance()
{
    // Built on the first call; C++11 lets one thread construct it while others wait.
    static TypeManager manager;
    return &manager;
}

std::string TypeManager::getEnumItemName(const std::string& enumTypeName, int value, EVoTraderType) const
{
    auto type = m_mapNames.find(enumTypeName);
    if (type != m_mapNames.end()) {
        auto it = type->second.find(value);
        if (it != type->second.end())
            return it->second;
    }
    return std::to_string(value);
}

} // namespace rkservice
