// A call queued from a service thread to the GUI thread.
#include "common/CQueuedCall.h"

#include <QThread>
#include <QtTest>
#include <thread>

class TestQueuedCall : public QObject
{
    Q_OBJECT
private slots:
    // Posted from another thread, it runs later on the context's thread; one whose context is
    // gone by then does not run.
    void runsOnTheContextsThreadWhileItLives()
    {
        QObject context;
        bool ran = false;
        QThread* ranOn = nullptr;
        std::thread([&] {
            KDS::CQueuedCall::post(&context, [&] {
                ran = true;
                ranOn = QThread::currentThread();
            });
        }).join();
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
        QCOMPARE(ranOn, context.thread());

        bool ranWithoutContext = false;
        QObject* gone = new QObject();
        std::thread([&] { KDS::CQueuedCall::post(gone, [&] { ranWithoutContext = true; }); }).join();
        delete gone;
        QTest::qWait(20);
        QVERIFY(!ranWithoutContext);
    }
};

QTEST_GUILESS_MAIN(TestQueuedCall)
#include "tst_queued_call.moc"
