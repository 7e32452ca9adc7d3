/*
 * Previews an import and then applies it, with both jobs going through one runner and a single
 * m_bRunning flag that keeps a second from starting. dryRun() yields a plan with a token; apply()
 * hands that token back to the import, and it is cleared when the apply ends, so the next one
 * needs a dry run of its own. Jobs work on copies and touch widgets only in calls posted to the
 * GUI thread. Each job's last posted call stores the plan before setRunning(false), which derives
 * the buttons from it.
 */
#include "CWhitelistImportDialog.h"

#include "CStoreJobRunner.h"

#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"
#include "store/CSqlStore.h"
#include "store/CWhitelistImport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

CWhitelistImportDialog::CWhitelistImportDialog(const boost::shared_ptr<CSqlStore>& store, const CWhitelistFile& file,
                                               const QString& fileName, QWidget* parent)
    : QDialog(parent), m_pStore(store), m_file(file)
{
    setObjectName(QStringLiteral("whitelistImport"));
    setWindowTitle(QStringLiteral("导入白名单 - %1").arg(QFileInfo(fileName).fileName()));
    resize(960, 560);
    QVBoxLayout* box = new QVBoxLayout(this);

    QHBoxLayout* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("导入方式:"), this));
    m_pMode = new QComboBox(this);
    m_pMode->setObjectName(QStringLiteral("importMode"));
    // The mode travels as item data, so mode() does not depend on the order of the items.
    m_pMode->addItem(QStringLiteral("合并 (添加和修改文件中的条目, 保留其他条目)"), int(CImportPlan::Merge));
    m_pMode->addItem(QStringLiteral("替换 (另删除文件所含列表中文件没有的条目)"), int(CImportPlan::Replace));
    top->addWidget(m_pMode);
    top->addStretch(1);
    box->addLayout(top);

    m_pSummary = new QLabel(this);
    m_pSummary->setObjectName(QStringLiteral("importSummary"));
    m_pSummary->setWordWrap(true);
    box->addWidget(m_pSummary);

    m_pTable = new UW::CStandardTable(0, this, 0x1ff);
    m_pTable->setObjectName(QStringLiteral("importPlan"));
    m_pTable->setColumnCount(COLUMN_COUNT);
    const QString headers[] = {QStringLiteral("操作"), QStringLiteral("类型"), QStringLiteral("名称"), QStringLiteral("变化"),
                               QStringLiteral("原因")};
    for (int c = 0; c < COLUMN_COUNT; ++c)
        m_pTable->setColumnHeader(c, headers[c]);
    UW::CTableActions::of(m_pTable->view())->setTableName(QStringLiteral("导入预演"));
    box->addWidget(m_pTable, 1);

    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("importProgress"));
    m_pProgress->hide();
    box->addWidget(m_pProgress);

    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_pDryRun = new QPushButton(QStringLiteral("重新预演"), this);
    m_pDryRun->setObjectName(QStringLiteral("importDryRun"));
    m_pApply = new QPushButton(QStringLiteral("应用"), this);
    m_pApply->setObjectName(QStringLiteral("importApply"));
    m_pClose = new QPushButton(QStringLiteral("取消"), this);
    m_pClose->setObjectName(QStringLiteral("importClose"));
    for (QPushButton* b : {m_pDryRun, m_pApply, m_pClose})
        buttons->addWidget(b);
    box->addLayout(buttons);

    m_pRunner = new CStoreJobRunner(this);
    // activated, unlike currentIndexChanged, fires only for the user's choice, and also when the
    // same mode is picked again.
    connect(m_pMode, QOverload<int>::of(&QComboBox::activated), this, [this] { dryRun(); });
    connect(m_pDryRun, &QPushButton::clicked, this, &CWhitelistImportDialog::dryRun);
    connect(m_pApply, &QPushButton::clicked, this, &CWhitelistImportDialog::apply);
    connect(m_pClose, &QPushButton::clicked, this, [this] {
        reject();
    });
    // Last, since it uses the runner, the labels and the buttons made above.
    dryRun();
}

// Left to QObject's clean-up of children, the runner would outlive m_plan and the other members
// that its posted calls use.
CWhitelistImportDialog::~CWhitelistImportDialog()
{
    // The job under way ends first (it holds the store's transaction), then nothing reaches us.
    delete m_pRunner;
}

void CWhitelistImportDialog::reject()
{
    if (m_bRunning)
        return;
    // After a successful import closing counts as accepted, so the dialog's result is Accepted
    // even for Escape.
    if (m_bApplied)
        accept();
    else
        QDialog::reject();
}

CImportPlan::EMode CWhitelistImportDialog::mode() const
{
    return CImportPlan::EMode(m_pMode->currentData().toInt());
}

// Call it after m_plan and m_bApplied are up to date, as it reads both. Once an import is applied,
// only the close button comes back. Apply also needs a plan with entries, none of them refused,
// and a token: 20 entries with one refusal leave it disabled.
void CWhitelistImportDialog::setRunning(bool running)
{
    m_bRunning = running;
    m_pMode->setEnabled(!running && !m_bApplied);
    m_pDryRun->setEnabled(!running && !m_bApplied);
    m_pApply->setEnabled(!running && !m_bApplied && !m_plan.hasRefusals() && !m_plan.items.empty() &&
                         !m_plan.token.isEmpty());
    m_pClose->setEnabled(!running);
}

void CWhitelistImportDialog::dryRun()
{
    if (m_bRunning)
        return;
    // Drops the old plan with its token, so that plan() does not return outdated entries while the
    // job runs.
    m_plan = CImportPlan();
    setRunning(true);
    showOutcome(QStringLiteral("正在预演…"), false);
    // The job gets copies and a shared hold on the store, so it reads no member from the worker
    // thread.
    const boost::shared_ptr<CSqlStore> store = m_pStore;
    const CWhitelistFile file = m_file;
    const CImportPlan::EMode how = mode();
    CStoreJobRunner* runner = m_pRunner;
    m_pRunner->run([this, store, file, how, runner] {
        CImportPlan plan;
        const utils::RKError err = CWhitelistImport(*store).dryRun(file, how, plan);
        runner->post([this, plan, err] {
            showPlan(plan);
            m_plan = plan;
            if (!err.isSuccess())
                m_plan.token.clear(); // nothing to apply against
            setRunning(false);
            if (!err.isSuccess())
                showOutcome(QStringLiteral("预演失败: %1").arg(QString::fromStdString(err.errorMsg())), true);
            else if (plan.hasRefusals())
                showOutcome(QStringLiteral("预演 (%1): %2. 有记录会被拒绝, 请改正文件后重新导入")
                                .arg(CImportPlan::modeName(plan.mode), plan.summary()),
                            true);
            else
                showOutcome(QStringLiteral("预演 (%1): %2").arg(CImportPlan::modeName(plan.mode), plan.summary()), false);
            emit sigFinished();
        });
    });
}

void CWhitelistImportDialog::apply()
{
    if (m_bRunning || m_plan.token.isEmpty() || m_plan.hasRefusals())
        return;
    setRunning(true);
    // A first estimate for the bar; each progress call sets the range again from the count the
    // import reports.
    const int total = int(m_plan.items.size());
    m_pProgress->setRange(0, total);
    m_pProgress->setValue(0);
    m_pProgress->show();
    showOutcome(QStringLiteral("正在导入 %1 条记录…").arg(total), false);
    const boost::shared_ptr<CSqlStore> store = m_pStore;
    const CWhitelistFile file = m_file;
    // The mode of the plan on show, not the combo box's: the token belongs to that plan.
    const CImportPlan::EMode how = m_plan.mode;
    const QString token = m_plan.token;
    CStoreJobRunner* runner = m_pRunner;
    m_pRunner->run([this, store, file, how, token, runner] {
        CWhitelistImport import(*store);
        import.setProgress([this, runner](int done, int all) {
            // Called from the job, hence the post. Qt delivers queued calls to one object in
            // order, so each progress step lands before the final call that hides the bar.
            runner->post([this, done, all] {
                m_pProgress->setRange(0, all);
                m_pProgress->setValue(done);
            });
        });
        CImportPlan plan;
        const utils::RKError err = import.apply(file, how, token, plan);
        runner->post([this, plan, err] {
            m_pProgress->hide();
            showPlan(plan);
            m_plan = plan;
            m_plan.token.clear(); // applied or refused: a new dry run comes first
            if (err.isSuccess()) {
                // Set before setRunning(false), so that mode, dry run and apply stay disabled.
                m_bApplied = true;
                m_pClose->setText(QStringLiteral("关闭"));
                showOutcome(QStringLiteral("导入完成 (%1): %2").arg(CImportPlan::modeName(plan.mode), plan.summary()), false);
                emit sigApplied();
            } else {
                // A refused or failed apply leaves m_bApplied false, so a new dry run is possible
                // right after.
                showOutcome(QStringLiteral("导入未执行: %1. 请重新预演").arg(QString::fromStdString(err.errorMsg())), true);
            }
            setRunning(false);
            emit sigFinished();
        });
    });
}

void CWhitelistImportDialog::showPlan(const CImportPlan& plan)
{
    m_pTable->clear();
    for (const CImportPlan::Item& item : plan.items) {
        const int row = m_pTable->appendRow();
        m_pTable->setItemText(row, COL_ACTION, CImportPlan::actionName(item.action), false);
        m_pTable->setItemText(row, COL_KIND, CWhitelistFile::kindName(item.kind), false);
        m_pTable->setItemText(row, COL_NAME, item.name, false);
        m_pTable->setItemText(row, COL_FIELDS, CImportPlan::fieldsText(item), false);
        m_pTable->setItemText(row, COL_REASON, item.reason, false);
    }
    m_pTable->adjustColumnWidth();
}

void CWhitelistImportDialog::showOutcome(const QString& text, bool failed)
{
    m_pSummary->setText(text);
    // An empty style sheet takes the red of an earlier failure away.
    m_pSummary->setStyleSheet(failed ? QStringLiteral("color: #c0392b;") : QString());
}
