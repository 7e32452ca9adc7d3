#pragma once

#include "kds_panels_export.h"
#include "kit/CCommonDialog.h"
#include "safety/CCheckReport.h"

#include <set>
#include <string>

namespace UW {
class CSimpleTextWidget;
class CStandardSimpleTable;
} // namespace UW

namespace KDS {

// Lists the illegal connections found by the last safety check of a module row.
class KDS_PANELS_EXPORT CCheckResultDlg : public UW::CCommonDialog
{
public:
    explicit CCheckResultDlg(QWidget* parent = nullptr);
    ~CCheckResultDlg() override;

    void setData(const std::set<std::string>& addresses);
    // The module checked, named above the list: the dialog is shown for one row's module.
    void setModuleName(const QString& name);
    // Beside the table: each address's tooltip says when the check first and last saw it, how
    // often, and the whitelist entries nearest to it; the lines under the table say how the
    // check watched and which processes (executable and MD5). Kept until the next call.
    void setDetails(const CCheckReport& report);

private:
    void createUi();
    void refreshTable();
    QString addressTip(int row) const;

    UW::CStandardSimpleTable* m_pTable = nullptr;
    std::set<std::string> m_setAddresses;
    UW::CSimpleTextWidget* m_pModuleLine = nullptr;
    CCheckReport m_details;
    UW::CSimpleTextWidget* m_pMethodLine = nullptr;
    UW::CSimpleTextWidget* m_pProcessLine = nullptr;
    UW::CSimpleTextWidget* m_pDigestLine = nullptr;
};

} // namespace KDS
