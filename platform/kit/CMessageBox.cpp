#include "kit/CMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace UW {

namespace {

// Notices open right now. Panels that fail together (one store behind them) would otherwise
// stack the same notice on top of itself.
QList<QPointer<CMessageBox>>& openNotices()
{
    static QList<QPointer<CMessageBox>> notices;
    return notices;
}

// Kept clear of the screen's edges; a longer text than fits this wide wraps (Qt's own limit is
// half the screen, which cuts a forty-character Chinese sentence before its last word).
const int kScreenMargin = 40;
const int kMaxWidth = 900;

bool sameNoticeOpen(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& informative)
{
    for (const QPointer<CMessageBox>& box : openNotices())
        if (box && box->isVisible() && box->icon() == icon && box->windowTitle() == title && box->text() == text &&
            box->informativeText() == informative)
            return true;
    return false;
}

QMessageBox::StandardButton run(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                const QString& informative = QString())
{
    // A notice has one button: nothing is lost when it is not shown twice.
    const bool notice = (int(buttons) & (int(buttons) - 1)) == 0;
    if (notice && sameNoticeOpen(icon, title, text, informative))
        return QMessageBox::NoButton;
    // A service's text may end in the driver's own words: they are the box's detail, not its message.
    static const QString driverMark = QStringLiteral("\n驱动信息: ");
    const int driverAt = text.indexOf(driverMark);
    // On the heap and guarded: the parent may die while the box runs its own event loop.
    QPointer<CMessageBox> box = new CMessageBox(icon, title, driverAt < 0 ? text : text.left(driverAt), buttons, parent);
    if (driverAt >= 0)
        box->setDetailedText(text.mid(driverAt + 1));
    if (!informative.isEmpty())
        box->setInformativeText(informative);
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

bool CMessageBox::event(QEvent* event)
{
    const bool result = QMessageBox::event(event);
    // Qt sizes the box anew on every layout request.
    if (event->type() == QEvent::LayoutRequest)
        fitToContents();
    return result;
}

void CMessageBox::fitToContents()
{
    QLayout* grid = layout();
    if (m_bFitting || !isVisible() || !grid)
        return;
    m_bFitting = true;
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    const int room = qMin(kMaxWidth, where ? where->availableGeometry().width() - 2 * kScreenMargin : kMaxWidth);
    const QList<QLabel*> labels = {findChild<QLabel*>(QStringLiteral("qt_msgbox_label")),
                                   findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))};
    for (QLabel* label : labels)
        if (label)
            label->setWordWrap(false);
    grid->activate();
    int width = grid->totalMinimumSize().width();
    if (width > room) {
        for (QLabel* label : labels)
            if (label)
                label->setWordWrap(true);
        width = room;
    }
    // Title bars use a bold face more often than not.
    QFont titleFont = font();
    titleFont.setBold(true);
    width = qMin(room, qMax(width, QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleChrome));
    grid->activate();
    const int height = grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : grid->totalMinimumSize().height();
    setFixedSize(width, height);
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    m_bFitting = false;
}

void CMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    fitToContents();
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

QMessageBox::StandardButton CMessageBox::information(QStyle* style, QWidget* parent, const QString& title,
                                                     const QString& text, const QString& informativeText,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    Q_UNUSED(style)
    return run(QMessageBox::Information, parent, title, text, buttons, defaultButton, informativeText);
}

} // namespace UW
