/*
 * Watches an owner through a QPointer, null once it is destroyed.
 */
#include "common/CModalGuard.h"

namespace KDS {

CModalGuard::CModalGuard(QObject* owner) : m_pOwner(owner) {}

bool CModalGuard::alive() const
{
    return !m_pOwner.isNull();
}

} // namespace KDS
