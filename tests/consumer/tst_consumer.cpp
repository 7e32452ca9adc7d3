/*
 * Creates and deletes the library's panels, dialogs and safety check as a host program would,
 * through their public headers alone. One process-wide setup runs before the tests, then a single
 * test walks through the classes inside its own environment. It asserts nothing itself: a crash or
 * a memory checker's report is what shows a fault.
 */
#include "CTestEnvironment.h"

#include "module/COperatorStrengthenTradeDialog.h"
#include "module/CStrengthenTradeListPanel.h"
#include "monitor/CBlackNameListWidget.h"
#include "monitor/CRunDetailDialog.h"
#include "network/CNetworkConnectWhiteListPanel.h"
#include "network/COperatorNetworkConnectDialog.h"
#include "safety/CCheckResultDlg.h"
#include "safety/CSafetyCheck.h"
#include "tradequery/CStrengthenTradeQueryDialog.h"
#include "tradequery/CStrengthenTradeQueryWidget.h"

#include <QtTest>
#include <memory>

class TestConsumer : public QObject
{
    Q_OBJECT

    template <typename T>
    static void makeAndDelete()
    {
        QWidget parent;
        T* made = new T(&parent);
        // Deleting a child takes it off its parent's list, so the parent's destructor does not
        // delete it a second time.
        delete made; // the size the library's destructor frees is the size allocated here
    }

private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    // Every panel and dialog a host makes, made and deleted with the host's view of the classes.
    void everyClass()
    {
        CTestEnvironment env;
        makeAndDelete<KDS::CNetworkConnectWhiteListPanel>();
        makeAndDelete<KDS::COperatorNetworkConnectDialog>();
        makeAndDelete<KDS::CStrengthenTradeListPanel>();
        makeAndDelete<KDS::COperatorStrengthenTradeDialog>();
        makeAndDelete<KDS::CRunDetailDialog>();
        makeAndDelete<KDS::CBlackNameListWidget>();
        makeAndDelete<KDS::CCheckResultDlg>();
        makeAndDelete<KDS::CStrengthenTradeQueryDialog>();
        {
            QWidget parent;
            delete new KDS::CStrengthenTradeQueryWidget(1025, &parent);
        }
        // Destroyed after settle() has run but before env, as locals go in reverse order.
        std::unique_ptr<KDS::CSafetyCheck> check(new KDS::CSafetyCheck(nullptr, nullptr, "host"));
        CTestEnvironment::settle();
    }
};

QTEST_MAIN(TestConsumer)
#include "tst_consumer.moc"
