#pragma once

#include "records/TradeTypes.h"

#include "PlatformExport.h"

#include <map>
#include <string>

namespace rkservice {

// Display names of the values of the service's enum types.
class ITSM_PLATFORM_EXPORT TypeManager
{
public:
    static TypeManager* instance();

    // The name of `value` in the enum type named `enumTypeName` ("rkservice::EOrderStatus");
    // the value in decimal when the type or the value is unknown.
    std::string getEnumItemName(const std::string& enumTypeName, int value, EVoTraderType traderType) const;

private:
    TypeManager();

    std::map<std::string, std::map<int, std::string>> m_mapNames;
};

} // namespace rkservice
