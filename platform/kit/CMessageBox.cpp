#include "kit/CMessageBox.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>

namespace UW {

namespace {

QMessageBox::StandardButton run(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // On the heap and guarded: the parent may die while the box runs its own event loop.
    QPointer<CMessageBox> box = new CMessageBox(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    box->exec();
    if (!box)
        return QMessageBox::NoButton;
    QAbstractButton* clicked = box->clickedButton();
    const QMessageBox::StandardButton result = clicked ? box->standardButton(clicked) : QMessageBox::NoButton;
    delete box.data();
    return result;
}

} // namespace

CMessageBox::CMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent)
{
    setWindowModality(Qt::ApplicationModal);
}

void CMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    // Qt makes the first accepting button the default when none was chosen, so Enter would
    // answer Yes to a question asked with no default. A box with one button has no choice
    // to make, and Enter still acknowledges it.
    if (defaultButton() || buttons().size() < 2)
        return;
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

QMessageBox::StandardButton CMessageBox::information(QStyle* style, QWidget* parent, const QString& title,
                                                     const QString& text, QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton, bool flag, int extra)
{
    Q_UNUSED(style)
    Q_UNUSED(flag)
    Q_UNUSED(extra)
    return run(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton CMessageBox::warning(QStyle* style, QWidget* parent, const QString& title,
                                                 const QString& text, QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton, bool flag, int extra)
{
    Q_UNUSED(style)
    Q_UNUSED(flag)
    Q_UNUSED(extra)
    return run(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton CMessageBox::critical(QStyle* style, QWidget* parent, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton, bool flag, int extra)
{
    Q_UNUSED(style)
    Q_UNUSED(flag)
    Q_UNUSED(extra)
    return run(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

} // namespace UW
