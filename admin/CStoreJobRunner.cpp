#include "CStoreJobRunner.h"

#include <QMetaObject>

CStoreJobRunner::CStoreJobRunner(QObject* parent) : QObject(parent) {}

CStoreJobRunner::~CStoreJobRunner()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CStoreJobRunner::run(std::function<void()> job)
{
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread(std::move(job));
}

void CStoreJobRunner::post(std::function<void()> gui)
{
    // A queued call to a deleted context object is dropped by Qt.
    QMetaObject::invokeMethod(this, [gui] { gui(); }, Qt::QueuedConnection);
}
