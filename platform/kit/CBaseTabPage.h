#pragma once

#include "kit/CBaseWidget.h"

namespace UW {

// The page of one tab: holds the widget added with the tab, which fills it.
class ITSM_PLATFORM_EXPORT CBaseTabPage : public CBaseWidget
{
    Q_OBJECT
public:
    CBaseTabPage(const QString& title, QWidget* content, QWidget* parent = nullptr);
    ~CBaseTabPage() override;

    QString title() const { return m_strTitle; }
    QWidget* content() const { return m_pContent; }

private:
    QString m_strTitle;
    QWidget* m_pContent;
};

} // namespace UW
