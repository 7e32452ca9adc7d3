#pragma once

#include "kit/CTableTextReader.h"

#include <QObject>
#include <QSaveFile>

#include <memory>

class QTableView;

namespace UW {

// Writes what a table view shows to a CSV file, a slice of rows per turn of the event loop so
// that the window stays live and the export can be cancelled. The file appears only when the
// export is complete (a cancelled or failed export leaves any earlier file as it was). A change
// of the table's rows while the export runs ends it unfinished: its rows would be mixed.
class ITSM_PLATFORM_EXPORT CCsvExportJob : public QObject
{
    Q_OBJECT
public:
    // The job is a child of the view: it ends with the view.
    CCsvExportJob(QTableView* view, const QString& path);
    ~CCsvExportJob() override;

    int rowCount() const { return m_reader.rowCount(); }
    int rowsWritten() const { return m_nNext; }

    // Starts on the next turn of the event loop.
    void start();
    // Runs to the end now (no event loop turns).
    bool runAll();
    void cancel();
    bool isFinished() const { return m_bFinished; }
    QString errorText() const { return m_strError; }

signals:
    void sigProgress(int rowsWritten, int rowCount);
    // ok false: cancelled (empty text) or failed (the reason).
    void sigFinished(bool ok, const QString& errorText);

private:
    bool open();
    // Writes rows for about `budgetMs` (all of them when negative); true when the end is reached.
    bool writeRows(int budgetMs);
    void step();
    void finish(bool ok, const QString& error);
    void onTableChanged();

    CTableTextReader m_reader;
    QString m_strPath;
    std::unique_ptr<QSaveFile> m_pFile;
    QByteArray m_buffer;
    int m_nNext = 0;
    bool m_bStarted = false;
    bool m_bFinished = false;
    bool m_bCancelled = false;
    bool m_bChanged = false;
    QString m_strError;
};

} // namespace UW
