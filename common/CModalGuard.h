#pragma once

#include "kds_panels_export.h"

#include <QObject>
#include <QPointer>

namespace KDS {

// Tells whether an object outlived a modal box or dialog. Such a box runs a nested event
// loop, and whatever is delivered there (the host closing, a deleteLater) may destroy the
// panel or dialog that opened it: take a guard before the box, ask it after.
class KDS_PANELS_EXPORT CModalGuard
{
public:
    explicit CModalGuard(QObject* owner);

    bool alive() const;

private:
    QPointer<QObject> m_pOwner;
};

} // namespace KDS
