#pragma once

#include "PlatformExport.h"

#include <boost/shared_ptr.hpp>
#include <QMetaType>
#include <string>
#include <vector>

namespace rkservice {

class IData;
typedef boost::shared_ptr<IData> IDataPtr;

// Base of every record the service hands out.
class ITSM_PLATFORM_EXPORT IData
{
public:
    virtual ~IData();
    virtual std::string getKey() const = 0;
    // A deep copy: shares nothing the caller may change afterwards.
    virtual IDataPtr clone() const = 0;
    // Makes `other`, a record of exactly this one's type, a deep copy of this one in its own
    // memory (its texts and lists keep what they had allocated); false, `other` unchanged, when
    // the types differ or the type cannot.
    virtual bool copyInto(IData& other) const;
};

} // namespace rkservice

// The host registers this under "std::vector<rkservice::IDataPtr>"; signals use the same spelling.
Q_DECLARE_METATYPE(std::vector<rkservice::IDataPtr>)
