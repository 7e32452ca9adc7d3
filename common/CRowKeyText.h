#pragma once

#include "kds_panels_export.h"

#include <QString>

namespace KDS {

// A row's key for the kit's delegates, QString::number(row), written into one string kept from
// row to row: filling a table then costs no allocation and no locale formatting per key. GUI
// thread only; the text holds until the next call (the delegates copy what they keep).
class KDS_PANELS_EXPORT CRowKeyText
{
public:
    static const QString& of(int row);
};

} // namespace KDS
