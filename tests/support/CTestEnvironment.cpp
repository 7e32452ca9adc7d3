/*
 * Puts fake stores, a user and an empty set of rights into the process-wide singletons, and takes
 * the stores and rights out again at the end. Because that state is shared, only one environment
 * should exist at a time. Tests act, call settle() to let worker calls and queued slots finish,
 * and then look at the results.
 */
#include "CTestEnvironment.h"

#include "service/CItsmClientCenter.h"
#include "service/CUserManager.h"
#include "utils/CSingletonT.h"
#include "utils/CThreadHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtTest>

namespace {
QtMessageHandler g_previous = nullptr;

void failOnLostSignals(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    // A queued signal with an unregistered argument type is dropped with only this warning.
    if (msg.contains(QLatin1String("Cannot queue arguments")))
        qFatal("%s", qPrintable(msg));
    if (g_previous)
        g_previous(type, ctx, msg);
}
} // namespace

void CTestEnvironment::initProcess()
{
    qRegisterMetaType<std::vector<rkservice::IDataPtr>>("std::vector<rkservice::IDataPtr>");
    // Must run once only: a second install would return failOnLostSignals as the previous handler,
    // which would then call itself without end.
    g_previous = qInstallMessageHandler(failOnLostSignals);
    utils::CThreadHandOff::installReceiver();
}

CTestEnvironment::CTestEnvironment() : m_pCentre(new CFakeStore())
{
    utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(std::string(), m_pCentre);
    setUser(1, "admin");
    setRights({});
}

CTestEnvironment::~CTestEnvironment()
{
    // Lets calls in flight finish while their stores are still installed, and their slots run
    // before the next test starts.
    settle();
    utils::CSingletonT<KDS::CItsmClientCenter>::instance()->removeAllStores();
    utils::CSingletonT<KDS::CUserManager>::instance()->setRights({});
}

CFakeStore& CTestEnvironment::addClient(const std::string& name)
{
    boost::shared_ptr<CFakeStore> store(new CFakeStore());
    utils::CSingletonT<KDS::CItsmClientCenter>::instance()->installStore(name, store);
    m_vecClients.push_back(name);
    return *store; // the centre's client keeps it alive
}

void CTestEnvironment::setUser(int id, const std::string& name)
{
    boost::shared_ptr<rkservice::CUserInfo> user(new rkservice::CUserInfo());
    user->m_nUserId = id;
    user->m_strUserName = name;
    utils::CSingletonT<KDS::CUserManager>::instance()->setUserInfo(user);
}

void CTestEnvironment::setRights(const std::set<int>& rights)
{
    utils::CSingletonT<KDS::CUserManager>::instance()->setRights(rights);
}

void CTestEnvironment::settle()
{
    KDS::CItsmClientCenter* centre = utils::CSingletonT<KDS::CItsmClientCenter>::instance();
    // A slot may send the next request, so go round until a pass finds nothing to do.
    for (int i = 0; i < 50; ++i) {
        // Waits first, so that finished calls have posted their results before posted events are
        // run. All 50 passes are made, with two such rounds in each.
        centre->waitIdle();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        centre->waitIdle();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
