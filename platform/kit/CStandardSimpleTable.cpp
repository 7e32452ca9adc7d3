/*
 * Builds a standard table whose frame is set up with the simple flag.
 */
#include "kit/CStandardSimpleTable.h"

namespace UW {

CStandardSimpleTable::CStandardSimpleTable(int id, QWidget* parent, int menuFlags)
    : CStandardTable(id, parent, menuFlags, true)
{
}

CStandardSimpleTable::~CStandardSimpleTable() = default;

} // namespace UW
