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

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace UW
