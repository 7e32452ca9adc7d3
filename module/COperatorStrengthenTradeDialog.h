#pragma once

#include "kds_panels_export.h"
#include "kit/CCommonDialog.h"
#include "records/CFrameWorkWhite.h"
#include "records/CItsmUserInfo.h"

#include <QSet>
#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

namespace UW {
class CLineEdit;
class CRadioButton;
class CSimpleTextWidget;
class CSmallNormalButton;
class CWidgetList;
} // namespace UW

namespace KDS {

class CUserTableCombobox;

// Entry dialog of the module whitelist: name, MD5, scope, users and remark of one module.
// It only checks what is typed and copies between its fields and a record; the panel sends.
class KDS_PANELS_EXPORT COperatorStrengthenTradeDialog : public UW::CCommonDialog
{
    Q_OBJECT
public:
    explicit COperatorStrengthenTradeDialog(QWidget* parent = nullptr);
    ~COperatorStrengthenTradeDialog() override;

    void setUserList(const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users);
    void setExistModuleNames(std::map<std::string, boost::shared_ptr<rkservice::CFrameWorkWhite>> modules,
                             bool editMode);
    void setNameEditable(bool editable);
    void clearData();
    void initUserList();
    void clearCheckUsers();
    void showUserRow(int show);
    void setData(const boost::shared_ptr<rkservice::CFrameWorkWhite>& record);
    void getData(boost::shared_ptr<rkservice::CFrameWorkWhite>& record);
    QString checkInput(int id);

    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

private:
    void createUi();
    UW::CWidgetList* createRow(int height);
    void hideUserRow();
    void showUserRowAt();
    void save();

    std::map<std::string, boost::shared_ptr<rkservice::CFrameWorkWhite>> m_mapExistModules;
    UW::CLineEdit* m_pNameEdit = nullptr;
    UW::CLineEdit* m_pMd5Edit = nullptr;
    UW::CLineEdit* m_pRemarkEdit = nullptr;
    KDS::CUserTableCombobox* m_pUserCombobox = nullptr;
    UW::CSimpleTextWidget* m_pUserLabel = nullptr;
    UW::CSmallNormalButton* m_pSaveButton = nullptr;
    UW::CSmallNormalButton* m_pCloseButton = nullptr;
    UW::CSimpleTextWidget* m_pMsgLabel = nullptr;
    UW::CWidgetList* m_pUserRow = nullptr;
    UW::CWidgetList* m_pRemarkRow = nullptr;
    UW::CWidgetList* m_pMainList = nullptr;
    UW::CRadioButton* m_pGlobalRadio = nullptr;
    UW::CRadioButton* m_pCustomRadio = nullptr;
    bool m_bEditMode = false;
    std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> m_vecUsers;
    // Users of the entry the picker does not offer (disabled, the administrator himself, other
    // kinds): a save keeps them.
    QSet<int> m_setHiddenUserIds;
};

} // namespace KDS
