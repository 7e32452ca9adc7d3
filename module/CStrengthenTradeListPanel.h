#pragma once

#include "kds_panels_export.h"
#include "kit/IitsmDockableWidget.h"
#include "records/CFrameWorkWhite.h"
#include "records/CItsmUserInfo.h"
#include "records/IData.h"
#include "safety/CCheckSightings.h"
#include "safety/CSafetyCheckThread.h"
#include "utils/Bson.h"
#include "utils/CLifeGuard.h"
#include "utils/RKError.h"

#include <QString>
#include <QVector>
#include <boost/shared_ptr.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

class QPaintEvent;

namespace UW {
class CLineEdit;
class CLoadingMaskWidget;
class CSimpleTextWidget;
class CSmallNormalButton;
class CStandardTable;
} // namespace UW

namespace utils {
class IPAndFileChecker;
}

namespace KDS {

class CTableCountLine;
class COperatorStrengthenTradeDialog;
class CStrengthenTradeQueryDialog;
class CCheckResultDlg;
class CRunDetailDialog;

// Dockable panel of the function-extension module whitelist.
class KDS_PANELS_EXPORT CStrengthenTradeListPanel : public KDS::IitsmDockableWidget
{
    Q_OBJECT
public:
    enum OperatorType {
        OPERATOR_DELETE = 10,
        OPERATOR_REFRISH = 11,
        OPERATOR_EDIT = 12,
        OPERATOR_ADD = 13,
        OPERATOR_IMPORT = 14
    };
    Q_ENUM(OperatorType)

    explicit CStrengthenTradeListPanel(QWidget* parent = nullptr);
    ~CStrengthenTradeListPanel() override;

    void setParam(const QString& param) override;
    QString param() const override;
    void switchSystem(int system, QString clientName) override;

signals:
    void sigOperator(bool, QString, int type);
    void sigMsgCallBack(bool, const std::vector<rkservice::IDataPtr>&, QString);
    void sigQueryData(bool, const std::vector<rkservice::IDataPtr>&, QString);
    void sigOnAccountInfo(bool, const std::vector<rkservice::IDataPtr>&, QString);

protected slots:
    void slotOperator(bool isError, QString msg, int type);
    void slotMsgCallBack(bool ok, const std::vector<rkservice::IDataPtr>& records, QString msg);
    void slotQueryData(bool ok, const std::vector<rkservice::IDataPtr>& records, QString msg);
    void slotOnAccountInfo(bool ok, const std::vector<rkservice::IDataPtr>& records, QString msg);
    void slotPushFrameWorkStation();

protected:
    void createUi();
    void initData();
    void request(QString clientName);

    // Completions: service thread; they only emit.
    void onData(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records, bson::BSONObj obj);
    void onDataCallBack(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records,
                        bson::BSONObj obj);
    void onAccountInfo(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records,
                       bson::BSONObj obj);
    void onOperateData(const utils::RKError& err, bson::BSONObj obj, OperatorType type);

    void updataMyTable();
    void addTableDelegate(int row);
    void filterTradeTable(QString text);
    void paintEvent(QPaintEvent* event) override;
    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

    bool isSafetyCheckAvailable() const;
    // Moves a row's texts (name, run state, scope, remark) into its cells.
    void writeRowTexts(int row, QString* texts);
    // The rows of these entries, in this order (the names' order in the map).
    void fillRows(const std::vector<const rkservice::CFrameWorkWhite*>& entries);
    // The check results of `row`, or end(); the result lock must be held.
    std::map<int, std::set<std::string>>::const_iterator findCheckResult(int row);
    boost::shared_ptr<rkservice::CFrameWorkWhite> rowRecord(int row) const;
    void showRunningRefusal(int row);
    void showRunDetail(int row);
    void addModule();
    void editModule(int row);
    void deleteModule(int row);
    void openTradeQuery(int row);
    void sendOperate(int operateType, const boost::shared_ptr<rkservice::CFrameWorkWhite>& record,
                     OperatorType type);
    void requestAccounts();

    // Safety check (GUI thread unless noted).
    bool startSaftyCheck(int row);
    void requestIPWhiteList();              // the check's background thread
    void onIlleagleIPFind(std::string address); // the IP checker's thread
    void onIllegalSightings(const std::vector<std::string>& addresses); // the IP checker's thread, after each poll
    void runSafetyCheck(int row);           // the check's background thread
    void toggleSafetyCheck(const QString& rowKey);
    void showCheckResult(const QString& rowKey);

    UW::CSimpleTextWidget* m_pSearchLabel = nullptr;
    UW::CLineEdit* m_pFilterEdit = nullptr;
    UW::CSmallNormalButton* m_pAddButton = nullptr;
    UW::CStandardTable* m_pTable = nullptr;
    UW::CLoadingMaskWidget* m_pLoadingMask = nullptr;
    KDS::COperatorStrengthenTradeDialog* m_pEntryDialog = nullptr;
    KDS::CStrengthenTradeQueryDialog* m_pQueryDialog = nullptr;
    QString m_strClientName;
    std::map<std::string, boost::shared_ptr<rkservice::CFrameWorkWhite>> m_mapWhiteList;
    QVector<std::string> m_vecFilterNames;
    std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> m_vecUsers;
    std::map<std::string, rkservice::IDataPtr> m_mapAccounts;
    KDS::CCheckResultDlg* m_pCheckResultDialog = nullptr;
    KDS::CRunDetailDialog* m_pRunDetailDialog = nullptr;
    utils::IPAndFileChecker* m_pIPChecker = nullptr;

    // Safety check state, shared with the check threads. When both locks are taken,
    // the result lock comes first.
    std::map<int, std::set<std::string>> m_mapCheckResults; // row index -> illegal addresses
    boost::shared_mutex m_mutexCheckResults;
    // While rows are filled in ascending order (GUI thread): where the last look-up of check
    // results ended, so that a fill walks the results once instead of searching them per row.
    // Valid across lock holds because results are only ever added, never erased.
    int m_nCheckCursor = 0; // 0 off, 1 on but not set yet, 2 m_itCheckCursor set
    std::map<int, std::set<std::string>>::const_iterator m_itCheckCursor;
    size_t m_nCheckCursorCount = 0; // the results' count when m_itCheckCursor was set
    int m_nCurCheckRow = -1;
    boost::shared_mutex m_mutexCurCheckRow;
    // Beside the results, under the result lock: what each check saw of its addresses, and the
    // whitelist it checked against (for the hints of the result dialog).
    std::map<int, CCheckSightings> m_mapCheckSightings;
    std::set<std::string> m_setCheckWhiteList;
    // Copied when a check starts: its background thread reads this, not m_strClientName.
    std::string m_strCheckClientName;
    KDS::CSafetyCheckThread m_checkThread;

    boost::shared_ptr<utils::CLifeGuard> m_pLifeGuard;
    CTableCountLine* m_pCountLine = nullptr; // under the table
};

} // namespace KDS
