#pragma once

#include <QString>
#include <QStringList>

class QDockWidget;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;
namespace UW {
class CSmallNormalButton;
class CStandardTable;
}
namespace KDS {
class CTableCountLine;
}

// The frame the client's table docks share: a filter bar over a kit table and its count line, in a
// scroll area, so that a dock narrower than its bar scrolls sideways rather than widen the window.
// Built in the order the dock's widgets take focus: the bar's, then the table.
class CTableDockFrame
{
public:
    CTableDockFrame(QDockWidget* dock, const QString& objectName);

    QWidget* bar() const { return m_pBar; }
    QHBoxLayout* row() const { return m_pRow; }

    // Ends the bar with the refresh button and a stretch.
    UW::CSmallNormalButton* endBar();
    // The table under the bar, its columns headed `headers`, named `name` in copies and exports.
    UW::CStandardTable* addTable(const QStringList& headers, const QString& name);
    // The count line under the table; the whole goes into the dock.
    KDS::CTableCountLine* finish(UW::CStandardTable* table);

private:
    QDockWidget* m_pDock;
    QWidget* m_pContent;
    QVBoxLayout* m_pBox;
    QWidget* m_pBar;
    QHBoxLayout* m_pRow;
};
