#pragma once

#include "PlatformExport.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QDateTime;
class QMenu;
class QPoint;
class QTableView;

namespace UW {

// What every table offers beside its own content: Ctrl+C (and "复制" in the context menu) copies
// the selected rows as tab-separated text, and the context menu exports what the table shows to
// a CSV file (large tables with a progress bar that can cancel), named for the table; a finished
// export says where the file went and how many rows it holds.
class ITSM_PLATFORM_EXPORT CTableActions : public QObject
{
    Q_OBJECT
public:
    // A child of the view. `prepare` runs before the view is read (a kit table shows its
    // pending rows).
    static CTableActions* attach(QTableView* view, std::function<void()> prepare = {});
    static CTableActions* of(const QTableView* view);

    // From this many rows an export shows its progress.
    static constexpr int kProgressRows = 20000;

    QTableView* view() const;
    // The selected rows as tab-separated lines, in the order shown.
    QString selectedRowsText() const;
    void copySelectedRows() const;
    // Asks for a file, then exports to it.
    void exportWithDialog();
    // Exports to `path`; returns false when it ended at once unfinished (a failure is shown).
    bool exportTo(const QString& path);
    bool isExporting() const { return m_bExporting; }
    // The file name the save dialog proposes.
    void setSuggestedFileName(const QString& name) { m_strFileName = name; }
    // What the table shows ("网络连接白名单"): the proposed file name begins with it.
    void setTableName(const QString& name) { m_strTableName = name; }
    QString tableName() const { return m_strTableName; }
    // The name proposed at `when`: the table's name, the time, ".csv".
    QString defaultFileName(const QDateTime& when) const;

    // An action of the host's, shown below the table's own in its context menu (its owner keeps it).
    void addMenuAction(QAction* action);

    static QString exportMenuText();
    static QString copyMenuText();
    // What a finished export says, beside the table, for a few seconds.
    static QString exportDoneText(const QString& path, int rows);

signals:
    // After an export: ok, or cancelled (empty text) or failed.
    void sigExportFinished(bool ok, const QString& path, const QString& errorText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CTableActions(QTableView* view, std::function<void()> prepare);
    void showMenu(const QPoint& pos);
    void onExportFinished(bool ok, const QString& path, const QString& errorText, int rows);

    std::function<void()> m_prepare;
    QString m_strFileName;
    QString m_strTableName;
    bool m_bExporting = false;
    QList<QPointer<QAction>> m_listHostActions;
};

} // namespace UW
