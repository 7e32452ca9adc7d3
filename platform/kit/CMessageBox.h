#pragma once

#include "PlatformExport.h"

#include <QMessageBox>

class QStyle;

namespace UW {

// Modal message boxes; each returns the button pressed (NoButton when closed otherwise).
class ITSM_PLATFORM_EXPORT CMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    CMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons, QWidget* parent);

    static QMessageBox::StandardButton information(QStyle* style, QWidget* parent, const QString& title,
                                                   const QString& text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                                   bool flag = false, int extra = 0);
    static QMessageBox::StandardButton warning(QStyle* style, QWidget* parent, const QString& title,
                                               const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                               bool flag = false, int extra = 0);
    static QMessageBox::StandardButton critical(QStyle* style, QWidget* parent, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                                bool flag = false, int extra = 0);
    // The same with an informative text under the text: what a question acts on, or what follows.
    static QMessageBox::StandardButton information(QStyle* style, QWidget* parent, const QString& title,
                                                   const QString& text, const QString& informativeText,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Room a window frame takes beside its title: icon, the frame's buttons and margins.
    static constexpr int kTitleChrome = 120;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Qt wraps a text wider than half the screen, inside a word for Chinese, and sizes the box for
    // its title plus 50 px, less than a frame's buttons take: a text that fits the screen stays on
    // one line, and the box is wide enough for its title.
    void fitToContents();

    bool m_bFitting = false;
};

} // namespace UW
