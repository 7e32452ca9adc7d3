#pragma once

#include "kds_panels_export.h"
#include "kit/CCommonDialog.h"
#include "records/IData.h"

#include <QString>
#include <map>
#include <string>

namespace UW {
class CStandardTabControl;
}

namespace KDS {

class CStrengthenTradeQueryWidget;

// The trade statistics, deals and orders of one module, one page each. Every showing starts
// empty, with default dates, for the module handed over last.
class KDS_PANELS_EXPORT CStrengthenTradeQueryDialog : public UW::CCommonDialog
{
public:
    explicit CStrengthenTradeQueryDialog(QWidget* parent);
    ~CStrengthenTradeQueryDialog() override;

    void setModuleInfo(QString moduleName, const std::map<std::string, rkservice::IDataPtr>& accounts);
    int exec() override;
    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

    CStrengthenTradeQueryWidget* statsWidget() const { return m_pStatsWidget; }
    CStrengthenTradeQueryWidget* dealWidget() const { return m_pDealWidget; }
    CStrengthenTradeQueryWidget* orderWidget() const { return m_pOrderWidget; }
    UW::CStandardTabControl* tabControl() const { return m_pTabs; }

private:
    void createUi();

    CStrengthenTradeQueryWidget* m_pStatsWidget = nullptr;
    CStrengthenTradeQueryWidget* m_pDealWidget = nullptr;
    CStrengthenTradeQueryWidget* m_pOrderWidget = nullptr;
    QString m_strModuleName;
    std::map<std::string, rkservice::IDataPtr> m_mapAccounts;
    UW::CStandardTabControl* m_pTabs = nullptr;
};

} // namespace KDS
