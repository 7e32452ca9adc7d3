/*
 * Edits one white list entry: a module name, its MD5, the users it applies to and a remark. The
 * caller hands over the users and the existing names, loads an entry with setData() or empties the
 * fields with clearData(), and collects the values with getData() after the dialog is accepted.
 * The child widgets report to handleEvent(), which switches the user row, checks a finished field
 * and starts save(). In this code save() is the one way to accept(), and it stores nothing itself.
 */
#include "module/COperatorStrengthenTradeDialog.h"

#include "common/CEntryUsers.h"

#include "kit/CDialogKeys.h"
#include "kit/CLineEdit.h"
#include "kit/CRadioButton.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CUserTableCombobox.h"
#include "kit/CWidgetList.h"
#include "kit/KitEvents.h"
#include "kit/StringConv.h"
#include "module/CMd5FileChooser.h"

#include <QRegExp>
#include <QRegExpValidator>
#include <QSet>

namespace KDS {

namespace {
// handleEvent() tells the sender of an event by these ids, so they must differ within the dialog.
enum {
    ID_SAVE = 0,
    ID_CLOSE = 1,
    ID_NAME = 2,
    ID_MD5 = 3,
    ID_GLOBAL = 4,
    ID_CUSTOM = 5,
    ID_REMARK = 7,
    ID_USERS = 8
};

const int kRowWidth = 450;
const int kFieldWidth = 360;

// What the validators take, said when they refuse a key (they refuse it without a word).
QString nameRule()
{
    // Repeats in words what the name validator in createUi() refuses; change the two together.
    return QStringLiteral("模块名称不能含有汉字、全角标点及 . \\ / : * ? < > )");
}

QString md5Rule()
{
    return QStringLiteral("md5值只能输入 0-9、a-f、A-F, 共 32 位");
}
} // namespace

COperatorStrengthenTradeDialog::COperatorStrengthenTradeDialog(QWidget* parent) : UW::CCommonDialog(parent)
{
    createUi();
    // Fixed because hideUserRow() and showUserRowAt() move the remark row to absolute positions.
    setFixedSize(500, 355);
}

COperatorStrengthenTradeDialog::~COperatorStrengthenTradeDialog() = default;

// Makes the row a child of m_pMainList, so that list must exist first. The row gets its place on
// screen only when createUi() adds it to the list.
UW::CWidgetList* COperatorStrengthenTradeDialog::createRow(int height)
{
    UW::CWidgetList* row = new UW::CWidgetList(Qt::Horizontal, m_pMainList);
    row->setMargin(0, 0, 0, 0);
    row->setSpacing(5);
    row->setFixedSize(kRowWidth, height);
    return row;
}

void COperatorStrengthenTradeDialog::createUi()
{
    m_pMainList = new UW::CWidgetList(Qt::Vertical, this);
    m_pMainList->setMargin(20, 20, 0, 0);
    m_pMainList->setSpacing(5);
    m_pMainList->setFixedSize(500, 345);

    UW::CWidgetList* nameRow = createRow(32);
    nameRow->addFixedWidget(new UW::CSimpleTextWidget(false, 0, QStringLiteral("模块名称:"), nameRow),
                            UW::ANCHOR_LEADING);
    m_pNameEdit = new UW::CLineEdit(ID_NAME, false, nameRow);
    m_pNameEdit->setFixedWidth(kFieldWidth);
    // The pattern filters characters only and also matches an empty name; checkInput() deals with
    // empty and duplicate names. An opening bracket passes while a closing one is refused.
    m_pNameEdit->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral(R"re(^[^.\\/:*?<>一-龥)？。、：“”《》]*$)re"), Qt::CaseSensitive, QRegExp::RegExp),
        this));
    m_pNameEdit->setEmptyHintText(QStringLiteral("字母、数字、- _ ( 等, 不含 . 和汉字"));
    m_pNameEdit->setEmptyHintColor(QStringLiteral("clr_lineedit_empty_hint"));
    m_pNameEdit->setToolTip(nameRule());
    // The label is created further down; the lambda reads the member only when a key is refused,
    // and by then it is set.
    connect(m_pNameEdit, &QLineEdit::inputRejected, this, [this]() { m_pMsgLabel->setText(nameRule(), 100000); });
    nameRow->addFixedWidget(m_pNameEdit, UW::ANCHOR_CENTER);

    UW::CWidgetList* md5Row = createRow(32);
    md5Row->addFixedWidget(new UW::CSimpleTextWidget(false, 0, QStringLiteral("   md5值:"), md5Row),
                           UW::ANCHOR_LEADING);
    m_pMd5Edit = new UW::CLineEdit(ID_MD5, false, md5Row);
    m_pMd5Edit->setFixedWidth(kFieldWidth);
    // While typing, fewer than 32 digits count as unfinished and not as wrong, so a short value
    // can stand in the field until checkInput() refuses it. A 33rd digit is refused at once.
    m_pMd5Edit->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("^[a-fA-F0-9]{32}$"), Qt::CaseSensitive, QRegExp::RegExp), this));
    m_pMd5Edit->setEmptyHintText(QStringLiteral("32 位十六进制数"));
    m_pMd5Edit->setEmptyHintColor(QStringLiteral("clr_lineedit_empty_hint"));
    m_pMd5Edit->setToolTip(md5Rule());
    connect(m_pMd5Edit, &QLineEdit::inputRejected, this, [this]() { m_pMsgLabel->setText(md5Rule(), 100000); });
    md5Row->addFixedWidget(m_pMd5Edit, UW::ANCHOR_CENTER);
    // A child of the edit, so Qt deletes it together with the edit.
    CMd5FileChooser* md5Chooser = new CMd5FileChooser(m_pMd5Edit);
    connect(md5Chooser, &CMd5FileChooser::sigFailed, this,
            [this](const QString& message) { m_pMsgLabel->setText(message, 100000); });

    UW::CWidgetList* scopeRow = createRow(30);
    scopeRow->addFixedWidget(new UW::CSimpleTextWidget(false, 0, QStringLiteral("    范围:"), scopeRow),
                             UW::ANCHOR_LEADING);
    m_pGlobalRadio = new UW::CRadioButton(ID_GLOBAL, QStringLiteral("全局"), scopeRow);
    // The starting scope has to agree with the hideUserRow() call that ends createUi().
    m_pGlobalRadio->setChecked(true);
    m_pCustomRadio = new UW::CRadioButton(ID_CUSTOM, QStringLiteral("自定义"), scopeRow);
    scopeRow->addFixedWidget(m_pGlobalRadio, UW::ANCHOR_CENTER);
    scopeRow->addFixedWidget(m_pCustomRadio, UW::ANCHOR_CENTER);

    m_pUserRow = createRow(30);
    m_pUserLabel = new UW::CSimpleTextWidget(false, 6, QStringLiteral("应用用户:"), m_pUserRow);
    m_pUserRow->addFixedWidget(m_pUserLabel, UW::ANCHOR_LEADING);
    m_pUserCombobox = new KDS::CUserTableCombobox(ID_USERS, m_pUserRow);
    m_pUserCombobox->setFixedWidth(kFieldWidth);
    m_pUserCombobox->setRound(false);
    m_pUserCombobox->setColumnPLATFORMVisible(false);
    m_pUserRow->addFixedWidget(m_pUserCombobox, UW::ANCHOR_CENTER);

    m_pRemarkRow = createRow(32);
    m_pRemarkRow->addFixedWidget(new UW::CSimpleTextWidget(false, 0, QStringLiteral("    备注:"), m_pRemarkRow),
                                 UW::ANCHOR_LEADING);
    m_pRemarkEdit = new UW::CLineEdit(ID_REMARK, false, m_pRemarkRow);
    m_pRemarkEdit->setFixedWidth(kFieldWidth);
    m_pRemarkRow->addFixedWidget(m_pRemarkEdit, UW::ANCHOR_CENTER);

    UW::CWidgetList* msgRow = createRow(20);
    m_pMsgLabel = new UW::CSimpleTextWidget(false, 0, QStringLiteral(" "), msgRow);
    m_pMsgLabel->setColorKey(QStringLiteral("clr_global_rise"));
    msgRow->addStretchWidget(m_pMsgLabel, 1, UW::ANCHOR_LEADING);

    UW::CWidgetList* buttonRow = new UW::CWidgetList(Qt::Horizontal, m_pMainList);
    buttonRow->setSpacing(5);
    buttonRow->setMargin(0, 0, 40, 0);
    m_pSaveButton = new UW::CSmallNormalButton(ID_SAVE, true, 1, buttonRow);
    m_pSaveButton->setFixedSize(70, 30);
    m_pSaveButton->setText(QStringLiteral("保存"));
    m_pCloseButton = new UW::CSmallNormalButton(ID_CLOSE, true, 1, buttonRow);
    m_pCloseButton->setFixedSize(70, 30);
    m_pCloseButton->setText(QStringLiteral("关闭"));
    buttonRow->addStretchSpace(1);
    buttonRow->addFixedWidget(m_pSaveButton, UW::ANCHOR_CENTER);
    buttonRow->addFixedWidget(m_pCloseButton, UW::ANCHOR_CENTER);
    buttonRow->addFixedSpace(15);

    // The order of these calls sets the order on screen, so the user row comes between scope and
    // remark.
    m_pMainList->addFixedWidget(nameRow, UW::ANCHOR_CENTER);
    m_pMainList->addFixedWidget(md5Row, UW::ANCHOR_CENTER);
    m_pMainList->addFixedWidget(scopeRow, UW::ANCHOR_CENTER);
    m_pMainList->addFixedWidget(m_pUserRow, UW::ANCHOR_CENTER);
    m_pMainList->addFixedWidget(m_pRemarkRow, UW::ANCHOR_CENTER);
    m_pMainList->addFixedSpace(35);
    m_pMainList->addFixedWidget(msgRow, UW::ANCHOR_CENTER);
    m_pMainList->addFixedWidget(buttonRow, UW::ANCHOR_CENTER);

    setInnerWidget(m_pMainList);
    new UW::CDialogKeys(this, {m_pNameEdit, m_pMd5Edit, m_pRemarkEdit}, m_pSaveButton);
    // Needs both the user row and the remark row, hence its place at the end.
    hideUserRow();
}

void COperatorStrengthenTradeDialog::hideUserRow()
{
    m_pMainList->setWidgetVisible(m_pUserRow, false);
    // Closes the gap that the hidden row leaves: the remark row sits at 125 without the user row
    // and at 165 with it, 40 pixels lower. Keep both numbers in step with the rows above.
    m_pRemarkRow->move(20, 125);
}

void COperatorStrengthenTradeDialog::showUserRowAt()
{
    m_pMainList->setWidgetVisible(m_pUserRow, true);
    m_pRemarkRow->move(20, 165);
}

// Only stores the list. initUserList() and setData() fill the picker from it, so it has to be set
// before either is called.
void COperatorStrengthenTradeDialog::setUserList(const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users)
{
    m_vecUsers = users;
}

void COperatorStrengthenTradeDialog::setExistModuleNames(
    std::map<std::string, boost::shared_ptr<rkservice::CFrameWorkWhite>> modules, bool editMode)
{
    // In edit mode checkInput() skips the duplicate test, since the entry's own name may be among
    // the existing ones and would be refused.
    m_bEditMode = editMode;
    m_mapExistModules = std::move(modules);
}

void COperatorStrengthenTradeDialog::setNameEditable(bool editable)
{
    m_pNameEdit->setEnabled(editable);
}

void COperatorStrengthenTradeDialog::clearData()
{
    if (!m_pNameEdit || !m_pMd5Edit)
        return;
    m_pNameEdit->clear();
    m_pMd5Edit->clear();
    m_pRemarkEdit->clear();
    m_pGlobalRadio->setChecked(true);
    // Ids left from the previous entry would otherwise go into the next one through getData().
    m_setHiddenUserIds.clear();
    m_pMsgLabel->setText(QString(), 100000);
}

void COperatorStrengthenTradeDialog::initUserList()
{
    for (const boost::shared_ptr<rkservice::CItsmUserInfo>& user : m_vecUsers)
        m_pUserCombobox->addItem(user);
}

void COperatorStrengthenTradeDialog::clearCheckUsers()
{
    m_pUserCombobox->clearCheckItems();
}

// 0 hides the row and 1 shows it; other values change nothing.
void COperatorStrengthenTradeDialog::showUserRow(int show)
{
    if (show == 0)
        hideUserRow();
    else if (show == 1)
        showUserRowAt();
}

void COperatorStrengthenTradeDialog::setData(const boost::shared_ptr<rkservice::CFrameWorkWhite>& record)
{
    // Clearing comes first, so a null record leaves an empty form and nothing of an earlier entry
    // stays behind.
    clearData();
    if (!record)
        return;
    m_pNameEdit->setText(UW::sToQs(record->m_strName));
    m_pMd5Edit->setText(UW::sToQs(record->m_strMd5));

    // No ids means the entry applies to everyone. The global scope is already checked by
    // clearData(); the picker is still filled in case the custom scope is chosen later.
    if (record->m_vecUserIds.empty()) {
        hideUserRow();
        m_pUserCombobox->clearCheckItems();
        initUserList();
    } else {
        // The radio button and the row are both set here, without relying on a radio event to show
        // the row.
        m_pCustomRadio->setChecked(true);
        showUserRowAt();
        // An id that is no decimal int stands for nobody: it must not tick user 0 or a wrapped id.
        const QSet<int> ids = CEntryUsers::parseUserIds(record->m_vecUserIds);
        CEntryUsers::fillPicker(m_pUserCombobox, m_vecUsers, ids);
        // Keeps ids that the picker cannot show. If an entry names users 3 and 9 and only 3 is in
        // the list, 3 is ticked and 9 is remembered here, so that saving does not drop it.
        m_setHiddenUserIds = CEntryUsers::idsNotOffered(ids, m_vecUsers);
    }
    m_pRemarkEdit->setText(UW::sToQs(record->m_strRemark));
}

// Fills the caller's record and leaves its other fields alone. It checks no input, as save() has
// done that before accepting.
void COperatorStrengthenTradeDialog::getData(boost::shared_ptr<rkservice::CFrameWorkWhite>& record)
{
    if (!m_pNameEdit || !m_pMd5Edit || !record)
        return;
    // UTF-8, the same form in which checkInput() looks the name up among the existing ones.
    record->m_strName = m_pNameEdit->text().toUtf8().toStdString();
    record->m_strMd5 = m_pMd5Edit->text().toUtf8().toStdString();
    record->m_strRemark = m_pRemarkEdit->text().toUtf8().toStdString();
    // With the global scope m_vecUserIds is not touched, so the record has to arrive with an empty
    // list to mean everyone.
    if (m_pCustomRadio->isChecked())
        CEntryUsers::appendIds(record->m_vecUserIds, m_pUserCombobox->checkIdItems(), m_setHiddenUserIds);
}

// Returns the message to show, or an empty string when the field passes. Ids other than the name
// and the MD5 pass.
QString COperatorStrengthenTradeDialog::checkInput(int id)
{
    if (id == ID_NAME) {
        const QString name = m_pNameEdit->text();
        if (name.isEmpty())
            return QStringLiteral("请输入功能扩展模块名称");
        // The names are compared byte for byte, so two that differ only in case count as different
        // modules.
        if (!m_bEditMode && m_mapExistModules.count(name.toUtf8().toStdString()) > 0)
            return QStringLiteral("该功能扩展模块名称在白名单中已存在");
        return QString();
    }
    if (id == ID_MD5) {
        const QString md5 = m_pMd5Edit->text();
        if (md5.isEmpty())
            return QStringLiteral("请输入md5值");
        // The length is all that is left to test, since the validator lets only hex digits be
        // typed: 31 digits are refused and 32 pass.
        if (md5.length() == 32)
            return QString();
        return QStringLiteral("md5值请输入32位16进制数");
    }
    return QString();
}

void COperatorStrengthenTradeDialog::save()
{
    const QString nameMsg = checkInput(ID_NAME);
    const QString md5Msg = checkInput(ID_MD5);
    // The label holds one message, so with both fields wrong the name is reported first and the
    // MD5 on the next try.
    if (!nameMsg.isEmpty()) {
        m_pMsgLabel->setText(nameMsg, 100000);
        return;
    }
    if (!md5Msg.isEmpty()) {
        m_pMsgLabel->setText(md5Msg, 100000);
        return;
    }
    // An empty list means every user: "自定义" without users would widen the entry.
    if (m_pCustomRadio->isChecked() && m_pUserCombobox->checkIdItems().isEmpty() && m_setHiddenUserIds.isEmpty()) {
        // Hidden ids count as a choice: an entry whose users are all absent from the picker can be
        // saved without ticking anybody.
        m_pMsgLabel->setText(QStringLiteral("请选择应用用户"), 100000);
        return;
    }
    // What a refused key said is no news once the entry passes.
    m_pMsgLabel->setText(QString(), 100000);
    // Reached only when all the checks pass; on a refusal the dialog stays open with the input
    // kept.
    accept();
}

// Returning true ends the event here; kinds of event not listed go to the base class.
bool COperatorStrengthenTradeDialog::handleEvent(int event, int id, int sub, QString text, void* data)
{
    switch (event) {
    case UW::EVT_BUTTON_CLICKED:
        // A click from any id but save closes the dialog, which is why the MD5 chooser must keep
        // its own button's click to itself.
        if (id == ID_SAVE)
            save();
        else
            close();
        return true;
    case UW::EVT_RADIO_CHOSEN:
        if (id == ID_GLOBAL)
            hideUserRow();
        else if (id == ID_CUSTOM)
            showUserRowAt();
        return true;
    case UW::EVT_LINEEDIT_FINISHED:
        if (id == ID_NAME || id == ID_MD5) {
            // The label is left alone when the field passes, so finishing one field does not wipe
            // a message about another.
            const QString msg = checkInput(id);
            if (!msg.isEmpty())
                m_pMsgLabel->setText(msg, 100000);
        }
        return true;
    default:
        return UW::CCommonDialog::handleEvent(event, id, sub, text, data);
    }
}

} // namespace KDS
