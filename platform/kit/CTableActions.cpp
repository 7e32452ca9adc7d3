/*
 * Adds copying and CSV export to a table view, as a child object of that view. The copy key
 * arrives through an event filter and the menu through the view's context menu signal, and both
 * lead to copySelectedRows(). Copy and export run m_prepare, if set, before they read the view. A
 * small export finishes inside exportTo(); a large one runs as a job behind a progress dialog,
 * with m_bExporting holding off a second one. Both report through onExportFinished().
 */
#include "kit/CTableActions.h"

#include "kit/CCsvExportJob.h"
#include "kit/CMessageBox.h"
#include "kit/CMessageTip.h"
#include "kit/CTableTextReader.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QTableView>
#include <algorithm>

namespace UW {

namespace {
QString g_lastDir; // the folder of the last export, for the next save dialog (GUI thread only)

QString cellForTsv(QString text)
{
    // A tab or line break inside a cell would split it when pasted.
    for (QChar& c : text) {
        // Characters are replaced one for one, so a CR LF pair becomes two spaces.
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}
} // namespace

CTableActions::CTableActions(QTableView* view, std::function<void()> prepare)
    : QObject(view), m_prepare(std::move(prepare))
{
    // of() finds the object by this name, so the two strings have to match.
    setObjectName(QStringLiteral("tableActions"));
    // Rows are chosen with Ctrl and Shift for copying; a click on a row button selects nothing.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With this policy Qt emits customContextMenuRequested instead of handling the menu itself.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &CTableActions::showMenu);
    view->installEventFilter(this);
}

CTableActions* CTableActions::attach(QTableView* view, std::function<void()> prepare)
{
    if (!view)
        return nullptr;
    // One object per view: a second call returns the first object and does not keep the `prepare`
    // it was given.
    if (CTableActions* existing = of(view))
        return existing;
    return new CTableActions(view, std::move(prepare));
}

CTableActions* CTableActions::of(const QTableView* view)
{
    // Direct children only, so a table nested deeper inside this view is not mistaken for it.
    return view ? view->findChild<CTableActions*>(QStringLiteral("tableActions"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

QString CTableActions::exportMenuText()
{
    return QStringLiteral("导出为 CSV…");
}

QString CTableActions::copyMenuText()
{
    return QStringLiteral("复制");
}

QString CTableActions::exportDoneText(const QString& path, int rows)
{
    return QStringLiteral("已导出 %1 行到 %2").arg(rows).arg(QDir::toNativeSeparators(path));
}

QString CTableActions::defaultFileName(const QDateTime& when) const
{
    QString name = m_strTableName.isEmpty() ? QStringLiteral("导出") : m_strTableName;
    // A module's or entry's name in it may hold what no file name can.
    static const QString notInFileNames = QStringLiteral("/\\:*?\"<>|");
    // Replaces each forbidden or control character with an underscore: "A/B" becomes "A_B".
    for (QChar& c : name)
        if (notInFileNames.contains(c) || c < QLatin1Char(' '))
            c = QLatin1Char('_');
    // Passing both texts in one arg() call keeps a "%1" or "%2" inside the table's name from being
    // replaced in turn.
    return QStringLiteral("%1-%2.csv").arg(name, when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QTableView* CTableActions::view() const
{
    // The constructor takes only a QTableView as parent, which is what allows the static cast.
    return static_cast<QTableView*>(parent());
}

QString CTableActions::selectedRowsText() const
{
    QTableView* v = view();
    if (m_prepare)
        m_prepare();
    // A view without a model has no selection model.
    if (!v->selectionModel())
        return QString();
    QVector<int> rows;
    // selectedRows() lists only rows selected across all their columns. If there are none, the
    // current cell's row stands in.
    for (const QModelIndex& index : v->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty() && v->currentIndex().isValid())
        rows.append(v->currentIndex().row());
    const QHeaderView* vh = v->verticalHeader();
    // The selection comes in no promised order, and header sections can be moved, so rows are
    // sorted by where they appear on screen.
    std::sort(rows.begin(), rows.end(), [vh](int a, int b) { return vh->visualIndex(a) < vh->visualIndex(b); });
    CTableTextReader reader(v);
    reader.setRows(rows);
    QString out;
    for (int n = 0; n < reader.rowCount(); ++n) {
        QStringList fields = reader.rowTexts(n);
        for (QString& f : fields)
            f = cellForTsv(f);
        out += fields.join(QLatin1Char('\t'));
        out += QLatin1Char('\n');
    }
    return out;
}

void CTableActions::copySelectedRows() const
{
    const QString text = selectedRowsText();
    // With nothing to copy, the clipboard keeps what it had.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool CTableActions::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        QKeyEvent* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            // Taken before the view's own copy (the current cell only) and any window shortcut.
            event->accept();
            // Accepting the ShortcutOverride makes Qt deliver the key as an ordinary KeyPress
            // instead of firing a shortcut. Copying waits for that second event, so one press
            // copies once.
            if (event->type() == QEvent::KeyPress)
                copySelectedRows();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CTableActions::showMenu(const QPoint& pos)
{
    QTableView* v = view();
    QMenu* menu = new QMenu(v);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // What Ctrl+C copies: the rows chosen, else the row under the cursor.
    QAction* copyAction = menu->addAction(copyMenuText());
    copyAction->setEnabled(v->currentIndex().isValid() ||
                           (v->selectionModel() && v->selectionModel()->hasSelection()));
    connect(copyAction, &QAction::triggered, this, &CTableActions::copySelectedRows);
    QAction* exportAction = menu->addAction(exportMenuText());
    exportAction->setEnabled(!m_bExporting);
    // Queued, so the file dialog with its own event loop opens only after the menu's handling of
    // the click has returned.
    connect(exportAction, &QAction::triggered, this, &CTableActions::exportWithDialog, Qt::QueuedConnection);
    bool separated = false;
    for (const QPointer<QAction>& action : m_listHostActions) {
        // The host may have deleted its action, which leaves the QPointer null. The separator is
        // added only before the first action still alive.
        if (!action)
            continue;
        if (!separated)
            menu->addSeparator();
        separated = true;
        menu->addAction(action);
    }
    menu->popup(v->viewport()->mapToGlobal(pos));
}

void CTableActions::addMenuAction(QAction* action)
{
    m_listHostActions.append(action);
}

void CTableActions::exportWithDialog()
{
    if (m_bExporting)
        return;
    QPointer<CTableActions> self(this);
    const QString name = m_strFileName.isEmpty() ? defaultFileName(QDateTime::currentDateTime()) : m_strFileName;
    const QString dir = g_lastDir.isEmpty() ? QDir::homePath() : g_lastDir;
    const QString path = QFileDialog::getSaveFileName(view(), QStringLiteral("导出为 CSV"), QDir(dir).filePath(name),
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    // The dialog ran an event loop: the table may be gone.
    if (!self || path.isEmpty())
        return;
    // Remembered only once a file was chosen; cancelling leaves the folder as it was.
    g_lastDir = QFileInfo(path).absolutePath();
    exportTo(path);
}

bool CTableActions::exportTo(const QString& path)
{
    if (m_bExporting)
        return false;
    // Must run before the job is made, because the job's row count decides below how the export
    // runs.
    if (m_prepare)
        m_prepare();
    QTableView* v = view();
    CCsvExportJob* job = new CCsvExportJob(v, path);
    // 19999 rows are written here in one go, while 20000 get the progress dialog.
    if (job->rowCount() < kProgressRows) {
        const bool ok = job->runAll();
        // The error text and row count are read out before the job is deleted.
        const QString error = job->errorText();
        const int rows = job->rowCount();
        delete job;
        onExportFinished(ok, path, error, rows);
        return ok;
    }
    m_bExporting = true;
    QProgressDialog* progress = new QProgressDialog(QStringLiteral("正在导出 %1 行…").arg(job->rowCount()),
                                                    QStringLiteral("取消"), 0, job->rowCount(), v);
    progress->setObjectName(QStringLiteral("exportProgress"));
    progress->setWindowTitle(exportMenuText());
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // Otherwise the dialog would reset and hide itself on reaching the maximum, before the job
    // reports that it has finished.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    progress->show();
    // The dialog is the context object, so the connection ends with it and the lambda cannot touch
    // a deleted dialog.
    connect(job, &CCsvExportJob::sigProgress, progress, [progress](int written, int) { progress->setValue(written); });
    connect(progress, &QProgressDialog::canceled, job, &CCsvExportJob::cancel);
    connect(job, &CCsvExportJob::sigFinished, this, [this, job, progress, path](bool ok, const QString& error) {
        m_bExporting = false;
        // From here on the dialog can no longer cancel the finished job.
        progress->disconnect(job);
        progress->deleteLater();
        // This runs inside the job's own signal, so deletion has to wait for the event loop. That
        // also keeps rowCount() valid on the next line.
        job->deleteLater();
        onExportFinished(ok, path, error, job->rowCount());
    });
    job->start();
    // Here true means only that the export has started; its outcome comes with sigExportFinished.
    return true;
}

void CTableActions::onExportFinished(bool ok, const QString& path, const QString& errorText, int rows)
{
    QPointer<CTableActions> self(this);
    // Beside the table, not in a box: nothing to answer, and the next export is not held up.
    if (ok)
        CMessageTip::showTip(view(), QFlags<EAlign>(ALIGN_HCENTER | ALIGN_VCENTER), exportDoneText(path, rows), 8, 480);
    // A cancelled export has ok false and an empty text, so it shows neither tip nor warning and
    // only emits the signal.
    if (!ok && !errorText.isEmpty()) {
        CMessageBox::warning(nullptr, view(), QStringLiteral("提示"), QStringLiteral("导出失败: %1").arg(errorText));
        // The table, and this object with it, may be gone by the time the warning returns;
        // emitting then would use a deleted object.
        if (!self)
            return;
    }
    emit sigExportFinished(ok, path, errorText);
}

} // namespace UW
