/*
 * Exports a table view's texts to CSV in slices on the event loop. start queues step, which checks
 * the cancel and change flags, opens the file on its first run, writes rows for one slice and
 * queues itself again; runAll writes them all in one call instead. Records gather in m_buffer and
 * go to a temporary file in blocks, which commit puts in place at the end. Success and failure
 * both end in finish, which reports the result once.
 */
#include "kit/CCsvExportJob.h"

#include "kit/CCsvWriter.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTableView>
#include <QTimer>

namespace UW {

namespace {
// Milliseconds per slice. The time is checked between blocks of rows, so a slice can run somewhat
// over.
const int kSliceMs = 40;
// Checked after a block of rows, not after each one, so the buffer may grow past 1 MiB before it
// is written.
const int kFlushBytes = 1 << 20;
} // namespace

CCsvExportJob::CCsvExportJob(QTableView* view, const QString& path)
    : QObject(view), m_reader(view), m_strPath(path)
{
    if (QAbstractItemModel* model = view ? view->model() : nullptr) {
        // Texts changing in place are fine; rows coming, going or moving are not.
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CCsvExportJob::onTableChanged);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &CCsvExportJob::onTableChanged);
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CCsvExportJob::onTableChanged);
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &CCsvExportJob::onTableChanged);
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &CCsvExportJob::onTableChanged);
        connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, &CCsvExportJob::onTableChanged);
        connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, &CCsvExportJob::onTableChanged);
        connect(model, &QObject::destroyed, this, &CCsvExportJob::onTableChanged);
    }
}

CCsvExportJob::~CCsvExportJob() = default; // an uncommitted QSaveFile removes its temporary file

bool CCsvExportJob::open()
{
    m_bStarted = true;
    m_pFile.reset(new QSaveFile(m_strPath));
    if (!m_pFile->open(QIODevice::WriteOnly)) {
        finish(false, m_pFile->errorString());
        return false;
    }
    // The mark and the headers only enter the buffer here; writeRows sends them out with the first
    // rows.
    m_buffer = CCsvWriter::byteOrderMark();
    CCsvWriter::appendRecord(m_buffer, m_reader.headers());
    return true;
}

bool CCsvExportJob::writeRows(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    const int rows = m_reader.rowCount();
    // m_nNext outlives the call, so the next slice resumes where this one stopped: 600 rows go as
    // 0-255, 256-511 and 512-599.
    while (m_nNext < rows) {
        // The clock is read every 256 rows: reading it costs more than a short row.
        const int end = qMin(rows, m_nNext + 256);
        for (; m_nNext < end; ++m_nNext)
            CCsvWriter::appendRecord(m_buffer, m_reader.rowTexts(m_nNext));
        if (m_buffer.size() >= kFlushBytes) {
            // A short write counts as a failure. True then means that the job is over, not that it
            // succeeded.
            if (m_pFile->write(m_buffer) != m_buffer.size()) {
                finish(false, m_pFile->errorString());
                return true;
            }
            m_buffer.clear();
        }
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            return false;
    }
    // Writes what is left below the flush limit; for a table without rows that is just the mark
    // and the headers.
    if (m_pFile->write(m_buffer) != m_buffer.size()) {
        finish(false, m_pFile->errorString());
        return true;
    }
    m_buffer.clear();
    if (!m_pFile->commit()) {
        finish(false, m_pFile->errorString());
        return true;
    }
    finish(true, QString());
    return true;
}

void CCsvExportJob::start()
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    QTimer::singleShot(0, this, &CCsvExportJob::step);
}

bool CCsvExportJob::runAll()
{
    // A start() whose first step has not run yet is no obstacle: no file is open, and the queued
    // step will find m_bFinished set and return.
    if (m_bFinished || (m_bStarted && m_pFile))
        return false;
    if (!open())
        return false;
    writeRows(-1);
    return m_strError.isEmpty() && m_bFinished;
}

void CCsvExportJob::step()
{
    if (m_bFinished)
        return;
    // Tested before the change flag, so a cancelled job reports an empty text even if the table
    // changed too.
    if (m_bCancelled) {
        finish(false, QString());
        return;
    }
    if (m_bChanged || !m_reader.isValid()) {
        finish(false, QStringLiteral("表格内容在导出时变化了, 请重新导出"));
        return;
    }
    // On failure open() has already called finish.
    if (!m_pFile && !open())
        return;
    if (writeRows(kSliceMs))
        return;
    // A receiver may run the event loop (a modal progress bar does), in which the view and this
    // job can end; the flags are read anew on the next step.
    QPointer<CCsvExportJob> self(this);
    emit sigProgress(m_nNext, m_reader.rowCount());
    if (self)
        QTimer::singleShot(0, this, &CCsvExportJob::step);
}

void CCsvExportJob::cancel()
{
    m_bCancelled = true;
}

void CCsvExportJob::onTableChanged()
{
    // Only a flag, as the model is in the middle of its change; the next step ends the job.
    m_bChanged = true;
}

void CCsvExportJob::finish(bool ok, const QString& error)
{
    if (m_bFinished)
        return;
    // Set before the signal, so a receiver that calls back in cannot finish the job twice.
    m_bFinished = true;
    m_strError = error;
    if (!ok && m_pFile)
        m_pFile->cancelWriting();
    m_pFile.reset();
    m_buffer.clear();
    emit sigFinished(ok, error);
}

} // namespace UW
