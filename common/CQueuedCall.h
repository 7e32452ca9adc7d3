#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

namespace KDS {

// Runs a function later on the thread of `context`, unless `context` is gone by then; callable
// from any thread while `context` lives. Unlike a functor handed to QMetaObject::invokeMethod,
// the function is built before the hand-off to the thread sanitizer (utils::CThreadHandOff), so a
// completion on a service thread can queue work to the GUI thread without a reported race.
class CQueuedCall : public QObject
{
    Q_OBJECT
public:
    static void post(QObject* context, std::function<void()> function);

private:
    CQueuedCall(QObject* context, std::function<void()> function);
    Q_INVOKABLE void run();

    QPointer<QObject> m_pContext;
    std::function<void()> m_function;
};

} // namespace KDS
