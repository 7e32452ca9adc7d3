#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <deque>
#include <functional>

// Acts on modal windows as they come up, in the order the test armed the actions.
// A modal window with no armed action is recorded and closed, so a test never hangs on it.
class CModalDriver : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        bool expected = true;
    };

    CModalDriver();
    ~CModalDriver() override;

    // The next modal message box gets this button clicked.
    void answerBox(QMessageBox::StandardButton button);
    // The same, keeping the box's informative text in `informative`.
    void answerBoxReading(QMessageBox::StandardButton button, QString* informative);
    // The next modal window is a file dialog: it gets `path` chosen and accepted.
    void answerFileDialog(const QString& path);
    // The next modal window (any kind) is handed to the action, which must close it (or not).
    void onModal(std::function<void(QWidget*)> action);

    // Message boxes seen so far, expected or not.
    const QVector<Box>& boxes() const { return m_vecBoxes; }
    int unexpectedCount() const;
    int pendingActions() const { return int(m_actions.size()); }
    void clear();

    // Clicks the button with this text inside w (a QAbstractButton). False if none.
    static bool clickButton(QWidget* w, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();

    QTimer m_timer;
    std::deque<std::function<void(QWidget*)>> m_actions;
    // Handled windows still shown: one that is on top again after a nested box closed is not new.
    QVector<QPointer<QWidget>> m_vecHandled;
    QVector<Box> m_vecBoxes;
};
