#include "CModuleChangeWatcher.h"

#include "CPgChangeListener.h"
#include "CSqlConnection.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {
// A poll never waits long for a writer; the next one tries again.
const int kPollBusyMs = 50;
// A write to the log comes just before the commit shows in data_version: looks after the last
// write, until it shows.
const int kLookAfterMs[] = {1, 5, 20, 100, 400};
} // namespace

CModuleChangeWatcher::CModuleChangeWatcher(const QString& path, int intervalMs, int backstopMs, QObject* parent)
    : QObject(parent), m_strPath(path), m_nIntervalMs(intervalMs), m_nBackstopMs(backstopMs)
{
    connect(&m_timer, &QTimer::timeout, this, &CModuleChangeWatcher::onTimer);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &CModuleChangeWatcher::onSettled);
    connect(&m_files, &QFileSystemWatcher::fileChanged, this, &CModuleChangeWatcher::onFileChanged);
    // The log may come after the start (made by the first writer): watched from then on.
    connect(&m_files, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchFiles();
        onFileChanged();
    });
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
        connect(listener, &CPgChangeListener::sigNetworkChanged, this, &CModuleChangeWatcher::sigNetworkChanged);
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
    read(&m_counters);
    watchFiles();
    m_timer.start();
}

void CModuleChangeWatcher::stop()
{
    m_timer.stop();
    m_settle.stop();
    if (!m_files.files().isEmpty())
        m_files.removePaths(m_files.files());
    if (!m_files.directories().isEmpty())
        m_files.removePaths(m_files.directories());
    m_pConnection.reset();
    if (m_pListenerThread) {
        // The listener and its connection go on their own thread as it ends.
        m_pListenerThread->quit();
        m_pListenerThread->wait();
        m_pListenerThread.reset();
    }
}

bool CModuleChangeWatcher::watchesFiles() const
{
    return m_files.files().contains(m_strPath + QStringLiteral("-wal"));
}

void CModuleChangeWatcher::watchFiles()
{
    // The log exists while a connection (ours) has the database open in WAL mode; a file left
    // in its old journal mode is written in place.
    const QString log = m_strPath + QStringLiteral("-wal");
    for (const QString& file : {m_strPath, log})
        if (QFileInfo::exists(file) && !m_files.files().contains(file))
            m_files.addPath(file);
    // Until there is a log, its folder tells when it comes.
    const QString folder = QFileInfo(m_strPath).absolutePath();
    const bool watchFolder = !m_files.files().contains(log);
    if (watchFolder != m_files.directories().contains(folder)) {
        if (watchFolder)
            m_files.addPath(folder);
        else
            m_files.removePath(folder);
    }
    m_timer.setInterval(watchesFiles() ? m_nBackstopMs : m_nIntervalMs);
}

void CModuleChangeWatcher::onFileChanged()
{
    // A commit writes the log several times: a look shortly after the last write, then a few
    // more, further apart, until data_version says it is through (a slow disk syncs at commit).
    m_nLooks = 0;
    m_nVersionSeen = m_counters.dataVersion;
    m_settle.start(kLookAfterMs[0]);
}

bool CModuleChangeWatcher::read(Counters* counters)
{
    ++m_nPolls;
    if (!m_pConnection || !m_pConnection->isOpen())
        return false;
    QSqlQuery q(m_pConnection->db());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return false;
    const qint64 version = q.value(0).toLongLong();
    if (version == counters->dataVersion)
        return true;
    if (!q.exec(QStringLiteral("SELECT counter FROM module_changes WHERE id = 1")) || !q.next())
        return false;
    counters->dataVersion = version;
    counters->modules = q.value(0).toLongLong();
    // A database of an older schema, read as it is, has no network counter: no network push.
    counters->network = q.exec(QStringLiteral("SELECT counter FROM network_changes WHERE id = 1")) && q.next()
                            ? q.value(0).toLongLong()
                            : -1;
    return true;
}

void CModuleChangeWatcher::onSettled()
{
    poll();
    if (m_counters.dataVersion == m_nVersionSeen && ++m_nLooks < int(sizeof(kLookAfterMs) / sizeof(kLookAfterMs[0])))
        m_settle.start(kLookAfterMs[m_nLooks]);
}

void CModuleChangeWatcher::onTimer()
{
    watchFiles(); // the log may have come (or gone and come back) since
    poll();
}

void CModuleChangeWatcher::poll()
{
    Counters now = m_counters;
    if (!read(&now))
        return;
    const bool modules = now.modules != m_counters.modules;
    const bool network = now.network != m_counters.network;
    m_counters = now;
    if (modules)
        emit sigModulesChanged();
    if (network)
        emit sigNetworkChanged();
}
