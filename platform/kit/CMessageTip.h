#pragma once

#include "PlatformExport.h"

#include <QFlags>
#include <QPointer>
#include <QWidget>

class QTimer;

namespace UW {

// Where a tip stands beside its anchor (the bits of Qt::Alignment).
enum EAlign {
    ALIGN_LEFT = 0x1,
    ALIGN_RIGHT = 0x2,
    ALIGN_HCENTER = 0x4,
    ALIGN_TOP = 0x20,
    ALIGN_BOTTOM = 0x40,
    ALIGN_VCENTER = 0x80
};
Q_DECLARE_FLAGS(EAligns, EAlign)

// A short tip beside a widget that hides itself. One tip at a time: a new one replaces it.
class ITSM_PLATFORM_EXPORT CMessageTip : public QWidget
{
    Q_OBJECT
public:
    // Shows `text` beside `anchor` for `seconds` seconds, at most `maxWidth` pixels wide.
    static void showTip(QWidget* anchor, QFlags<EAlign> align, const QString& text, int seconds, int maxWidth);
    // The tip shown now, empty when none is.
    static QString currentTip();
    static QWidget* currentAnchor();
    static void hideTip();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    explicit CMessageTip(QWidget* window);
    void place(QWidget* anchor, QFlags<EAlign> align, int maxWidth);

    QString m_strText;
    QPointer<QWidget> m_pAnchor;
    QTimer* m_pTimer;
    QRect m_textRect;
};

} // namespace UW

Q_DECLARE_OPERATORS_FOR_FLAGS(UW::EAligns)
