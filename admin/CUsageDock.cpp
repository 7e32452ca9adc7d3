/*
 * Shows usage records in a table in two stages: refresh() queries the service asynchronously and
 * slotUsage() keeps the answer in m_vecEntries, from which applyFilter() rebuilds the rows.
 * Changing the filter therefore needs no new query. sigUsage stands between the query's callback
 * and the slot, so that an answer arriving on another thread is queued to the dock's own. A
 * refresh asked for while the dock is out of sight only sets m_bStale, and the read is made up for
 * when the dock becomes visible.
 */
#include "CUsageDock.h"

#include "CTableDockFrame.h"

#include "common/CServiceRoute.h"
#include "common/CTableCountLine.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardTable.h"
#include "records/CItsmQueryDataReq.h"
#include "records/CUsageEntry.h"
#include "records/DataTypes.h"
#include "store/CUsageFilter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

using rkservice::CUsageEntry;

namespace {
// The wait restarts with each refreshSoon(), so a burst costs one query: calls at 0, 100 and 150
// ms lead to a single refresh at 350 ms.
const int kRefreshDelayMs = 200;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
} // namespace

CUsageDock::CUsageDock(QWidget* parent) : QDockWidget(QStringLiteral("使用情况"), parent), m_pLifeGuard(utils::CLifeGuard::create())
{
    CTableDockFrame frame(this, QStringLiteral("usage"));
    QWidget* bar = frame.bar();
    QHBoxLayout* row = frame.row();
    m_pUnusedCheck = new QCheckBox(QStringLiteral("未使用超过"), bar);
    m_pUnusedCheck->setObjectName(QStringLiteral("usageUnused"));
    row->addWidget(m_pUnusedCheck);
    m_pDaysEdit = new QSpinBox(bar);
    m_pDaysEdit->setObjectName(QStringLiteral("usageDays"));
    m_pDaysEdit->setRange(0, 3650);
    m_pDaysEdit->setValue(30);
    row->addWidget(m_pDaysEdit);
    row->addWidget(new QLabel(QStringLiteral("天"), bar));
    UW::CSmallNormalButton* refreshButton = frame.endBar();

    m_pTable = frame.addTable({QStringLiteral("类型"), QStringLiteral("名称"), QStringLiteral("地址/MD5"), QStringLiteral("客户端"),
                               QStringLiteral("最近使用"), QStringLiteral("次数"), QStringLiteral("最近用户"),
                               QStringLiteral("来源地址"), QStringLiteral("未使用天数")},
                              QStringLiteral("使用情况"));
    m_pCountLine = frame.finish(m_pTable);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CUsageDock::refresh);
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Makes up for a refresh() skipped while out of sight; without it the dock would show old
        // rows until the next request.
        if (visible && m_bStale)
            refresh();
    });
    connect(m_pUnusedCheck, &QCheckBox::toggled, this, &CUsageDock::applyFilter);
    connect(m_pDaysEdit, QOverload<int>::of(&QSpinBox::valueChanged), this, &CUsageDock::applyFilter);
    connect(refreshButton, &QPushButton::clicked, this, &CUsageDock::refresh);
    connect(this, &CUsageDock::sigUsage, this, &CUsageDock::slotUsage);
}

// The query callback captures `this`; invalidating the guard first keeps an answer still under way
// from reaching a dock that is being destroyed.
CUsageDock::~CUsageDock()
{
    m_pLifeGuard->invalidate();
}

void CUsageDock::setClient(const QString& clientName)
{
    // The same name again keeps the rows on screen while the new answer is awaited, so a repeated
    // call does not blank the table.
    if (clientName != m_strClientName) {
        m_vecEntries.clear(); // another client's usage must not stay on screen
        applyFilter();
    }
    m_strClientName = clientName;
    refresh();
}

void CUsageDock::refreshSoon()
{
    m_refreshTimer.start();
}

void CUsageDock::refresh()
{
    // A delayed refresh still pending is covered by this one, so it is not run a second time.
    m_refreshTimer.stop();
    // Read only while shown: it reads the usage of every entry and fills a row for each on the
    // GUI thread, and every module push asks for it. At 100 000 + 100 000 entries that held up
    // each push's repaint of the module list by 6-8 s (2 cores), and the start-up by its read. A
    // tab behind another is not hidden but moved out of sight: nothing of it is visible.
    if (!isVisible() || visibleRegion().isEmpty()) {
        m_bStale = true;
        return;
    }
    m_bStale = false;
    boost::shared_ptr<rkservice::CItsmQueryDataReq> req(new rkservice::CItsmQueryDataReq());
    req->m_nDataType = rkservice::DATA_TYPE_WHITELIST_USAGE;
    KDS::CServiceRoute::queryAsync(
        m_strClientName, req,
        utils::CLifeGuard::guard(m_pLifeGuard,
                                 utils::CLifeGuard::QueryCallback(
                                     [this](const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records, bson::BSONObj) {
                                         emit sigUsage(err.isSuccess(), records, qs(err.errorMsg()));
                                     })));
}

void CUsageDock::setUnusedFilter(int days)
{
    m_pUnusedCheck->setChecked(days >= 0);
    if (days >= 0)
        m_pDaysEdit->setValue(days);
    // The two setters signal only on a change, so when both already hold the wanted values this
    // call is what refilters. A negative `days` leaves the number in the spin box as it was, and
    // one above 3650 is cut to 3650.
    applyFilter();
}

void CUsageDock::slotUsage(bool ok, const std::vector<rkservice::IDataPtr>& records, QString message)
{
    // A failed read keeps the entries and rows of the last good one: only the count line tells of
    // it, and sigLoaded is not emitted.
    if (!ok) {
        m_pCountLine->setText(QStringLiteral("无法读取使用情况: %1").arg(message));
        return;
    }
    m_vecEntries = records;
    applyFilter();
    emit sigLoaded();
}

void CUsageDock::applyFilter()
{
    const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTime();
    const CUsageFilter usage(m_vecEntries, now);
    const bool filtered = m_pUnusedCheck->isChecked();
    m_pTable->clear();
    for (const rkservice::IDataPtr& data : m_vecEntries) {
        const auto* e = dynamic_cast<const CUsageEntry*>(data.get());
        if (!e)
            continue;
        if (filtered && !usage.unusedFor(*e, m_pDaysEdit->value()))
            continue;
        const QDateTime used = CUsageFilter::usedAt(e->m_strLastUsed);
        const bool net = e->m_nKind == CUsageEntry::Network;
        const int r = m_pTable->appendRow();
        m_pTable->setItemText(r, COL_KIND, net ? QStringLiteral("网络连接") : QStringLiteral("功能扩展模块"), false);
        m_pTable->setItemText(r, COL_NAME, qs(e->m_strName), false);
        m_pTable->setItemText(r, COL_TARGET, qs(e->m_strTarget), false);
        m_pTable->setItemText(r, COL_CLIENT, net ? (e->m_strClient.empty() ? QStringLiteral("-") : qs(e->m_strClient)) : QString(), false);
        // Running wins over any stored time, and a time that usedAt() finds invalid counts as
        // never used. A valid one is shown as stored, not reformatted.
        m_pTable->setItemText(r, COL_LAST_USED,
                              e->m_bRunning ? QStringLiteral("运行中") : used.isValid() ? qs(e->m_strLastUsed) : QStringLiteral("从未使用"),
                              false);
        m_pTable->setItemText(r, COL_COUNT, net ? QString::number(e->m_nCount) : QString(), false);
        m_pTable->setItemText(r, COL_USER, qs(e->m_strUser), false);
        m_pTable->setItemText(r, COL_ADDRESS, qs(e->m_strAddress), false);
        // daysTo() counts dates, not spans of 24 hours: used at 23:00 yesterday and looked at
        // 01:00 today gives 1.
        m_pTable->setItemText(r, COL_IDLE_DAYS,
                              e->m_bRunning ? QStringLiteral("0") : used.isValid() ? QString::number(used.daysTo(now)) : QStringLiteral("-"),
                              false);
    }
    m_pTable->adjustColumnWidth();
    m_pCountLine->setFilter(filtered, int(m_vecEntries.size()));
}
