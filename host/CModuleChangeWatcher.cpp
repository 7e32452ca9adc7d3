/*
 * Signals changes of the module whitelist, in one of two ways chosen by start(). For a PostgreSQL
 * location a listener object does the work and its signals are passed on; for a file a timer polls
 * through a read-only connection. A poll asks for the cheap data version first and reads the
 * change counter only when that has moved.
 */
#include "CModuleChangeWatcher.h"

#include "CPgChangeListener.h"
#include "CSqlConnection.h"

#include <QSqlQuery>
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

CModuleChangeWatcher::~CModuleChangeWatcher() = default;

void CModuleChangeWatcher::start()
{
    const CDbLocation location = CDbLocation::parse(m_strPath);
    if (location.isPostgres()) {
        m_pListener.reset(new CPgChangeListener(location));
        connect(m_pListener.get(), &CPgChangeListener::sigModulesChanged, this, &CModuleChangeWatcher::sigModulesChanged);
        connect(m_pListener.get(), &CPgChangeListener::sigConnectionLost, this, &CModuleChangeWatcher::sigConnectionLost);
        connect(m_pListener.get(), &CPgChangeListener::sigConnectionRestored, this, &CModuleChangeWatcher::sigConnectionRestored);
        m_pListener->start();
        return;
    }
    m_pConnection.reset(new CSqlConnection(m_strPath, CSqlConnection::ReadOnly, kPollBusyMs));
    // Sets the baseline, so changes from before start() are not signalled. If this read fails both
    // values stay -1, and the first poll that succeeds signals.
    read(&m_nDataVersion, &m_nCounter);
    m_timer.start();
}

void CModuleChangeWatcher::stop()
{
    // The timer stops before the connection it polls goes away. Calling this without start() does
    // no harm, as both pointers are then empty.
    m_timer.stop();
    m_pConnection.reset();
    m_pListener.reset();
}

bool CModuleChangeWatcher::read(qint64* dataVersion, qint64* counter)
{
    if (!m_pConnection || !m_pConnection->isOpen())
        return false;
    QSqlQuery q(m_pConnection->db());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return false;
    const qint64 version = q.value(0).toLongLong();
    // No other connection has committed since the last look, so the counter cannot have moved.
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
    // Copies keep the old counter for the comparison below. read() fills them only when both
    // queries succeed, so after a busy database the next poll tries again.
    qint64 version = m_nDataVersion;
    qint64 counter = m_nCounter;
    if (!read(&version, &counter))
        return;
    // The version is kept even when the counter stands still, as after a commit to another table.
    // Several changes between two polls give one signal.
    m_nDataVersion = version;
    if (counter != m_nCounter) {
        m_nCounter = counter;
        emit sigModulesChanged();
    }
}
