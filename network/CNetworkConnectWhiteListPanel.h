#pragma once

#include "kds_panels_export.h"
#include "kit/ButtonData.h"
#include "kit/IitsmDockableWidget.h"
#include "records/CItsmUserInfo.h"
#include "records/CNetworkConnectWhite.h"
#include "utils/Bson.h"
#include "utils/CLifeGuard.h"
#include "utils/RKError.h"

#include <QString>
#include <QVector>
#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class QPaintEvent;

namespace UW {
class CSimpleTextWidget;
class CLineEdit;
class CSmallNormalButton;
class CStandardTable;
class CLoadingMaskWidget;
} // namespace UW

namespace KDS {

class CTableCountLine;
class COperatorNetworkConnectDialog;

// Dockable panel listing the network endpoints trading terminals may connect to.
class KDS_PANELS_EXPORT CNetworkConnectWhiteListPanel : public IitsmDockableWidget
{
    Q_OBJECT
public:
    enum OperatorType {
        OPERATOR_DELETE = 10,
        OPERATOR_REFRISH = 11,
        OPERATOR_EDIT = 12,
        OPERATOR_ADD = 13
    };
    Q_ENUM(OperatorType)

    explicit CNetworkConnectWhiteListPanel(QWidget* parent = nullptr);
    ~CNetworkConnectWhiteListPanel() override;

protected:
    void paintEvent(QPaintEvent* event) override;

public:
    void setParam(const QString& param) override;
    QString param() const override;
    void switchSystem(int system, QString clientName) override;

signals:
    void sigOperator(bool, QString, CNetworkConnectWhiteListPanel::OperatorType type);
    void sigMsgCallBack(bool, const std::vector<rkservice::IDataPtr>&, QString);
    void sigQueryData(bool, const std::vector<rkservice::IDataPtr>&, QString);
    void sigOnAccountInfo(bool, const std::vector<rkservice::IDataPtr>&, QString);

protected slots:
    void slotOperator(bool isError, QString msg, CNetworkConnectWhiteListPanel::OperatorType type);
    void slotMsgCallBack(bool isSuccess, const std::vector<rkservice::IDataPtr>& records, QString msg);
    void slotQueryData(bool isSuccess, const std::vector<rkservice::IDataPtr>& records, QString msg);
    void slotOnAccountInfo(bool isSuccess, const std::vector<rkservice::IDataPtr>& records, QString msg);

protected:
    void createUi();
    void initData();
    void request(QString clientName);

    // Completions: they may run on a service thread and only emit.
    void onData(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records, bson::BSONObj obj);
    void onDataCallBack(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records,
                        bson::BSONObj obj);
    void onAccountInfo(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records,
                       bson::BSONObj obj);
    void onOperateData(const utils::RKError& err, bson::BSONObj obj, OperatorType type);

    void updataMyTable();
    void addTableDelegate(int row);
    void filterTradeTable(QString text);

    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

private:
    void fillRow(int row, const rkservice::CNetworkConnectWhite& record);
    void requestAccounts();
    void showLoadingMask();
    void hideLoadingMask();
    boost::shared_ptr<rkservice::CNetworkConnectWhite> entryOfRow(const QString& rowKey) const;
    COperatorNetworkConnectDialog* entryDialog();
    void sendOperation(int operateType, const boost::shared_ptr<rkservice::CNetworkConnectWhite>& record,
                       OperatorType type,
                       const boost::shared_ptr<rkservice::CNetworkConnectWhite>& original = {});
    void addEntry();
    void deleteEntry(const boost::shared_ptr<rkservice::CNetworkConnectWhite>& record);
    void editEntry(const boost::shared_ptr<rkservice::CNetworkConnectWhite>& record);
    // Run the prepared dialog and send what it holds; again after a failure that was not the entry's.
    void runAddDialog();
    void runEditDialog(const boost::shared_ptr<rkservice::CNetworkConnectWhite>& original);

    UW::CSimpleTextWidget* m_pSearchLabel = nullptr;
    UW::CLineEdit* m_pFilterEdit = nullptr;
    UW::CSmallNormalButton* m_pAddButton = nullptr;
    UW::CStandardTable* m_pTable = nullptr;
    UW::CLoadingMaskWidget* m_pLoadingMask = nullptr;
    COperatorNetworkConnectDialog* m_pEntryDialog = nullptr;
    QString m_strClientName;
    std::map<std::string, boost::shared_ptr<rkservice::CNetworkConnectWhite>> m_mapWhiteList;
    QVector<std::string> m_vecFilterNames;
    bool m_bFilterMatchesAll = false; // the last filter was empty: every key of the map matched
    // The map's records in the order the last result gave them, while that is every record of
    // the map once (empty otherwise): a sorted table cleared of its filter is refilled as a
    // reload fills it.
    std::vector<const rkservice::CNetworkConnectWhite*> m_vecResultOrder;
    std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> m_vecUsers;
    std::map<std::string, rkservice::IDataPtr> m_mapAccounts;

    // Keeps completions from reaching the panel once it is destroyed.
    boost::shared_ptr<utils::CLifeGuard> m_pLifeGuard;
    CTableCountLine* m_pCountLine = nullptr; // under the table

    // The save in flight (OPERATOR_ADD or OPERATOR_EDIT, 0 for none) and the entry an edit
    // started from: a save that fails for a reason other than the entry gives its dialog back.
    int m_nPendingSave = 0;
    boost::shared_ptr<rkservice::CNetworkConnectWhite> m_pPendingOriginal;
    // The reload after such a failure fails the same way: its box would say it a second time.
    bool m_bQuietReload = false;
};

} // namespace KDS
