#pragma once

#include "PlatformExport.h"

#include <QString>

namespace UW {

// Receiver of kit events. A target returns true for what it handles and passes the rest on.
class ITSM_PLATFORM_EXPORT CEventDeliverer
{
public:
    virtual ~CEventDeliverer();
    virtual bool handleEvent(int event, int id, int sub, QString text, void* data) = 0;
};

} // namespace UW
