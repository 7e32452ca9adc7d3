#pragma once

namespace rkservice {

// Data type codes of the service.
enum EDataType {
    DATA_TYPE_ACCOUNT = 12203,
    DATA_TYPE_USER = 12208,
    DATA_TYPE_FRAMEWORK_WHITE = 12398,
    DATA_TYPE_NETWORK_WHITE = 12407,
    DATA_TYPE_TRADE_STATS = 1025,
    DATA_TYPE_DEAL = 544,
    DATA_TYPE_ORDER = 542,
    // The host's trail of operations (rkservice::CAuditEntry), read-only.
    DATA_TYPE_AUDIT_TRAIL = 12990,
    // The host's usage of the whitelist entries (rkservice::CUsageEntry), read-only.
    DATA_TYPE_WHITELIST_USAGE = 12991
};

// Operation codes of an operate request.
enum EOperateType {
    OPERATE_SAVE = 0,
    OPERATE_ADD = 2,
    OPERATE_DELETE = 3,
    OPERATE_FORCE_STOP = 7
};

} // namespace rkservice
