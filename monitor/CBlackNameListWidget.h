#pragma once

#include "kds_panels_export.h"
#include "kit/CJiuGongBackgroundPainter.h"
#include "kit/CWidgetList.h"
#include "records/CItsmUserInfo.h"

#include <QSet>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <vector>

class QPaintEvent;

namespace UW {
class CBaseTableColumnMultiButtonsDelegate;
class CSmallNormalButton;
class CStandardSimpleTable;
} // namespace UW

namespace KDS {

class CUserTableCombobox;

// The blacklist of one module as shown in the run detail dialog: users are added from a picker
// of all users and deleted row by row. It keeps only the list on screen; every change is
// reported with sigUpdateBlackList, and the dialog applies it to the record and sends it.
class KDS_PANELS_EXPORT CBlackNameListWidget : public UW::CWidgetList, public UW::CJiuGongBackgroundPainter
{
    Q_OBJECT
public:
    enum Operation { OP_ADD = 0, OP_REMOVE = 1 };

    explicit CBlackNameListWidget(QWidget* parent = nullptr);
    ~CBlackNameListWidget() override;

    void setUserList(const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users);
    void setBlackUsers(const QSet<QString>& users);
    // False when the user is listed already.
    bool addUser(const QString& user);
    void refreshTable();

    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

signals:
    void sigUpdateBlackList(const QSet<QString>&, int);

protected:
    void addRow(const QString& user);
    void syncCheckItems();
    void paintEvent(QPaintEvent* event) override;

    KDS::CUserTableCombobox* m_pUserCombo = nullptr;
    UW::CSmallNormalButton* m_pAddButton = nullptr;
    UW::CStandardSimpleTable* m_pTable = nullptr;
    UW::CBaseTableColumnMultiButtonsDelegate* m_pDeleteButtons = nullptr;
    QSet<QString> m_setUsers;

private:
    void addChecked();
    void deleteRow(const QString& rowKey);
};

} // namespace KDS
