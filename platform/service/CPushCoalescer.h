#pragma once

#include "PlatformExport.h"
#include "service/CItsmClient.h"

#include <QObject>
#include <functional>
#include <memory>

namespace KDS {

// Turns change notices into reloads, at most one in flight and one pending: a notice while the
// reload of an earlier one runs is kept, and all such notices fire once, when that reload has
// been shown. Fired on its own thread (the GUI thread); the reload is every asynchronous query of
// `dataType` sent while it fires, done once their completions and the slots they queued have run.
// Without it every notice queued a full reload, and a client's queue grew without bound under a
// steady stream of changes.
class ITSM_PLATFORM_EXPORT CPushCoalescer : public QObject
{
    Q_OBJECT
public:
    CPushCoalescer(int dataType, std::function<void()> fire, QObject* parent = nullptr);
    ~CPushCoalescer() override;

    // Any thread: something of the data type changed.
    void changed();

    // The clients' hook for each asynchronous query: the completion, wrapped to report back when
    // the query is part of a reload being fired on this thread.
    static QueryCompletion track(int dataType, const QueryCompletion& completion);

    int reloadsInFlight() const { return m_nInFlight; }
    bool isPending() const { return m_bPending; }

private:
    Q_INVOKABLE void changedHere();
    void fire();
    Q_INVOKABLE void reloadDone();

    struct Owner; // shared with the wrapped completions, cleared when this dies
    int m_nDataType;
    std::function<void()> m_fire;
    std::shared_ptr<Owner> m_pOwner;
    int m_nInFlight = 0;
    bool m_bPending = false;
    bool m_bFiring = false;
};

} // namespace KDS
