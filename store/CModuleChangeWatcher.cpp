#include "CModuleChangeWatcher.h"

#include "CPgChangeListener.h"
#include "CSqlConnection.h"

#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {
// A poll never waits long for a writer; the next one tries again.
const int kPollBusyMs = 50;
}

CModuleChangeWatcher::CModuleChangeWatcher(const QString& path, int intervalMs, QObject* parent)
    : QObject(parent), m_strPath(path)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CModuleChangeWatcher::poll);
}

CModuleChangeWatcher::~CModuleChangeWatcher()
{
    stop();
}

void CModuleChangeWatcher::start()
{
    const CDbLocation location = CDbLocation::parse(m_strPath);
    if (location.isPostgres()) {
        m_pListenerThread.reset(new QThread());
        CPgChangeListener* listener = new CPgChangeListener(location);
        listener->moveToThread(m_pListenerThread.get());
        m_pListener = listener;
        // The signals cross to this object's thread as queued calls.
        connect(listener, &CPgChangeListener::sigModulesChanged, this, &CModuleChangeWatcher::sigModulesChanged);
        connect(listener, &CPgChangeListener::sigConnectionLost, this, &CModuleChangeWatcher::sigConnectionLost);
        connect(listener, &CPgChangeListener::sigConnectionRestored, this, &CModuleChangeWatcher::sigConnectionRestored);
        connect(m_pListenerThread.get(), &QThread::finished, listener, &QObject::deleteLater);
        m_pListenerThread->start();
        // Waits for the first connection: listening before start() returns, a change made right
        // after the caller's first load is heard.
        QMetaObject::invokeMethod(listener, &CPgChangeListener::start, Qt::BlockingQueuedConnection);
        return;
    }
    m_pConnection.reset(new CSqlConnection(m_strPath, CSqlConnection::ReadOnly, kPollBusyMs));
    read(&m_nDataVersion, &m_nCounter);
    m_timer.start();
}

void CModuleChangeWatcher::stop()
{
    m_timer.stop();
    m_pConnection.reset();
    if (m_pListenerThread) {
        // The listener and its connection go on their own thread as it ends.
        m_pListenerThread->quit();
        m_pListenerThread->wait();
        m_pListenerThread.reset();
    }
}

bool CModuleChangeWatcher::read(qint64* dataVersion, qint64* counter)
{
    if (!m_pConnection || !m_pConnection->isOpen())
        return false;
    QSqlQuery q(m_pConnection->db());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return false;
    const qint64 version = q.value(0).toLongLong();
    if (version == *dataVersion)
        return true;
    if (!q.exec(QStringLiteral("SELECT counter FROM module_changes WHERE id = 1")) || !q.next())
        return false;
    *dataVersion = version;
    *counter = q.value(0).toLongLong();
    return true;
}

void CModuleChangeWatcher::poll()
{
    qint64 version = m_nDataVersion;
    qint64 counter = m_nCounter;
    if (!read(&version, &counter))
        return;
    m_nDataVersion = version;
    if (counter != m_nCounter) {
        m_nCounter = counter;
        emit sigModulesChanged();
    }
}
