/*
 * Shows the form for one whitelist entry, checks what is typed and hands the result back as a
 * record. A caller gives it the users and the existing records first, then fills it with setData
 * or empties it with clearData, because filling the picker and finding duplicates draw on those
 * lists. Finished fields and the save button go through the same checkInput, and only save()
 * accepts the dialog. After that getData reads the widgets again. Address and port pass through
 * the same normalizing helpers when compared and when read out, so a duplicate is found however it
 * was typed.
 */
#include "network/COperatorNetworkConnectDialog.h"

#include "common/CEntryUsers.h"

#include "kit/CIntValidator.h"
#include "kit/CDialogKeys.h"
#include "kit/CLineEdit.h"
#include "kit/CRadioButton.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CUserTableCombobox.h"
#include "kit/CWidgetList.h"
#include "kit/KitEvents.h"
#include "kit/StringConv.h"

#include <QSet>
#include <set>

namespace KDS {

namespace {

// handleEvent and checkInput tell the widgets apart by these numbers alone. The value 1 is taken
// by the close button, which is given the literal.
const int ID_SAVE = 0;
const int ID_NAME = 2;
const int ID_ADDRESS = 3;
const int ID_PORT = 4;
const int ID_USERS = 6;
const int ID_GLOBAL = 7;
const int ID_CUSTOM = 8;
const int ID_REMARK = 9;

const int ROW_WIDTH = 450;
const int EDIT_WIDTH = 340;
// Positions of the remark row inside the main list. They are 40 pixels apart (205 - 165), the same
// amount the constructor reserves with addFixedSpace(40).
const QPoint REMARK_POS_NO_USERS(20, 165);
const QPoint REMARK_POS_WITH_USERS(20, 205);

std::string trimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Text of blanks only has to leave here: substr with npos as its start would throw
    // std::out_of_range.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool allDigits(const std::string& text)
{
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    // Empty text is not a number, which keeps std::stoi and std::stol in the callers from throwing
    // on it.
    return !text.empty();
}

// The address as stored: four decimal parts of one to three digits, each 0 to 255, written as
// their numbers, no blanks around. Empty when the text is no such address: the safety check
// compares endpoints as stored, and anything else could never match a connection.
std::string normalAddress(const std::string& text)
{
    const std::string trimmed = trimBlanks(text);
    std::string out;
    size_t begin = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = trimmed.find('.', begin);
        // The first three parts must end at a dot and the fourth must not, so "10.0.7" and
        // "10.0.0.7.1" both fail here.
        if ((part < 3) == (dot == std::string::npos))
            return std::string();
        const std::string digits = trimmed.substr(begin, part < 3 ? dot - begin : std::string::npos);
        // The order of the tests matters: length and digits are settled before std::stoi runs, so
        // it can neither throw nor overflow. It reads base 10, so "010" is ten.
        if (digits.size() > 3 || !allDigits(digits) || std::stoi(digits) > 255)
            return std::string();
        if (part > 0)
            out += '.';
        out += std::to_string(std::stoi(digits));
        // On the last part dot is npos and this wraps to 0, but the loop ends there and begin is
        // not read again.
        begin = dot + 1;
    }
    return out;
}

// The port as stored: its number ("0443" is 443). Other text is kept as it is, trimmed.
std::string normalPort(const std::string& text)
{
    std::string trimmed = trimBlanks(text);
    // A leading plus is dropped for the number only: "+0443" becomes "443", while "+abc" comes
    // back with its plus.
    const std::string digits = !trimmed.empty() && trimmed[0] == '+' ? trimmed.substr(1) : trimmed;
    if (!allDigits(digits))
        return trimmed;
    const size_t first = digits.find_first_not_of('0');
    // Zeros only, as in "000", have no first significant digit to cut from.
    if (first == std::string::npos)
        return "0";
    // Five significant digits at most are converted, so std::stol cannot overflow; "0123456" has
    // six and stays as typed. The limit of 65535 is left to the field's validator and not tested
    // here.
    return digits.size() - first > 5 ? trimmed : std::to_string(std::stol(digits.substr(first)));
}

// One wording for the tooltip and for the message shown when a key is refused.
QString portRule()
{
    return QStringLiteral("连接端口只能输入数字, 1 到 65535");
}

std::string endpointKey(const std::string& address, const std::string& port)
{
    const std::string normal = normalAddress(address);
    return (normal.empty() ? trimBlanks(address) : normal) + ':' + normalPort(port);
}

} // namespace

// Builds the whole form once; later calls only fill, hide or move these widgets. The picker gets
// no users here, they come with setData or initUserList.
COperatorNetworkConnectDialog::COperatorNetworkConnectDialog(QWidget* parent) : UW::CCommonDialog(parent)
{
    m_pMainList = new UW::CWidgetList(Qt::Vertical, this);
    m_pMainList->setMargin(20, 20, 10, 10);
    m_pMainList->setSpacing(5);

    UW::CWidgetList* nameRow = addFieldRow(32, QStringLiteral("  连接名称:"));
    m_pNameEdit = new UW::CLineEdit(ID_NAME, false, nameRow);
    m_pNameEdit->setFixedWidth(EDIT_WIDTH);
    nameRow->addFixedWidget(m_pNameEdit, UW::ANCHOR_CENTER);

    UW::CWidgetList* addressRow = addFieldRow(32, QStringLiteral("  连接地址:"));
    m_pAddressEdit = new UW::CLineEdit(ID_ADDRESS, false, addressRow);
    m_pAddressEdit->setFixedWidth(EDIT_WIDTH);
    addressRow->addFixedWidget(m_pAddressEdit, UW::ANCHOR_CENTER);

    UW::CWidgetList* portRow = addFieldRow(32, QStringLiteral("  连接端口:"));
    m_pPortEdit = new UW::CLineEdit(ID_PORT, false, portRow);
    m_pPortEdit->setFixedWidth(EDIT_WIDTH);
    m_pPortEdit->setValidator(new UW::CIntValidator(0, 65535, m_pPortEdit));
    // The validator takes digits only and says nothing when it refuses a key.
    m_pPortEdit->setEmptyHintText(QStringLiteral("1-65535 的整数"));
    m_pPortEdit->setEmptyHintColor(QStringLiteral("clr_lineedit_empty_hint"));
    m_pPortEdit->setToolTip(portRule());
    // QLineEdit emits inputRejected for a key it will not take; the rule then appears in the
    // message line, where the next check replaces it.
    connect(m_pPortEdit, &QLineEdit::inputRejected, this, [this]() { showMessage(portRule()); });
    portRow->addFixedWidget(m_pPortEdit, UW::ANCHOR_CENTER);

    UW::CWidgetList* scopeRow = addFieldRow(30, QStringLiteral("      范围:"));
    m_pGlobalRadio = new UW::CRadioButton(ID_GLOBAL, QStringLiteral("全局"), scopeRow);
    m_pGlobalRadio->setChecked(true);
    scopeRow->addFixedWidget(m_pGlobalRadio, UW::ANCHOR_CENTER);
    m_pCustomRadio = new UW::CRadioButton(ID_CUSTOM, QStringLiteral("自定义"), scopeRow);
    scopeRow->addFixedWidget(m_pCustomRadio, UW::ANCHOR_CENTER);

    // Kept as a member, unlike the rows of addFieldRow, because showUserRow hides and shows it.
    m_pUsersRow = new UW::CWidgetList(Qt::Horizontal, m_pMainList);
    m_pUsersRow->setMargin(0, 0, 0, 0);
    m_pUsersRow->setSpacing(5);
    m_pUsersRow->setFixedWidth(ROW_WIDTH);
    m_pUsersRow->setFixedHeight(30);
    m_pUsersLabel = new UW::CSimpleTextWidget(false, 5, QStringLiteral("  应用用户:"), m_pUsersRow);
    m_pUsersRow->addFixedWidget(m_pUsersLabel, UW::ANCHOR_CENTER);
    m_pUserCombobox = new CUserTableCombobox(ID_USERS, m_pUsersRow);
    m_pUserCombobox->setFixedWidth(EDIT_WIDTH);
    m_pUserCombobox->setRound(false);
    m_pUsersRow->addFixedWidget(m_pUserCombobox, UW::ANCHOR_CENTER);
    m_pMainList->addFixedWidget(m_pUsersRow, UW::ANCHOR_CENTER);

    // The remark row is placed by hand (showUserRow) below the scope or the users row;
    // the fixed space after the users row is the room it takes.
    m_pRemarkRow = new UW::CWidgetList(Qt::Horizontal, m_pMainList);
    m_pRemarkRow->setMargin(0, 0, 0, 0);
    m_pRemarkRow->setSpacing(5);
    m_pRemarkRow->setFixedSize(ROW_WIDTH, 32);
    m_pRemarkRow->addFixedWidget(new UW::CSimpleTextWidget(false, 0, QStringLiteral("      备注:"), m_pRemarkRow),
                                 UW::ANCHOR_LEADING);
    m_pRemarkEdit = new UW::CLineEdit(ID_REMARK, false, m_pRemarkRow);
    m_pRemarkEdit->setFixedWidth(EDIT_WIDTH);
    m_pRemarkRow->addFixedWidget(m_pRemarkEdit, UW::ANCHOR_CENTER);
    m_pMainList->addFixedSpace(40);

    UW::CWidgetList* messageRow = new UW::CWidgetList(Qt::Horizontal, m_pMainList);
    messageRow->setFixedSize(350, 20);
    messageRow->setSpacing(25);
    m_pMessageLine = new UW::CSimpleTextWidget(false, 0, QStringLiteral(" "), messageRow);
    m_pMessageLine->setColorKey(QStringLiteral("clr_global_rise"));
    messageRow->addStretchWidget(m_pMessageLine, 1, UW::ANCHOR_CENTER);
    m_pMainList->addFixedWidget(messageRow, UW::ANCHOR_CENTER);

    UW::CWidgetList* buttonRow = new UW::CWidgetList(Qt::Horizontal, m_pMainList);
    buttonRow->setMargin(0, 0, 20, 0);
    buttonRow->addStretchSpace(1);
    m_pSaveButton = new UW::CSmallNormalButton(ID_SAVE, true, 1, buttonRow);
    m_pSaveButton->setFixedSize(70, 30);
    m_pSaveButton->setText(QStringLiteral("保存"));
    buttonRow->addFixedWidget(m_pSaveButton, UW::ANCHOR_CENTER);
    // handleEvent closes the dialog on a click from whichever button is not ID_SAVE, so this 1 is
    // not tested anywhere.
    m_pCloseButton = new UW::CSmallNormalButton(1, true, 1, buttonRow);
    m_pCloseButton->setFixedSize(70, 30);
    m_pCloseButton->setText(QStringLiteral("关闭"));
    buttonRow->addFixedWidget(m_pCloseButton, UW::ANCHOR_CENTER);
    m_pMainList->addFixedWidget(buttonRow, UW::ANCHOR_CENTER);

    setInnerWidget(m_pMainList);
    new UW::CDialogKeys(this, {m_pNameEdit, m_pAddressEdit, m_pPortEdit, m_pRemarkEdit}, m_pSaveButton);
    setFixedSize(485, 400);

    // Matches the global radio checked above.
    showUserRow(0);
}

COperatorNetworkConnectDialog::~COperatorNetworkConnectDialog() = default;

// Appends a labelled row to the main list and returns it, so that the caller can put its input
// widgets behind the label. The order of the calls is the order of the rows.
UW::CWidgetList* COperatorNetworkConnectDialog::addFieldRow(int height, const QString& label)
{
    UW::CWidgetList* row = new UW::CWidgetList(Qt::Horizontal, m_pMainList);
    row->setMargin(0, 0, 0, 0);
    row->setSpacing(5);
    row->setFixedWidth(ROW_WIDTH);
    row->setFixedHeight(height);
    row->addFixedWidget(new UW::CSimpleTextWidget(false, 0, label, row), UW::ANCHOR_LEADING);
    m_pMainList->addFixedWidget(row, UW::ANCHOR_CENTER);
    return row;
}

// Stores the list only. The picker gets it from setData or initUserList, so call this before them.
void COperatorNetworkConnectDialog::setUserList(const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users)
{
    m_vecUsers = users;
}

// Takes over the map and forgets the endpoints built from the former one; without that
// hasAddressAndPort would go on answering for the old records. Edit mode turns off the duplicate
// tests in checkInput and the port test in save().
void COperatorNetworkConnectDialog::setExistRecords(RecordMap records, bool editMode)
{
    m_bEditMode = editMode;
    m_mapExistRecords = std::move(records);
    m_setExistEndpoints.clear();
    m_bEndpointsKnown = false;
}

// Locks or frees name, address and port, while scope, users and remark stay open. It is separate
// from edit mode, which setExistRecords sets.
void COperatorNetworkConnectDialog::setEditable(bool editable)
{
    m_pNameEdit->setEnabled(editable);
    m_pAddressEdit->setEnabled(editable);
    m_pPortEdit->setEnabled(editable);
}

// Readies the form for another entry. The user list, the existing records and edit mode survive.
void COperatorNetworkConnectDialog::clearData()
{
    if (!m_pNameEdit || !m_pAddressEdit || !m_pPortEdit)
        return;
    m_pNameEdit->clear();
    m_pAddressEdit->clear();
    m_pGlobalRadio->setChecked(true);
    m_pRemarkEdit->clear();
    m_pPortEdit->clear();
    // Left over, these ids would be added by getData to the next entry with chosen users.
    m_setHiddenUserIds.clear();
    showMessage(QString());
}

// Passes every stored user to the picker. setData does this for a global entry too, so there are
// users to choose from if the scope is changed to "自定义".
void COperatorNetworkConnectDialog::initUserList()
{
    for (const boost::shared_ptr<rkservice::CItsmUserInfo>& user : m_vecUsers)
        m_pUserCombobox->addItem(user);
}

// Shows the users row for 1 and hides it for 0; other values change nothing. The list does not
// place the remark row, so each branch has to move it as well, or it would overlap the users row
// or leave a gap.
void COperatorNetworkConnectDialog::showUserRow(int show)
{
    if (show == 0) {
        m_pMainList->setWidgetVisible(m_pUsersRow, false);
        m_pRemarkRow->move(REMARK_POS_NO_USERS);
    } else if (show == 1) {
        m_pMainList->setWidgetVisible(m_pUsersRow, true);
        m_pRemarkRow->move(REMARK_POS_WITH_USERS);
    }
}

// Fills the form from a record; a null one leaves it blank. clearData has to come first: it
// selects the global scope, which the branch for an empty user list relies on, and it drops the
// hidden ids of the entry before.
void COperatorNetworkConnectDialog::setData(const boost::shared_ptr<rkservice::CNetworkConnectWhite>& record)
{
    clearData();
    if (!record)
        return;
    m_pNameEdit->setText(UW::sToQs(record->m_strName));
    m_pAddressEdit->setText(UW::sToQs(record->m_strAddress));
    m_pPortEdit->setText(UW::sToQs(record->m_strPort));

    if (record->m_vecUserIds.empty()) {
        showUserRow(0);
        m_pUserCombobox->clearCheckItems();
        initUserList();
    } else {
        m_pCustomRadio->setChecked(true);
        showUserRow(1);
        // The ids are split in two: those the picker can show, and the rest, remembered for
        // getData. If an entry has users 3 and 7 and only 3 is offered, 7 goes into
        // m_setHiddenUserIds and is still written on save.
        const QSet<int> ids = CEntryUsers::parseUserIds(record->m_vecUserIds);
        CEntryUsers::fillPicker(m_pUserCombobox, m_vecUsers, ids);
        m_setHiddenUserIds = CEntryUsers::idsNotOffered(ids, m_vecUsers);
    }
    m_pRemarkEdit->setText(UW::sToQs(record->m_strRemark));
}

// Reads the widgets into the record, creating one if none is given. It checks nothing itself;
// save() has done that by the time it accepts the dialog. For the global scope the id list is left
// as it is, so a given record should come without ids.
void COperatorNetworkConnectDialog::getData(boost::shared_ptr<rkservice::CNetworkConnectWhite>& record)
{
    if (!record)
        record.reset(new rkservice::CNetworkConnectWhite());
    if (!m_pNameEdit || !m_pAddressEdit || !m_pPortEdit)
        return;
    record->m_strName = m_pNameEdit->text().toUtf8().toStdString();
    const std::string address = m_pAddressEdit->text().toUtf8().toStdString();
    const std::string normal = normalAddress(address);
    // An address that save() has passed is stored in its normal form. The trimmed text is used
    // only when the form is read without that check.
    record->m_strAddress = normal.empty() ? trimBlanks(address) : normal;
    record->m_strPort = normalPort(m_pPortEdit->text().toUtf8().toStdString());
    record->m_strRemark = m_pRemarkEdit->text().toUtf8().toStdString();
    if (m_pCustomRadio->isChecked() && !m_pGlobalRadio->isChecked())
        CEntryUsers::appendIds(record->m_vecUserIds, m_pUserCombobox->checkIdItems(), m_setHiddenUserIds);
}

// Builds the set of stored endpoints at the first call and afterwards costs one look-up, since
// each finished address or port field may ask again. Null records are skipped.
bool COperatorNetworkConnectDialog::hasAddressAndPort(const std::string& address, const std::string& port)
{
    // Endpoints are compared as they would be stored; entries stored before that rule are
    // brought to it here.
    if (!m_bEndpointsKnown) {
        for (const auto& entry : m_mapExistRecords)
            if (entry.second)
                m_setExistEndpoints.insert(endpointKey(entry.second->m_strAddress, entry.second->m_strPort));
        m_bEndpointsKnown = true;
    }
    return m_setExistEndpoints.count(endpointKey(address, port)) > 0;
}

// Returns the message for one field, or an empty string when it passes; ids without a check pass
// too. Duplicates are tested only for new entries, since one being edited would be reported as a
// copy of itself if it is among the existing records.
QString COperatorNetworkConnectDialog::checkInput(int id)
{
    const std::string address = m_pAddressEdit->text().toUtf8().toStdString();
    const std::string port = m_pPortEdit->text().toUtf8().toStdString();
    switch (id) {
    case ID_NAME: {
        const QString name = m_pNameEdit->text();
        if (name.isEmpty())
            return QStringLiteral("请输入网络连接名称");
        if (!m_bEditMode && m_mapExistRecords.count(name.toUtf8().toStdString()))
            return QStringLiteral("该网络连接名称在白名单中已经存在");
        return QString();
    }
    case ID_ADDRESS:
        if (address.empty())
            return QStringLiteral("请输入连接地址");
        if (normalAddress(address).empty())
            return QStringLiteral("连接地址无效");
        if (!port.empty() && !m_bEditMode && hasAddressAndPort(address, port))
            return QStringLiteral("该网络连接地址和端口在白名单中已存在");
        return QString();
    case ID_PORT:
        if (port.empty())
            return QStringLiteral("请输入连接端口");
        // Mended: the validator lets 0 through, and "ADDRESS:0" is no endpoint a connection
        // can have, so no entry of it could ever allow one.
        if (normalPort(port) == "0")
            return QStringLiteral("连接端口无效");
        if (!address.empty() && !m_bEditMode && hasAddressAndPort(address, port))
            return QStringLiteral("该网络连接地址和端口在白名单中已存在");
        return QString();
    default:
        return QString();
    }
}

// Shows the first failure in the order name, address, port, users and stays open. The checks run
// again here because an earlier message may have been replaced since, and a field never visited
// has not been checked at all.
void COperatorNetworkConnectDialog::save()
{
    const QString nameMessage = checkInput(ID_NAME);
    const QString addressMessage = checkInput(ID_ADDRESS);
    if (!nameMessage.isEmpty()) {
        showMessage(nameMessage);
        return;
    }
    if (!addressMessage.isEmpty()) {
        showMessage(addressMessage);
        return;
    }
    // An endpoint without a port could never match a connection. Only where the port can be
    // typed: an entry stored without one must stay editable.
    if (!m_bEditMode) {
        const QString portMessage = checkInput(ID_PORT);
        if (!portMessage.isEmpty()) {
            showMessage(portMessage);
            return;
        }
    }
    // An empty list means every user: "自定义" without users would widen the entry.
    if (m_pCustomRadio->isChecked() && m_pUserCombobox->checkIdItems().isEmpty() && m_setHiddenUserIds.isEmpty()) {
        // Reached only if there are no hidden users either: an entry whose users are all missing
        // from the picker can still be saved.
        showMessage(QStringLiteral("请选择应用用户"));
        return;
    }
    // What a refused key said is no news once the entry passes.
    showMessage(QString());
    accept();
}

// All messages share one line: the newest replaces the last, and an empty one clears it.
void COperatorNetworkConnectDialog::showMessage(const QString& message)
{
    m_pMessageLine->setText(message, 100000);
}

// Returns true for the events used here, even if the id calls for no action, and passes the others
// to the base dialog.
bool COperatorNetworkConnectDialog::handleEvent(int event, int id, int sub, QString text, void* data)
{
    switch (event) {
    case UW::EVT_BUTTON_CLICKED:
        if (id == ID_SAVE)
            save();
        else
            close();
        return true;
    case UW::EVT_RADIO_CHOSEN:
        if (id == ID_GLOBAL)
            showUserRow(0);
        else if (id == ID_CUSTOM)
            showUserRow(1);
        return true;
    case UW::EVT_LINEEDIT_FINISHED:
        // A field that passes yields an empty string, so this also clears an older message, even
        // one about another field. save() repeats its checks regardless.
        if (id == ID_NAME || id == ID_ADDRESS || id == ID_PORT)
            showMessage(checkInput(id));
        return true;
    default:
        return UW::CCommonDialog::handleEvent(event, id, sub, text, data);
    }
}

} // namespace KDS
