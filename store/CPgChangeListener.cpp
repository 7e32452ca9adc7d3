/*
 * Keeps a read-only connection subscribed to two channels and turns their notifications into
 * signals. The timer watches the connection while it is up and replaces it while it is down.
 * m_bLost tells these states apart, so that a loss is reported once and not at every tick.
 */
#include "CPgChangeListener.h"

#include "CSqlConnection.h"
#include "CPgDialect.h"

#include <QSqlError>

namespace {
const int kRetryMs = 1000;
}

CPgChangeListener::CPgChangeListener(const CDbLocation& location, QObject* parent)
    : QObject(parent), m_location(location), m_timer(this)
{
    m_timer.setInterval(kRetryMs);
    connect(&m_timer, &QTimer::timeout, this, &CPgChangeListener::onTimer);
}

CPgChangeListener::~CPgChangeListener() = default;

void CPgChangeListener::start()
{
    const QString error = connectNow();
    // A failed first connect is not final: the timer starts either way and onTimer() goes on
    // trying.
    m_bLost = !error.isEmpty();
    if (m_bLost)
        emit sigConnectionLost(error);
    // No query runs here: the timer only looks at the driver's state, or reconnects.
    m_timer.start();
}

void CPgChangeListener::stop()
{
    // Stopped first: a tick without a connection would report a loss and connect again.
    m_timer.stop();
    m_pConnection.reset();
}

bool CPgChangeListener::isConnected() const
{
    return m_pConnection && m_pConnection->isOpen();
}

QString CPgChangeListener::connectNow()
{
    // The driver never reconnects by itself: a new connection, subscribed again.
    m_pConnection.reset(new CSqlConnection(m_location, CSqlConnection::ReadOnly));
    if (!m_pConnection->isOpen()) {
        const QString error = m_pConnection->openError();
        m_pConnection.reset();
        return error;
    }
    QSqlDriver* driver = m_pConnection->db().driver();
    // Connected before subscribing, so that no early notice is missed.
    connect(driver, QOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>::of(&QSqlDriver::notification),
            this, &CPgChangeListener::onNotification);
    if (!driver->subscribeToNotification(QLatin1String(CPgDialect::kPushChannel)) ||
        !driver->subscribeToNotification(QLatin1String(CPgDialect::kNetworkChannel))) {
        // Read before reset(), which ends the connection the driver belongs to.
        const QString error = driver->lastError().text().simplified();
        m_pConnection.reset();
        // An empty text would mean success to the callers, so an error without words gets some.
        return error.isEmpty() ? QStringLiteral("cannot listen for changes") : error;
    }
    return QString();
}

void CPgChangeListener::onTimer()
{
    if (!m_bLost) {
        if (isConnected())
            return;
        m_bLost = true;
        emit sigConnectionLost(QStringLiteral("server closed the connection"));
    }
    // Silent, as the loss is already reported; the next tick tries again.
    if (!connectNow().isEmpty())
        return;
    m_bLost = false;
    emit sigConnectionRestored();
    // Both are sent, since nothing tells which channel had notices meanwhile.
    emit sigModulesChanged();
    emit sigNetworkChanged();
}

void CPgChangeListener::onNotification(const QString& name, QSqlDriver::NotificationSource, const QVariant&)
{
    if (name == QLatin1String(CPgDialect::kPushChannel))
        emit sigModulesChanged();
    else if (name == QLatin1String(CPgDialect::kNetworkChannel))
        emit sigNetworkChanged();
}
