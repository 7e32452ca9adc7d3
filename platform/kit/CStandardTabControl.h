#pragma once

#include "kit/CBaseWidget.h"

class QTabWidget;

namespace UW {

class CBaseTabPage;
struct TabCustomBtnInfo;

// Tabs over pages. The current tab stays as the user left it: adding, showing and hiding the
// control do not change it.
class ITSM_PLATFORM_EXPORT CStandardTabControl : public CBaseWidget
{
    Q_OBJECT
public:
    explicit CStandardTabControl(QWidget* parent = nullptr);
    ~CStandardTabControl() override;

    // Appends a tab whose page holds `widget`; returns the page.
    CBaseTabPage* addTabWidget(const QString& title, QWidget* widget, TabCustomBtnInfo* info);
    int count() const;
    QString tabText(int index) const;
    CBaseTabPage* page(int index) const;
    int currentIndex() const;
    void setCurrentIndex(int index);

private:
    QTabWidget* m_pTabs;
};

} // namespace UW
