#include "service/CPushCoalescer.h"

#include "utils/CThreadHandOff.h"

#include <QThread>
#include <mutex>

namespace KDS {

struct CPushCoalescer::Owner
{
    std::mutex mutex;
    CPushCoalescer* coalescer;
};

namespace {
// The coalescer firing on this thread; the queries its fire function sends are its reload.
thread_local CPushCoalescer* t_pFiring = nullptr;
thread_local int t_nFiringType = 0;
} // namespace

CPushCoalescer::CPushCoalescer(int dataType, std::function<void()> fire, QObject* parent)
    : QObject(parent), m_nDataType(dataType), m_fire(std::move(fire)), m_pOwner(std::make_shared<Owner>())
{
    m_pOwner->coalescer = this;
}

CPushCoalescer::~CPushCoalescer()
{
    std::lock_guard<std::mutex> lock(m_pOwner->mutex);
    m_pOwner->coalescer = nullptr;
}

void CPushCoalescer::changed()
{
    if (QThread::currentThread() == thread())
        changedHere();
    else {
        // By name: a functor's slot object would be made after the hand-off, unseen by the sanitizer.
        utils::CThreadHandOff::publish();
        QMetaObject::invokeMethod(this, "changedHere", Qt::QueuedConnection);
    }
}

void CPushCoalescer::changedHere()
{
    if (m_nInFlight > 0 || m_bFiring) {
        m_bPending = true;
        return;
    }
    fire();
}

void CPushCoalescer::fire()
{
    m_bPending = false;
    m_bFiring = true;
    CPushCoalescer* const outer = t_pFiring;
    const int outerType = t_nFiringType;
    t_pFiring = this;
    t_nFiringType = m_nDataType;
    m_fire();
    t_pFiring = outer;
    t_nFiringType = outerType;
    m_bFiring = false;
    // Nobody reloaded (no panel, or its client unknown): nothing to wait for.
    if (m_nInFlight == 0 && m_bPending)
        fire();
}

QueryCompletion CPushCoalescer::track(int dataType, const QueryCompletion& completion)
{
    CPushCoalescer* const firing = t_pFiring;
    if (!firing || dataType != t_nFiringType)
        return completion;
    ++firing->m_nInFlight;
    std::shared_ptr<Owner> owner = firing->m_pOwner;
    return [owner, completion](const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records,
                               bson::BSONObj obj) {
        if (completion)
            completion(err, records, obj);
        // Posted after whatever the completion queued to the GUI thread, so it runs after the
        // slot that shows the reload.
        std::lock_guard<std::mutex> lock(owner->mutex);
        if (CPushCoalescer* c = owner->coalescer) {
            utils::CThreadHandOff::publish();
            QMetaObject::invokeMethod(c, "reloadDone", Qt::QueuedConnection);
        }
    };
}

void CPushCoalescer::reloadDone()
{
    if (m_nInFlight > 0)
        --m_nInFlight;
    if (m_nInFlight == 0 && m_bPending)
        fire();
}

} // namespace KDS
