#pragma once

namespace rkservice {

// Kinds of trading a table or a name lookup is for; bit flags.
enum EVoTraderType {
    VO_TRADER_NONE = 0,
    VO_TRADER_STOCK = 0x1,
    VO_TRADER_FUTURE = 0x2,
    VO_TRADER_OPTION = 0x4,
    VO_TRADER_CREDIT = 0x8,
    VO_TRADER_ALL = 0x1DFFF
};

// The kind of an account's broker (enum type name "rkservice::EVOBrokerType").
enum EVOBrokerType {
    VO_BROKER_STOCK = 1,
    VO_BROKER_FUTURE = 2,
    VO_BROKER_OPTION = 3,
    VO_BROKER_CREDIT = 4
};

// Buy or sell (enum type name "rkservice::ETradeDirection").
enum ETradeDirection {
    TRADE_DIRECTION_BUY = 1,
    TRADE_DIRECTION_SELL = 2
};

// State of an order, as its character code (enum type name "rkservice::EOrderStatus").
enum EOrderStatus {
    ORDER_STATUS_UNSENT = '0',
    ORDER_STATUS_PENDING = '1',
    ORDER_STATUS_SENT = '2',
    ORDER_STATUS_SENT_CANCELLING = '3',
    ORDER_STATUS_PARTIAL_CANCELLING = '4',
    ORDER_STATUS_PARTIAL_CANCELLED = '5',
    ORDER_STATUS_CANCELLED = '6',
    ORDER_STATUS_PARTIAL_FILLED = '7',
    ORDER_STATUS_REJECTED = '8', // 56: refused before it reached the exchange
    ORDER_STATUS_FILLED = '9'
};

} // namespace rkservice
