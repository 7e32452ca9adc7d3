/*
 * Drives the dialog that adds or edits one whitelist entry and checks its field rules, layout and
 * the record it hands back. Fields are reached by widget id: 2 is the name, 3 the address, 4 the
 * port, 9 the remark, while radios 7 and 8 choose the scope. Some tests call checkInput or setData
 * directly; others queue an action on CModalDriver and then call exec, because exec blocks in its
 * own event loop and the typing and clicking must happen inside it. After exec returns, its result
 * tells whether the entry was saved and getData yields the record.
 */
#include "CModalDriver.h"
#include "CTestEnvironment.h"
#include "NetworkWidgets.h"
#include "TestRecords.h"

#include "kit/CUserTableCombobox.h"
#include "network/COperatorNetworkConnectDialog.h"

#include <QApplication>
#include <QtTest>
#include <algorithm>

using namespace KDS;

namespace {

// Expected texts are compared in full with what checkInput returns and the message line shows, so
// a change of wording, or even of the blank after the comma in PORT_RULE, has to be made here as
// well.
const QString NAME_MISSING = QStringLiteral("请输入网络连接名称");
const QString NAME_TAKEN = QStringLiteral("该网络连接名称在白名单中已经存在");
const QString ADDRESS_MISSING = QStringLiteral("请输入连接地址");
const QString ADDRESS_INVALID = QStringLiteral("连接地址无效");
const QString ENDPOINT_TAKEN = QStringLiteral("该网络连接地址和端口在白名单中已存在");
const QString PORT_MISSING = QStringLiteral("请输入连接端口");
const QString PORT_INVALID = QStringLiteral("连接端口无效");
const QString PORT_RULE = QStringLiteral("连接端口只能输入数字, 1 到 65535");

COperatorNetworkConnectDialog::RecordMap existing()
{
    COperatorNetworkConnectDialog::RecordMap map;
    map["gw"] = testrec::network("gw", "10.0.0.1", "443");
    return map;
}

// The cast is not checked at run time, so it holds only while testrec::user builds a
// CItsmUserInfo. Id 3 gets the text "user3".
std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> users(const std::vector<int>& ids)
{
    std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> out;
    for (int id : ids)
        out.push_back(boost::static_pointer_cast<rkservice::CItsmUserInfo>(
            testrec::user(id, "user" + std::to_string(id))));
    return out;
}

// The row is the edit's parent. Tests compare the row's position because the edit's own position
// is relative to the row and would not change when the row moves.
QWidget* remarkRow(QWidget* dialog) { return netui::edit(dialog, 9)->parentWidget(); }
QWidget* usersRow(COperatorNetworkConnectDialog* dialog) { return dialog->userTableCombobox()->parentWidget(); }

// QSet has no defined iteration order, so the ids are sorted before a comparison.
QList<int> sorted(const QSet<int>& set)
{
    QList<int> list = set.values();
    std::sort(list.begin(), list.end());
    return list;
}

// Sorts as text, not by number: "12" comes before "3". An expected list with ids of different
// lengths must be sorted the same way.
QStringList sorted(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& t : texts)
        list << QString::fromStdString(t);
    list.sort();
    return list;
}

} // namespace

class TestNetworkDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    // Runs after each data row, when the test's local dialog is already destroyed. Objects given
    // to deleteLater still wait for an event loop, so their deletion is forced first; a top-level
    // widget left after that was leaked by the row.
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // An address passes with four parts of one to three digits, each at most 255, with blanks
    // allowed only around the whole. Empty input and three blanks get different messages, so
    // emptiness is judged on the text before blanks are trimmed.
    void addressRule_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << "10.0.0.1" << QString();
        QTest::newRow("top of range") << "255.255.255.255" << QString();
        QTest::newRow("surrounding spaces") << "  10.0.0.1 " << QString();
        QTest::newRow("leading zeros within three digits") << "010.000.0.1" << QString();
        QTest::newRow("letters") << "a.b.c.d" << ADDRESS_INVALID;
        QTest::newRow("host name") << "quote.example.com.cn" << ADDRESS_INVALID;
        QTest::newRow("digits then letters") << "256x.1.1.1" << ADDRESS_INVALID;
        QTest::newRow("number then letter") << "10.0.0.1x" << ADDRESS_INVALID;
        // 0010 has the value 10, but four digits are refused for their length, whereas 010 passes.
        QTest::newRow("four digits") << "0010.0.0.1" << ADDRESS_INVALID;
        QTest::newRow("sign") << "+10.0.0.1" << ADDRESS_INVALID;
        QTest::newRow("blank inside") << "10. 0.0.1" << ADDRESS_INVALID;
        QTest::newRow("empty") << "" << ADDRESS_MISSING;
        QTest::newRow("only spaces") << "   " << ADDRESS_INVALID;
        QTest::newRow("three parts") << "10.0.0" << ADDRESS_INVALID;
        QTest::newRow("five parts") << "10.0.0.1.2" << ADDRESS_INVALID;
        QTest::newRow("part above 255") << "10.0.0.256" << ADDRESS_INVALID;
        QTest::newRow("empty part") << "10..0.1" << ADDRESS_INVALID;
        QTest::newRow("trailing dot") << "10.0.0.1." << ADDRESS_INVALID;
        // The last part has twenty digits and does not fit a 64-bit integer. It must be refused as
        // it stands, not wrapped into some value that might land within 0 to 255.
        QTest::newRow("number beyond 64 bits") << "10.0.0.99999999999999999999" << ADDRESS_INVALID;
    }

    // No existing records are set and the port stays empty, so only the format rule can produce a
    // message. An empty string from checkInput means that the field passes.
    void addressRule()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        COperatorNetworkConnectDialog dialog(nullptr);
        netui::edit(&dialog, 3)->setText(address);
        QCOMPARE(dialog.checkInput(3), message);
    }

    // The field column is the id handed to checkInput; the other columns fill the edits first.
    // Rows leave further fields empty on purpose, which shows that a check reports its own field's
    // trouble and not a neighbour's.
    void fieldChecks_data()
    {
        QTest::addColumn<bool>("editMode");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");

        QTest::newRow("name empty") << false << 2 << "" << "" << "" << NAME_MISSING;
        QTest::newRow("name taken") << false << 2 << "gw" << "" << "" << NAME_TAKEN;
        // Names are compared with case, so "GW" is free although "gw" is taken.
        QTest::newRow("name taken, other case") << false << 2 << "GW" << "" << "" << QString();
        // In edit mode the entry being edited is itself among the existing records. Its own name
        // must pass, and for the same reason its own endpoint does in the edit mode rows below.
        QTest::newRow("name taken, edit mode") << true << 2 << "gw" << "" << "" << QString();
        QTest::newRow("address: endpoint taken") << false << 3 << "" << "10.0.0.1" << "443" << ENDPOINT_TAKEN;
        // Half an endpoint cannot be a duplicate. The missing port is left for the port's own
        // check, so the address field stays without a message while the user is still filling in
        // the dialog.
        QTest::newRow("address: no port yet") << false << 3 << "" << "10.0.0.1" << "" << QString();
        QTest::newRow("address: other port") << false << 3 << "" << "10.0.0.1" << "444" << QString();
        QTest::newRow("address: edit mode") << true << 3 << "" << "10.0.0.1" << "443" << QString();
        QTest::newRow("port empty") << false << 4 << "" << "10.0.0.1" << "" << PORT_MISSING;
        QTest::newRow("port: endpoint taken") << false << 4 << "" << "10.0.0.1" << "443" << ENDPOINT_TAKEN;
        QTest::newRow("port: no address yet") << false << 4 << "" << "" << "443" << QString();
        QTest::newRow("port: edit mode") << true << 4 << "" << "10.0.0.1" << "443" << QString();
        // No connection has port 0, so no entry of it could allow one.
        QTest::newRow("port zero") << false << 4 << "" << "10.0.0.9" << "0" << PORT_INVALID;
        // Three zeros are judged by their value, so they are refused like a single 0. The address
        // is empty here, which rules out the duplicate test as the source of the message.
        QTest::newRow("port zero, leading zeros") << false << 4 << "" << "" << "000" << PORT_INVALID;
        QTest::newRow("remark is not checked") << false << 9 << "" << "" << "" << QString();
    }

    // The records and the mode go in before the check because both the duplicate tests and their
    // exemption in edit mode depend on them.
    void fieldChecks()
    {
        QFETCH(bool, editMode);
        QFETCH(int, field);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, message);
        COperatorNetworkConnectDialog dialog(nullptr);
        dialog.setExistRecords(existing(), editMode);
        netui::edit(&dialog, 2)->setText(name);
        netui::edit(&dialog, 3)->setText(address);
        netui::edit(&dialog, 4)->setText(port);
        QCOMPARE(dialog.checkInput(field), message);
    }

    // Endpoints are stored as the safety check compares them, and the duplicate test compares
    // what would be stored.
    void endpointIsStoredInItsNormalForm_data()
    {
        // An empty storedAddress marks a row whose endpoint must be refused as taken; the test
        // derives its whole expectation from that. Other rows give the exact form in which address
        // and port come back from getData.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("storedAddress");
        QTest::addColumn<QString>("storedPort");
        QTest::newRow("as typed") << "10.0.0.9" << "8443" << "10.0.0.9" << "8443";
        QTest::newRow("blanks around the address") << " 10.0.0.9  " << "8443" << "10.0.0.9" << "8443";
        // Parts are read as decimal: 010 becomes 10, not octal 8, and 00 becomes 0. The port loses
        // its leading zero too, 08443 giving 8443.
        QTest::newRow("leading zeros") << "010.0.00.9" << "08443" << "10.0.0.9" << "8443";
        QTest::newRow("taken, with blanks") << " 10.0.0.1 " << "443" << "" << "";
        QTest::newRow("taken, port with a leading zero") << "10.0.0.1" << "0443" << "" << "";
        QTest::newRow("taken by an entry stored before the rule") << "10.0.0.2" << "80" << "" << "";
    }

    void endpointIsStoredInItsNormalForm()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, storedAddress);
        QFETCH(QString, storedPort);
        COperatorNetworkConnectDialog::RecordMap map = existing();
        map["old"] = testrec::network("old", " 10.0.0.2", "080");
        COperatorNetworkConnectDialog dialog(nullptr);
        dialog.setExistRecords(map, false);
        CModalDriver driver;
        QString message;
        // The action is queued before exec and runs inside it. Capturing locals by reference is
        // fine because exec returns before they go out of scope.
        driver.onModal([&](QWidget* w) {
            netui::type(netui::edit(w, 2), QStringLiteral("office"));
            netui::type(netui::edit(w, 3), address);
            netui::type(netui::edit(w, 4), port);
            message = dialog.checkInput(4);
            CModalDriver::clickButton(w, QStringLiteral("保存"));
            // A refused save leaves the dialog open. Without this second click exec would not
            // return and the test would hang.
            if (w->isVisible())
                CModalDriver::clickButton(w, QStringLiteral("关闭"));
        });
        const bool taken = storedAddress.isEmpty();
        // exec gives 1 after a successful save and 0 after closing, so this separates a refused
        // endpoint from one that was stored.
        QCOMPARE(dialog.exec(), taken ? 0 : 1);
        QCOMPARE(message, taken ? ENDPOINT_TAKEN : QString());
        if (taken)
            return;
        boost::shared_ptr<rkservice::CNetworkConnectWhite> record;
        dialog.getData(record);
        QCOMPARE(QString::fromStdString(record->m_strAddress), storedAddress);
        QCOMPARE(QString::fromStdString(record->m_strPort), storedPort);
    }

    // The port can be typed only when adding; an entry stored without one stays editable.
    void editModeSavesWithoutPort()
    {
        // The entry has an empty port, which would give PORT_MISSING when adding. In edit mode the
        // save must still go through, change the remark and leave the port empty, not filled with
        // some default.
        COperatorNetworkConnectDialog dialog(nullptr);
        dialog.setData(testrec::network("vpn", "10.1.1.1", "", {}, "old"));
        dialog.setEditable(false);
        dialog.setExistRecords(existing(), true);
        CModalDriver driver;
        driver.onModal([&](QWidget* w) {
            netui::edit(w, 9)->setText(QStringLiteral("new"));
            CModalDriver::clickButton(w, QStringLiteral("保存"));
            if (w->isVisible())
                CModalDriver::clickButton(w, QStringLiteral("关闭"));
        });
        QCOMPARE(dialog.exec(), 1);
        boost::shared_ptr<rkservice::CNetworkConnectWhite> record;
        dialog.getData(record);
        QCOMPARE(record->m_strPort, std::string());
        QCOMPARE(record->m_strRemark, std::string("new"));
    }

    // An empty user list means every user: "自定义" must name at least one.
    void customScopeNeedsAUser_data()
    {
        // An empty stored list means a new entry. The sign of tick carries the action: 3 ticks
        // user 3, -3 unticks user 3, and 0 touches nothing.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("tick");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("new entry, nobody ticked") << QStringList() << 0 << QStringLiteral("请选择应用用户") << QStringList();
        QTest::newRow("new entry, one ticked") << QStringList() << 3 << QString() << QStringList({"3"});
        QTest::newRow("edit, every user unticked") << QStringList({"3"}) << -3 << QStringLiteral("请选择应用用户")
                                                   << QStringList();
        // The picker offers 1, 3 and 5, so user 7 cannot be seen or unticked in it. Unticking 3
        // leaves 7, which still counts as a named user: the save passes and 7 is kept.
        QTest::newRow("edit, users the picker does not offer are kept")
            << QStringList({"3", "7"}) << -3 << QString() << QStringList({"7"});
        QTest::newRow("edit, ticked beside those not offered")
            << QStringList({"7", "8"}) << 1 << QString() << QStringList({"1", "7", "8"});
        // 4294967297 is 2 to the power 32 plus 1. Cut down to 32 bits it would turn into 1, which
        // is a user the picker offers, so the conversion has to detect the overflow.
        QTest::newRow("edit, ids that are no decimal int are no users")
            << QStringList({"x", "4294967297"}) << 0 << QStringLiteral("请选择应用用户") << QStringList();
    }

    void customScopeNeedsAUser()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, tick);
        QFETCH(QString, message);
        QFETCH(QStringList, saved);
        COperatorNetworkConnectDialog dialog(nullptr);
        dialog.setUserList(users({1, 3, 5}));
        // The two branches prepare the dialog for adding and for editing. Adding clears the fields
        // and then fills the picker through initUserList; editing takes the ids from the record
        // through setData.
        if (stored.isEmpty()) {
            dialog.setExistRecords(existing(), false);
            dialog.clearData();
            dialog.initUserList();
        } else {
            std::vector<std::string> ids;
            for (const QString& id : stored)
                ids.push_back(id.toStdString());
            dialog.setData(testrec::network("vpn", "10.1.1.1", "1194", ids));
            dialog.setEditable(false);
            dialog.setExistRecords(existing(), true);
        }
        CModalDriver driver;
        QString shown;
        driver.onModal([&](QWidget* w) {
            if (stored.isEmpty()) {
                netui::type(netui::edit(w, 2), QStringLiteral("office"));
                netui::type(netui::edit(w, 3), QStringLiteral("10.0.0.9"));
                netui::type(netui::edit(w, 4), QStringLiteral("80"));
            }
            QTest::mouseClick(netui::radio(w, 8), Qt::LeftButton);
            // The radio is clicked first so that the custom scope is chosen before any user is
            // ticked or unticked.
            if (tick != 0)
                dialog.userTableCombobox()->setItemChecked(qAbs(tick), tick > 0);
            CModalDriver::clickButton(w, QStringLiteral("保存"));
            // Read straight after Save and before a possible close, so it is the save's own
            // message. The dialog lives on the test's stack, so its label can still be read after
            // a successful save has hidden it.
            shown = netui::messageLine(w)->text();
            if (w->isVisible())
                CModalDriver::clickButton(w, QStringLiteral("关闭"));
        });
        QCOMPARE(dialog.exec(), message.isEmpty() ? 1 : 0);
        QCOMPARE(shown, message);
        if (!message.isEmpty())
            return;
        boost::shared_ptr<rkservice::CNetworkConnectWhite> record;
        dialog.getData(record);
        QCOMPARE(sorted(record->m_vecUserIds), saved);
    }

    // Save shows the first failing field's message and keeps the dialog open until all pass.
    void saveWalksTheFieldsInOrder()
    {
        // Each round repairs just the field that failed last, so the next message must come from
        // the next field in the order name, address, port.
        CModalDriver driver;
        COperatorNetworkConnectDialog dialog(nullptr);
        dialog.setExistRecords(existing(), false);
        QStringList shown;
        bool stayedOpen = true;
        driver.onModal([&](QWidget* w) {
            UW::CSimpleTextWidget* line = netui::messageLine(w);
            // Records the message after each expected refusal. stayedOpen is only ever turned to
            // false, so a dialog that closed at one step is noticed even if later steps look
            // right.
            auto save = [&] {
                CModalDriver::clickButton(w, QStringLiteral("保存"));
                shown << line->text();
                stayedOpen = stayedOpen && w->isVisible();
            };
            netui::type(netui::edit(w, 3), QStringLiteral("10.0.0"));
            save(); // name and address both wrong: the name comes first
            netui::type(netui::edit(w, 2), QStringLiteral("gw"));
            save();
            netui::edit(w, 2)->clear();
            netui::type(netui::edit(w, 2), QStringLiteral("office"));
            save();
            // The edit still holds "10.0.0", so typing ".1" completes it to 10.0.0.1.
            netui::type(netui::edit(w, 3), QStringLiteral(".1"));
            save(); // port still empty
            netui::type(netui::edit(w, 4), QStringLiteral("443"));
            save(); // 10.0.0.1:443 is taken
            netui::edit(w, 4)->clear();
            netui::type(netui::edit(w, 4), QStringLiteral("0"));
            save();
            netui::edit(w, 4)->clear();
            netui::type(netui::edit(w, 4), QStringLiteral("8443"));
            // The final click does not go through the save helper: this one is meant to close the
            // dialog, and the helper would set stayedOpen to false.
            CModalDriver::clickButton(w, QStringLiteral("保存"));
        });
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(shown, QStringList({NAME_MISSING, NAME_TAKEN, ADDRESS_INVALID, PORT_MISSING, ENDPOINT_TAKEN, PORT_INVALID}));
        QVERIFY(stayedOpen);

        boost::shared_ptr<rkservice::CNetworkConnectWhite> record;
        dialog.getData(record);
        QVERIFY(record);
        QCOMPARE(record->m_strName, std::string("office"));
        QCOMPARE(record->m_strAddress, std::string("10.0.0.1"));
        QCOMPARE(record->m_strPort, std::string("8443"));
        // The scope radios were not touched, and the record then carries no user ids, which stands
        // for every user.
        QVERIFY(record->m_vecUserIds.empty());
    }

    void closeDoesNotAccept()
    {
        // All three fields hold valid values and no records are set, so Save would have succeeded.
        // Only the choice of the close button can keep exec from returning 1.
        CModalDriver driver;
        COperatorNetworkConnectDialog dialog(nullptr);
        driver.onModal([](QWidget* w) {
            netui::type(netui::edit(w, 2), QStringLiteral("office"));
            netui::type(netui::edit(w, 3), QStringLiteral("10.0.0.1"));
            netui::type(netui::edit(w, 4), QStringLiteral("80"));
            CModalDriver::clickButton(w, QStringLiteral("关闭"));
        });
        QVERIFY(dialog.exec() != 1);
        // Zero pending actions shows that the queued action really ran, so the result above comes
        // from its click.
        QCOMPARE(driver.pendingActions(), 0);
    }

    void editingFinishedShowsFieldMessage_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("name taken") << 2 << "gw" << NAME_TAKEN;
        QTest::newRow("name passes") << 2 << "office" << QString();
        QTest::newRow("address invalid") << 3 << "10.0.0.256" << ADDRESS_INVALID;
        QTest::newRow("address makes a taken endpoint") << 3 << "10.0.0.1" << ENDPOINT_TAKEN;
        QTest::newRow("port makes a taken endpoint") << 4 << "443" << ENDPOINT_TAKEN;
        QTest::newRow("port passes") << 4 << "444" << QString();
    }

    void editingFinishedShowsFieldMessage()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        COperatorNetworkConnectDialog dialog(nullptr);
        dialog.setExistRecords(existing(), false);
        // The other half of the endpoint is already there.
        if (field == 3)
            netui::edit(&dialog, 4)->setText(QStringLiteral("443"));
        if (field == 4)
            netui::edit(&dialog, 3)->setText(QStringLiteral("10.0.0.1"));
        dialog.show();
        // A widget gets keyboard focus only in the active window, so the dialog is shown and
        // activated first. Without that the later focus change would not finish the editing.
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        UW::CLineEdit* edit = netui::edit(&dialog, field);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        netui::type(edit, typed);
        netui::edit(&dialog, 9)->setFocus(); // leaving the field finishes editing
        // The message line of a new dialog holds a single blank, as portEditTakesOnlyPortNumbers
        // sees. For the rows that pass, an empty text is therefore a result written by the check
        // and not the starting state.
        QTRY_COMPARE(netui::messageLine(&dialog)->text(), message);
    }

    // A key the validator refuses is not lost without a word: the message line says what the
    // port takes (the edit's tooltip and empty hint say it beforehand).
    void portEditTakesOnlyPortNumbers_data()
    {
        // Text goes in key by key, so shown is what is left after each refused key has been
        // dropped, and refused tells whether at least one was.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("refused");
        QTest::newRow("top") << "65535" << "65535" << false;
        QTest::newRow("zero, refused on save only") << "0" << "0" << false;
        // 6553 is accepted digit by digit. The last 6 would make 65536, one above the limit, so
        // that key alone is dropped.
        QTest::newRow("above top") << "65536" << "6553" << true;
        QTest::newRow("sign") << "-80" << "80" << true;
        QTest::newRow("letters") << "8a0" << "80" << true;
        QTest::newRow("chinese") << "80端口" << "80" << true;
    }

    void portEditTakesOnlyPortNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, refused);
        COperatorNetworkConnectDialog dialog(nullptr);
        UW::CLineEdit* port = netui::edit(&dialog, 4);
        QCOMPARE(port->toolTip(), PORT_RULE);
        QVERIFY(!port->emptyHintText().isEmpty());
        netui::type(port, typed);
        QCOMPARE(port->text(), shown);
        // The rule stays on display after further keys are accepted: in "-80" the sign is refused
        // first, and typing 8 and 0 does not clear the message.
        QCOMPARE(netui::messageLine(&dialog)->text(), refused ? PORT_RULE : QStringLiteral(" "));
    }

    void setDataShowsTheEntry_data()
    {
        // Listed is the picker's order: ticked users first, then the others, both in user list
        // order. An entry with "5" and "3" gives 3, 5, 1, 12, so the order inside the entry does
        // not matter.
        QTest::addColumn<QStringList>("userIds");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<QVector<int>>("listed");

        // User list order is 1, 3, 5, 12; the entry's own users are listed first.
        QTest::newRow("global") << QStringList() << false << QList<int>() << QVector<int>({1, 3, 5, 12});
        QTest::newRow("custom") << QStringList({"5", "3"}) << true << QList<int>({3, 5})
                                << QVector<int>({3, 5, 1, 12});
        // Reading an id allows a leading blank and trailing letters, so " 12abc" ticks user 12.
        // "x" and the empty text hold no digits and 99999999999 does not fit an int; these three
        // tick nobody.
        QTest::newRow("ids that are no numbers are skipped")
            << QStringList({"x", " 12abc", "", "99999999999", "3"}) << true << QList<int>({3, 12})
            << QVector<int>({3, 12, 1, 5});
    }

    void setDataShowsTheEntry()
    {
        QFETCH(QStringList, userIds);
        QFETCH(bool, custom);
        QFETCH(QList<int>, ticked);
        QFETCH(QVector<int>, listed);
        COperatorNetworkConnectDialog dialog(nullptr);
        dialog.setUserList(users({1, 3, 5, 12}));
        // A previous showing left other state behind.
        dialog.showUserRow(custom ? 0 : 1);
        // A message is planted here, and the row of the opposite scope was shown just before.
        // setData has to reset both, since the dialog can be shown again for another entry.
        netui::messageLine(&dialog)->setText(NAME_MISSING);

        std::vector<std::string> ids;
        for (const QString& id : userIds)
            ids.push_back(id.toStdString());
        dialog.setData(testrec::network("vpn", "10.1.1.1", "1194", ids, "总部"));
        dialog.show();
        // isVisible is false for the children of a hidden window, so the rows can be checked only
        // once the dialog is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();

        QCOMPARE(netui::edit(&dialog, 2)->text(), QStringLiteral("vpn"));
        QCOMPARE(netui::edit(&dialog, 3)->text(), QStringLiteral("10.1.1.1"));
        QCOMPARE(netui::edit(&dialog, 4)->text(), QStringLiteral("1194"));
        QCOMPARE(netui::edit(&dialog, 9)->text(), QStringLiteral("总部"));
        QCOMPARE(netui::messageLine(&dialog)->text(), QString());
        QCOMPARE(netui::radio(&dialog, 8)->isChecked(), custom);
        QCOMPARE(netui::radio(&dialog, 7)->isChecked(), !custom);
        QCOMPARE(usersRow(&dialog)->isVisible(), custom);
        // The remark row sits 40 pixels higher for the global scope, at 165 instead of 205,
        // closing the gap left by the hidden user row.
        QCOMPARE(remarkRow(&dialog)->pos(), custom ? QPoint(20, 205) : QPoint(20, 165));
        QCOMPARE(sorted(dialog.userTableCombobox()->checkIdItems()), ticked);
        QCOMPARE(dialog.userTableCombobox()->itemIds(), listed);

        boost::shared_ptr<rkservice::CNetworkConnectWhite> back;
        dialog.getData(back);
        QCOMPARE(back->m_strName, std::string("vpn"));
        QCOMPARE(back->m_strRemark, std::string("总部"));
        QStringList expectedIds;
        for (int id : ticked)
            expectedIds << QString::number(id);
        // Sorted as text to match the sorted helper: the ticked ids 3 and 12 are compared as "12",
        // "3".
        expectedIds.sort();
        QCOMPARE(sorted(back->m_vecUserIds), expectedIds);
    }

    // The scope radios move the remark row; users ticked before choosing "全局" are not saved.
    void scopeRadiosDecideUsers()
    {
        COperatorNetworkConnectDialog dialog(nullptr);
        dialog.setUserList(users({1, 3}));
        dialog.initUserList();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QTest::mouseClick(netui::radio(&dialog, 8), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(usersRow(&dialog)->isVisible());
        QCOMPARE(remarkRow(&dialog)->pos(), QPoint(20, 205));
        // Nothing in the test unticks user 3 again. After the switch back to the global scope,
        // getData itself must leave the id out, or the entry would apply to user 3 alone.
        dialog.userTableCombobox()->setItemChecked(3, true);

        boost::shared_ptr<rkservice::CNetworkConnectWhite> custom;
        dialog.getData(custom);
        QCOMPARE(custom->m_vecUserIds, std::vector<std::string>({"3"}));

        QTest::mouseClick(netui::radio(&dialog, 7), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!usersRow(&dialog)->isVisible());
        QCOMPARE(remarkRow(&dialog)->pos(), QPoint(20, 165));
        boost::shared_ptr<rkservice::CNetworkConnectWhite> global;
        dialog.getData(global);
        QVERIFY(global->m_vecUserIds.empty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// after it.
QTEST_MAIN(TestNetworkDialog)
#include "tst_network_dialog.moc"
