#pragma once

#include "kds_panels_export.h"
#include "kit/CCommonDialog.h"
#include "records/CItsmUserInfo.h"
#include "records/CNetworkConnectWhite.h"

#include <QSet>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace UW {
class CLineEdit;
class CSimpleTextWidget;
class CWidgetList;
class CRadioButton;
class CSmallNormalButton;
} // namespace UW

namespace KDS {

class CUserTableCombobox;

// Modal entry dialog for one network whitelist entry. It never talks to the service:
// the panel prepares it, runs it and reads the result back.
class KDS_PANELS_EXPORT COperatorNetworkConnectDialog : public UW::CCommonDialog
{
    Q_OBJECT
public:
    typedef std::map<std::string, boost::shared_ptr<rkservice::CNetworkConnectWhite>> RecordMap;

    explicit COperatorNetworkConnectDialog(QWidget* parent);
    ~COperatorNetworkConnectDialog() override;

    void setUserList(const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users);
    void setExistRecords(RecordMap records, bool editMode);
    void setEditable(bool editable);
    void clearData();
    void initUserList();
    void showUserRow(int show);
    void setData(const boost::shared_ptr<rkservice::CNetworkConnectWhite>& record);
    void getData(boost::shared_ptr<rkservice::CNetworkConnectWhite>& record);
    QString checkInput(int id);

    CUserTableCombobox* userTableCombobox() const { return m_pUserCombobox; }

    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

private:
    UW::CWidgetList* addFieldRow(int height, const QString& label);
    bool hasAddressAndPort(const std::string& address, const std::string& port);
    void save();
    void showMessage(const QString& message);

    RecordMap m_mapExistRecords;
    UW::CLineEdit* m_pNameEdit = nullptr;
    UW::CLineEdit* m_pAddressEdit = nullptr;
    UW::CLineEdit* m_pPortEdit = nullptr;
    UW::CLineEdit* m_pRemarkEdit = nullptr;
    CUserTableCombobox* m_pUserCombobox = nullptr;
    UW::CSimpleTextWidget* m_pUsersLabel = nullptr;
    UW::CWidgetList* m_pMainList = nullptr;
    UW::CWidgetList* m_pUsersRow = nullptr;
    UW::CWidgetList* m_pRemarkRow = nullptr;
    UW::CRadioButton* m_pGlobalRadio = nullptr;
    UW::CRadioButton* m_pCustomRadio = nullptr;
    bool m_bEditMode = false;
    UW::CSmallNormalButton* m_pSaveButton = nullptr;
    UW::CSmallNormalButton* m_pCloseButton = nullptr;
    UW::CSimpleTextWidget* m_pMessageLine = nullptr;
    std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> m_vecUsers;
    // Users of the entry the picker does not offer (disabled, the administrator himself, other
    // kinds): a save keeps them.
    QSet<int> m_setHiddenUserIds;
    // Endpoints of the existing entries, as stored; built at the first duplicate test.
    std::set<std::string> m_setExistEndpoints;
    bool m_bEndpointsKnown = false;
};

} // namespace KDS
