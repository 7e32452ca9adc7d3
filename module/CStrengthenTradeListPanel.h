#pragma once

#include "kds_panels_export.h"
#include "kit/IitsmDockableWidget.h"
#include "records/CFrameWorkWhite.h"
#include "records/CItsmUserInfo.h"
#include "records/IData.h"
#include "utils/Bson.h"
#include "utils/CLifeGuard.h"
#include "utils/RKError.h"

#include <QString>
#include <QVector>
#include <boost/shared_ptr.hpp>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QPaintEvent;

namespace UW {
class CLineEdit;
class CLoadingMaskWidget;
class CSimpleTextWidget;
class CSmallNormalButton;
class CStandardTable;
} // namespace UW

namespace KDS {

class CTableCountLine;
class COperatorStrengthenTradeDialog;
class CStrengthenTradeQueryDialog;
class CCheckResultDlg;
class CSafetyCheck;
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
    // The same with the row's safety check state (a CSafetyCheck::State) already known.
    void addTableDelegate(int row, int checkState);
    void filterTradeTable(QString text);
    void paintEvent(QPaintEvent* event) override;
    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

    bool isSafetyCheckAvailable() const;
    // Moves a row's texts (name, run state, scope, remark) into its cells.
    void writeRowTexts(int row, QString* texts);
    // The rows of these entries, in this order (the names' order in the map).
    void fillRows(const std::vector<const rkservice::CFrameWorkWhite*>& entries);
    // Every entry of the map, for an empty filter.
    void allEntries(std::vector<const rkservice::CFrameWorkWhite*>& entries) const;
    // The safety check's key of a row: this client and the row's module.
    std::pair<std::string, std::string> checkKey(int row) const;
    boost::shared_ptr<rkservice::CFrameWorkWhite> rowRecord(int row) const;
    void showRunningRefusal(int row);
    void showRunDetail(int row);
    void addModule();
    void editModule(int row);
    void deleteModule(int row);
    // Run the prepared entry dialog and send what it holds; again after a failure that was not
    // the entry's.
    void runAddDialog();
    void runEditDialog(const boost::shared_ptr<rkservice::CFrameWorkWhite>& original);
    void openTradeQuery(int row);
    void sendOperate(int operateType, const boost::shared_ptr<rkservice::CFrameWorkWhite>& record,
                     OperatorType type, const boost::shared_ptr<rkservice::CFrameWorkWhite>& original = {});
    void requestAccounts();

    // Safety check (GUI thread unless noted); the check itself is m_pSafetyCheck's.
    bool startSaftyCheck(int row);
    void requestIPWhiteList();                  // the check's background thread
    void onIlleagleIPFind(std::string address); // the IP checker's thread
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
    bool m_bFilterMatchesAll = false; // the last filter was empty: every key of the map matched
    // The map's records in the order the last result gave them, while that is every record of
    // the map once (empty otherwise): a sorted table cleared of its filter is refilled as a
    // reload fills it.
    std::vector<const rkservice::CFrameWorkWhite*> m_vecResultOrder;
    std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> m_vecUsers;
    std::map<std::string, rkservice::IDataPtr> m_mapAccounts;
    KDS::CCheckResultDlg* m_pCheckResultDialog = nullptr;
    KDS::CRunDetailDialog* m_pRunDetailDialog = nullptr;
    // The checker, the results by module and their locks, the check's thread.
    std::unique_ptr<CSafetyCheck> m_pSafetyCheck;

    boost::shared_ptr<utils::CLifeGuard> m_pLifeGuard;
    CTableCountLine* m_pCountLine = nullptr; // under the table

    // The save in flight (OPERATOR_ADD or OPERATOR_EDIT, 0 for none) and the module an edit
    // started from: a save that fails for a reason other than the entry gives its dialog back.
    int m_nPendingSave = 0;
    boost::shared_ptr<rkservice::CFrameWorkWhite> m_pPendingOriginal;
    // The reload after such a failure fails the same way: its box would say it a second time.
    bool m_bQuietReload = false;
};

} // namespace KDS
