#pragma once

#include "kds_panels_export.h"

#include <QString>

namespace KDS {

// Tells from a failed operation's text whether the service refused the entry itself (a name
// taken, a revision changed meanwhile, a right missing) or could not do the work at all (the
// connection, the database or the server, an outcome it cannot tell). After the second kind the
// entry dialog comes back with what was typed: saving it again later may well succeed.
class KDS_PANELS_EXPORT CSaveFailure
{
public:
    static bool isEntryRefusal(const QString& message);
};

} // namespace KDS
