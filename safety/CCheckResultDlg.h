#pragma once

#include "kds_panels_export.h"
#include "kit/CCommonDialog.h"
#include "safety/CCheckSightings.h"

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
    // Beside each address: when the check first and last saw it, how often, and the whitelist
    // entries nearest to it. Kept until the next call.
    void setDetails(const CCheckSightings& sightings, const std::set<std::string>& whitelist);

private:
    void createUi();
    void refreshTable();

    UW::CStandardSimpleTable* m_pTable = nullptr;
    std::set<std::string> m_setAddresses;
    CCheckSightings m_sightings;
    std::set<std::string> m_setWhiteList;
};

} // namespace KDS
