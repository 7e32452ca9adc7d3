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

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_strText;
    QPointer<QWidget> m_pTarget;
};

} // namespace UW
