#pragma once

#include "PlatformExport.h"

#include <boost/shared_ptr.hpp>
#include <QMetaType>
#include <string>
#include <vector>

namespace rkservice {

// Base of every record the service hands out.
class ITSM_PLATFORM_EXPORT IData
{
public:
    virtual ~IData();
    virtual std::string getKey() const = 0;
};

typedef boost::shared_ptr<IData> IDataPtr;

} // namespace rkservice

// The host registers this under "std::vector<rkservice::IDataPtr>"; signals use the same spelling.
Q_DECLARE_METATYPE(std::vector<rkservice::IDataPtr>)
