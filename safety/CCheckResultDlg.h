#pragma once

#include "kds_panels_export.h"
#include "kit/CCommonDialog.h"

#include <set>
#include <string>

namespace UW {
class CStandardSimpleTable;
}

namespace KDS {

// Lists the illegal connections found by the last safety check of a module row.
class KDS_PANELS_EXPORT CCheckResultDlg : public UW::CCommonDialog
{
public:
    explicit CCheckResultDlg(QWidget* parent = nullptr);
    ~CCheckResultDlg() override;

    void setData(const std::set<std::string>& addresses);

private:
    void createUi();
    void refreshTable();

    UW::CStandardSimpleTable* m_pTable = nullptr;
    std::set<std::string> m_setAddresses;
};

} // namespace KDS
