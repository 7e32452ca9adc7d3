#pragma once

#include "kds_panels_export.h"
#include "kit/CDeferredCall.h"
#include "kit/CSimpleTextWidget.h"

namespace UW {
class CStandardTable;
}

namespace KDS {

// The line under a whitelist table: "共 N 条", while a filter stands "筛选出 M / N 条", and
// "无匹配项" when it matches nothing. M is counted from the table as its rows come and go.
class KDS_PANELS_EXPORT CTableCountLine : public UW::CSimpleTextWidget
{
    Q_OBJECT
public:
    CTableCountLine(UW::CStandardTable* table, QWidget* parent);
    ~CTableCountLine() override;

    static constexpr int kHeight = 22;

    // A filter stands over `total` entries, or (false) the table shows them all.
    void setFilter(bool standing, int total);
    void refresh();

private:
    UW::CStandardTable* m_pTable;
    bool m_bFiltered = false;
    int m_nTotal = 0;
    UW::CDeferredCall m_refreshCall{this, [this] { refresh(); }};
};

} // namespace KDS
