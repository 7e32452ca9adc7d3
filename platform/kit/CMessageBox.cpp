#include "kit/CMessageBox.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>

namespace UW {

namespace {

// Notices open right now. Panels that fail together (one store behind them) would otherwise
// stack the same notice on top of itself.
QList<QPointer<CMessageBox>>& openNotices()
{
    static QList<QPointer<CMessageBox>> notices;
    return notices;
}

bool sameNoticeOpen(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    for (const QPointer<CMessageBox>& box : openNotices())
        if (box && box->isVisible() && box->icon() == icon && box->windowTitle() == title && box->text() == text)
            return true;
    return false;
}

QMessageBox::StandardButton run(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // A notice has one button: nothing is lost when it is not shown twice.
    const bool notice = (int(buttons) & (int(buttons) - 1)) == 0;
    if (notice && sameNoticeOpen(icon, title, text))
        return QMessageBox::NoButton;
    // On the heap and guarded: the parent may die while the box runs its own event loop.
    QPointer<CMessageBox> box = new CMessageBox(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    if (notice)
        openNotices().append(box);
    box->exec();
    openNotices().removeAll(QPointer<CMessageBox>());
    openNotices().removeAll(box);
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
