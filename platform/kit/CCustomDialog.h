#pragma once

#include "kit/CBaseDialog.h"

class QVBoxLayout;

namespace UW {

class CSimpleTextWidget;
class CSmallNormalButton;

// Framed dialog: a title bar (title text, close button id 103) above an inner widget.
class ITSM_PLATFORM_EXPORT CCustomDialog : public CBaseDialog
{
    Q_OBJECT
public:
    explicit CCustomDialog(QWidget* parent = nullptr);
    ~CCustomDialog() override;

    void setTitle(const QString& title);
    QString title() const;
    void setInnerWidget(QWidget* widget);
    QWidget* innerWidget() const { return m_pInner; }

    // The frame's parts (the dialog is frameless and draws its own title bar).
    QWidget* titleBar() const { return m_pTitleBar; }
    CSmallNormalButton* closeButton() const { return m_pClose; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override; // drags the dialog by its title bar
    void paintEvent(QPaintEvent* event) override;               // background and border

private:
    QWidget* m_pTitleBar = nullptr;
    QPoint m_dragOffset;
    bool m_bDragging = false;
    CSimpleTextWidget* m_pTitle = nullptr;
    CSmallNormalButton* m_pClose = nullptr;
    QVBoxLayout* m_pLayout = nullptr;
    QWidget* m_pInner = nullptr;
};

} // namespace UW
