#pragma once

#include "store/CImportPlan.h"
#include "store/CWhitelistFile.h"

#include <QDialog>
#include <boost/shared_ptr.hpp>

class CSqlStore;
class CStoreJobRunner;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace UW {
class CStandardTable;
}

// "导入白名单": the dry run of a file against the selected client's store, entry by entry (what
// would be added, changed field by field, removed, and refused with the store's reason), then
// the whole import applied as merge or replace, or cancelled. Both run on a worker thread; the
// apply shows its progress. An apply refused because an entry changed since is shown, and the
// dry run can be made again.
class CWhitelistImportDialog : public QDialog
{
    Q_OBJECT
public:
    enum EColumn { COL_ACTION, COL_KIND, COL_NAME, COL_FIELDS, COL_REASON, COLUMN_COUNT };

    CWhitelistImportDialog(const boost::shared_ptr<CSqlStore>& store, const CWhitelistFile& file, const QString& fileName,
                           QWidget* parent = nullptr);
    ~CWhitelistImportDialog() override;

    UW::CStandardTable* table() const { return m_pTable; }
    const CImportPlan& plan() const { return m_plan; }
    bool isRunning() const { return m_bRunning; }

    // Works the plan out again for the mode chosen.
    void dryRun();
    void apply();

    // Escape or the window's close while a job runs: the store's transaction is not cut short.
    void reject() override;

signals:
    // The import was applied: the panels load again.
    void sigApplied();
    // A dry run or apply has ended and is shown.
    void sigFinished();

private:
    void showPlan(const CImportPlan& plan);
    void showOutcome(const QString& text, bool failed);
    void setRunning(bool running);
    CImportPlan::EMode mode() const;

    boost::shared_ptr<CSqlStore> m_pStore;
    CWhitelistFile m_file;
    CImportPlan m_plan;
    bool m_bRunning = false;
    bool m_bApplied = false;
    QComboBox* m_pMode = nullptr;
    QLabel* m_pSummary = nullptr;
    UW::CStandardTable* m_pTable = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QPushButton* m_pDryRun = nullptr;
    QPushButton* m_pApply = nullptr;
    QPushButton* m_pClose = nullptr;
    CStoreJobRunner* m_pRunner = nullptr;
};
