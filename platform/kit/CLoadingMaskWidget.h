#pragma once

#include "kit/CBaseWidget.h"

#include <QPointer>

namespace UW {

// A translucent cover with a text over the widget it is attached to; blocks input to it.
class ITSM_PLATFORM_EXPORT CLoadingMaskWidget : public CBaseWidget
{
    Q_OBJECT
public:
    CLoadingMaskWidget(const QString& text, QWidget* parent = nullptr);
    ~CLoadingMaskWidget() override;

    // Covers `widget` (follows its size) and shows the mask.
    void attach(QWidget* widget);
    QWidget* attachedWidget() const { return m_pTarget; }
    QString text() const { return m_strText; }
    // `widget` (under the mask) is not repainted while the mask is up: what it shows then is
    // dimmed and about to change again, and the mask's going repaints it anyway. A load of a
    // panel's table otherwise painted it three to four times (7-12 ms each on 2 cores).
    void holdRepaintsOf(QWidget* widget);
    void setText(const QString& text);

    // Whether the mask is up (attached and not hidden), also while its window is not on screen.
    // Hides QWidget::isVisible for callers that hold a CLoadingMaskWidget*.
    bool isVisible() const { return !isHidden(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;   // swallows mouse, wheel and key input
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override; // gives the focus back, repaints the held widget

private:
    QString m_strText;
    QPointer<QWidget> m_pTarget;
    QPointer<QWidget> m_pPrevFocus;
    QPointer<QWidget> m_pHeld;
};

} // namespace UW
