/*
 * Answers modal windows from a timer, which goes on firing in the event loop a modal exec() runs
 * while the test itself is blocked. Tests queue actions before the call that opens the window;
 * poll() hands a newly seen window the oldest action and remembers the window in m_vecHandled
 * until it hides. With an empty queue, a dialog is rejected.
 */
#include "CModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QtTest>

CModalDriver::CModalDriver()
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &CModalDriver::poll);
    m_timer.start();
}

CModalDriver::~CModalDriver() = default;

void CModalDriver::answerBoxReading(QMessageBox::StandardButton button, QString* informative)
{
    // The caller's string must still exist when the box comes up, since it is written only then.
    onModal([button, informative](QWidget* w) {
        QMessageBox* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        *informative = box->informativeText();
        box->button(button)->click();
    });
}

void CModalDriver::answerBox(QMessageBox::StandardButton button)
{
    m_actions.push_back([button](QWidget* w) {
        if (QMessageBox* box = qobject_cast<QMessageBox*>(w)) {
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
        // Reached when the window is no message box or lacks this button; rejecting it lets its
        // exec() return.
        if (QDialog* d = qobject_cast<QDialog*>(w))
            d->reject();
    });
}

void CModalDriver::answerFileDialog(const QString& path)
{
    m_actions.push_back([path](QWidget* w) {
        QFileDialog* fd = qobject_cast<QFileDialog*>(w);
        QVERIFY2(fd, "the modal window is not a file dialog");
        fd->selectFile(path);
        // accept() is protected in QFileDialog, so it is called by name.
        QMetaObject::invokeMethod(fd, "accept"); // as a click on its accept button
    });
}

void CModalDriver::onModal(std::function<void(QWidget*)> action)
{
    m_actions.push_back(std::move(action));
}

int CModalDriver::unexpectedCount() const
{
    // Counts message boxes only: other dialogs rejected without an action leave no entry.
    int n = 0;
    for (const Box& b : m_vecBoxes)
        n += b.expected ? 0 : 1;
    return n;
}

void CModalDriver::clear()
{
    // m_vecHandled is kept, so a window still on screen does not use up an action armed after
    // this.
    m_actions.clear();
    m_vecBoxes.clear();
}

bool CModalDriver::clickButton(QWidget* w, const QString& text)
{
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->text() == text && b->isVisible() && b->isEnabled()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

bool CModalDriver::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        // Goes backwards so that removeAt() does not shift entries yet to be visited. Null entries
        // are windows already destroyed.
        for (int i = m_vecHandled.size() - 1; i >= 0; --i) {
            if (m_vecHandled[i] == watched || !m_vecHandled[i])
                m_vecHandled.removeAt(i);
        }
        watched->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

void CModalDriver::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        m_vecHandled.clear();
        return;
    }
    // Still closing from its action, or on top again after a box of its own closed.
    if (m_vecHandled.contains(QPointer<QWidget>(modal)))
        return;
    m_vecHandled.append(modal);
    // A dialog is often shown again right after it closed: forget it once it is hidden.
    modal->installEventFilter(this);

    const bool expected = !m_actions.empty();
    if (QMessageBox* box = qobject_cast<QMessageBox*>(modal)) {
        Box seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttons = box->standardButtons();
        seen.expected = expected;
        m_vecBoxes.push_back(seen);
    }
    if (!expected) {
        if (QDialog* d = qobject_cast<QDialog*>(modal))
            d->reject();
        return;
    }
    // Taken off the queue before it runs, so an action may arm further ones or call clear()
    // without destroying itself.
    std::function<void(QWidget*)> action = std::move(m_actions.front());
    m_actions.pop_front();
    action(modal);
}
