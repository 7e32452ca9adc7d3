#pragma once

#include "records/IData.h"
#include "utils/CLifeGuard.h"

#include <QDateTime>
#include <QDockWidget>
#include <QTimer>
#include <boost/shared_ptr.hpp>
#include <vector>

class QCheckBox;
class QSpinBox;

namespace UW {
class CStandardTable;
}
namespace KDS {
class CTableCountLine;
}

// The dock "使用情况": for the client the window works against, when each network entry was
// last seen by a safety check (per admin client, with the number of check intervals) and when
// each module last ran, by whom and from where. "未使用超过 N 天" keeps the entries not used
// within the last N days (never used included); sorted and exported like every kit table.
class CUsageDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit CUsageDock(QWidget* parent = nullptr);
    ~CUsageDock() override;

    enum EColumn {
        COL_KIND, COL_NAME, COL_TARGET, COL_CLIENT, COL_LAST_USED, COL_COUNT, COL_USER, COL_ADDRESS, COL_IDLE_DAYS,
        COLUMN_COUNT
    };

    void setClient(const QString& clientName);
    void refreshSoon();
    void refresh();
    // Only entries unused for more than `days` days (a negative number: every entry).
    void setUnusedFilter(int days);
    // What "now" is for the filter and the idle days (tests); invalid: the clock.
    void setNow(const QDateTime& now) { m_now = now; }

    UW::CStandardTable* table() const { return m_pTable; }

signals:
    void sigUsage(bool ok, const std::vector<rkservice::IDataPtr>& records, QString message);
    void sigLoaded();

private:
    void slotUsage(bool ok, const std::vector<rkservice::IDataPtr>& records, QString message);
    void applyFilter();

    QString m_strClientName;
    QCheckBox* m_pUnusedCheck = nullptr;
    QSpinBox* m_pDaysEdit = nullptr;
    UW::CStandardTable* m_pTable = nullptr;
    KDS::CTableCountLine* m_pCountLine = nullptr;
    std::vector<rkservice::IDataPtr> m_vecEntries;
    QDateTime m_now;
    QTimer m_refreshTimer;
    bool m_bStale = false; // a refresh was asked for while hidden
    boost::shared_ptr<utils::CLifeGuard> m_pLifeGuard;
};
