#pragma once

#include "kds_panels_export.h"

#include <QObject>
#include <QTimer>

class QAbstractButton;

namespace UW {
class CLineEdit;
class CStandardTable;
}

namespace KDS {

// The keys of a whitelist panel, each doing what its control does: F5 clicks the refresh
// button, Ctrl+F puts the cursor in the filter, a pause in typing there is Enter, and Del on a
// selected row clicks that row's delete button (so only where the row has one: with the right).
class KDS_PANELS_EXPORT CPanelKeys : public QObject
{
    Q_OBJECT
public:
    // A child of the panel; the keys work while the focus is anywhere in it.
    CPanelKeys(QWidget* panel, UW::CLineEdit* filter, QAbstractButton* refresh, UW::CStandardTable* table,
               int buttonsColumn, int deleteButtonId);
    ~CPanelKeys() override;

    // Typing pauses this long before the filter applies.
    static constexpr int kFilterPauseMs = 300;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter();
    bool deleteCurrentRow();

    QWidget* m_pPanel;
    UW::CLineEdit* m_pFilter;
    QAbstractButton* m_pRefresh;
    UW::CStandardTable* m_pTable;
    int m_nButtonsColumn;
    int m_nDeleteButton;
    QTimer m_filterTimer;
};

} // namespace KDS
