#pragma once

#include <QObject>
#include <functional>
#include <thread>

// Runs one store job at a time on a thread of its own, never on the GUI thread: an import of
// thousands of entries takes seconds. What the job reports reaches the GUI thread through
// post(), and only while the runner lives; the destructor waits for a job under way (a store
// transaction cannot be cut short).
class CStoreJobRunner : public QObject
{
    Q_OBJECT
public:
    explicit CStoreJobRunner(QObject* parent = nullptr);
    ~CStoreJobRunner() override;

    // Runs `job` on the worker, after the one before it has ended (callers start one at a time).
    void run(std::function<void()> job);
    // From the job: `gui` runs on the GUI thread, unless the runner is gone by then.
    void post(std::function<void()> gui);

private:
    std::thread m_thread;
};
