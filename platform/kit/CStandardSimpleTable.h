#pragma once

#include "kit/CStandardTable.h"

namespace UW {

// The same table in the plain look (no grid, no header menu). Rows are removed with
// removeRow(), whose row keys follow the rows (see CStandardTable::removeRow).
class ITSM_PLATFORM_EXPORT CStandardSimpleTable : public CStandardTable
{
    Q_OBJECT
public:
    CStandardSimpleTable(int id, QWidget* parent = nullptr, int menuFlags = 0);
    ~CStandardSimpleTable() override;
};

} // namespace UW
