/*
 * Hosts three query pages, for statistics, deals and orders, in one tab control and gives them the
 * same module name and account map. setModuleInfo only stores that context and sets the title;
 * exec passes it to the pages just before showing. A caller therefore sets the module first and
 * then calls exec.
 */
#include "tradequery/CStrengthenTradeQueryDialog.h"

#include "kit/CStandardTabControl.h"
#include "records/DataTypes.h"
#include "tradequery/CStrengthenTradeQueryWidget.h"

namespace KDS {

CStrengthenTradeQueryDialog::CStrengthenTradeQueryDialog(QWidget* parent) : UW::CCommonDialog(parent)
{
    setFixedSize(1100, 650);
    createUi();
}

CStrengthenTradeQueryDialog::~CStrengthenTradeQueryDialog() = default;

void CStrengthenTradeQueryDialog::createUi()
{
    m_pTabs = new UW::CStandardTabControl(this);
    m_pStatsWidget = new CStrengthenTradeQueryWidget(rkservice::DATA_TYPE_TRADE_STATS, m_pTabs);
    m_pTabs->addTabWidget(QStringLiteral("交易统计"), m_pStatsWidget, nullptr);
    m_pDealWidget = new CStrengthenTradeQueryWidget(rkservice::DATA_TYPE_DEAL, m_pTabs);
    m_pTabs->addTabWidget(QStringLiteral("成交明细"), m_pDealWidget, nullptr);
    m_pOrderWidget = new CStrengthenTradeQueryWidget(rkservice::DATA_TYPE_ORDER, m_pTabs);
    m_pTabs->addTabWidget(QStringLiteral("委托明细"), m_pOrderWidget, nullptr);
    setInnerWidget(m_pTabs);
}

void CStrengthenTradeQueryDialog::setModuleInfo(QString moduleName, const std::map<std::string, rkservice::IDataPtr>& accounts)
{
    m_strModuleName = moduleName;
    if (&accounts != &m_mapAccounts)
        m_mapAccounts = accounts;
    setTitle(QStringLiteral("交易查询 - ") + moduleName);
}

int CStrengthenTradeQueryDialog::exec()
{
    // The reset comes before the new module, so that the rows and dates of the previous showing
    // are gone and a query still running is retired by the time the page takes its new context.
    for (CStrengthenTradeQueryWidget* page : {m_pStatsWidget, m_pDealWidget, m_pOrderWidget}) {
        if (!page)
            continue;
        page->resetQuery();
        page->setModuleInfo(m_strModuleName, m_mapAccounts);
    }
    return UW::CCommonDialog::exec();
}

bool CStrengthenTradeQueryDialog::handleEvent(int event, int id, int sub, QString text, void* data)
{
    return UW::CBaseDialog::handleEvent(event, id, sub, text, data);
}

} // namespace KDS
