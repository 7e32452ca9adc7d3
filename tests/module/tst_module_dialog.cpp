/*
 * Drives the entry dialog for a whitelisted module through its real widgets and checks what it
 * accepts, what its message line says and what getData hands back. DialogView looks the widgets up
 * by id, typeText feeds them keys, and prepareAdd brings the dialog into the state for a new
 * entry. Where exec() is used, the action is queued on a CModalDriver first, because exec() blocks
 * until that action has saved or closed the dialog. After each test, cleanup demands that no
 * top-level widget is left.
 */
#include "CModalDriver.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "kit/CLineEdit.h"
#include "kit/CRadioButton.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CUserTableCombobox.h"
#include "module/COperatorStrengthenTradeDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QtTest>
#include <algorithm>

using KDS::COperatorStrengthenTradeDialog;

namespace {
// Exactly 32 hex digits: 16 with lower-case letters, 6 upper-case letters and 10 digits. Tests
// derive the border cases from it, left(31) for too short and an added "f" for too long.
const QString kMd5 = QStringLiteral("0123456789abcdefABCDEF0123456789");

// Types each character as its own key press, so the validator judges it as a person types it
// (QTest::keyClicks drops everything outside Latin-1).
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // Key code 0 names no key; the edit takes the character from the event's text. sendEvent
        // delivers at once, so the field and the message line are up to date when typeText
        // returns.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Gives null when no widget of that type has the id; DialogView::complete() turns such a miss into
// a test failure.
template <class T>
T* byId(QWidget* root, int id)
{
    for (T* w : root->findChildren<T*>()) {
        if (w->id() == id)
            return w;
    }
    return nullptr;
}

std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> users()
{
    std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> out;
    for (int id : {2, 3, 4, 5})
        out.push_back(boost::dynamic_pointer_cast<rkservice::CItsmUserInfo>(
            testrec::user(id, "u" + std::to_string(id))));
    return out;
}

// Ids are compared as sets because their order in the record is not what the tests are after.
std::set<std::string> asSet(const std::vector<std::string>& v)
{
    return std::set<std::string>(v.begin(), v.end());
}

// The dialog's widgets, found the way a person sees them.
struct DialogView
{
    // The pointers are borrowed from the dialog, so a view must not outlive it. The message line
    // is recognised by its colour key instead of an id, and if several texts had that key the last
    // one found would be taken.
    explicit DialogView(COperatorStrengthenTradeDialog& d)
        : name(byId<UW::CLineEdit>(&d, 2)), md5(byId<UW::CLineEdit>(&d, 3)), remark(byId<UW::CLineEdit>(&d, 7)),
          global(byId<UW::CRadioButton>(&d, 4)), custom(byId<UW::CRadioButton>(&d, 5)),
          save(byId<UW::CSmallNormalButton>(&d, 0)), close(byId<UW::CSmallNormalButton>(&d, 1)),
          picker(byId<KDS::CUserTableCombobox>(&d, 8))
    {
        for (UW::CSimpleTextWidget* t : d.findChildren<UW::CSimpleTextWidget*>()) {
            if (t->colorKey() == QLatin1String("clr_global_rise"))
                message = t;
        }
    }
    bool complete() const { return name && md5 && remark && global && custom && save && close && picker && message; }
    // The picker's parent is the row that the scope radios show and hide as a whole.
    QWidget* usersRow() const { return picker->parentWidget(); }

    UW::CLineEdit* name;
    UW::CLineEdit* md5;
    UW::CLineEdit* remark;
    UW::CRadioButton* global;
    UW::CRadioButton* custom;
    UW::CSmallNormalButton* save;
    UW::CSmallNormalButton* close;
    KDS::CUserTableCombobox* picker;
    // Starts as null because the constructor sets it only on a match, and complete() then reports
    // the miss.
    UW::CSimpleTextWidget* message = nullptr;
};

// Prepared for a new entry, as the panel does it.
void prepareAdd(COperatorStrengthenTradeDialog& d, const std::set<std::string>& existing)
{
    std::map<std::string, boost::shared_ptr<rkservice::CFrameWorkWhite>> map;
    for (const std::string& n : existing)
        map[n] = testrec::module(n, kMd5.toStdString());
    // An earlier edit may have locked the name and left text, a message and ticks behind, so each
    // of these is set anew. The false handed to setExistModuleNames makes a listed name a
    // duplicate; true would accept it as the entry's own.
    d.setNameEditable(true);
    d.setExistModuleNames(map, false);
    d.clearData();
    d.initUserList();
    d.showUserRow(0);
    d.clearCheckUsers();
}
} // namespace

class TestModuleDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CTestEnvironment::initProcess(); }

    void cleanup()
    {
        // Objects given to deleteLater go away only when their event is delivered, so these are
        // flushed before the top-level widgets are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // What the validators refuse they refuse as before, and say why in the message line (the
    // edit's tooltip and empty hint say it beforehand).
    void validatorsFilterTypedText_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");

        QTest::newRow("name: latin, digits, - _ ( and space") << 2 << "Mod_1-(x y" << "Mod_1-(x y";
        QTest::newRow("name: no file extension") << 2 << "plugin.dll" << "plugindll";
        // The closing bracket is dropped here although the first row shows that the opening one
        // passes. The full-width pair further down passes on both sides.
        QTest::newRow("name: path and wildcard characters") << 2 << "a\\b/c:d*e?f<g>h)i" << "abcdefghi";
        QTest::newRow("name: no Chinese characters") << 2 << QStringLiteral("一模块龥x") << "x";
        QTest::newRow("name: full-width punctuation") << 2 << QStringLiteral("a？。、：“”《》b") << "ab";
        QTest::newRow("name: other letters pass") << 2 << QStringLiteral("Straße（1）") << QStringLiteral("Straße（1）");
        QTest::newRow("md5: both cases") << 3 << kMd5 << kMd5;
        QTest::newRow("md5: no 33rd digit") << 3 << kMd5 + "f" << kMd5;
        // Of "12g3 -x4Z.5" the g, the space, the dash, the x, the Z and the dot are refused one by
        // one, which leaves 12345.
        QTest::newRow("md5: hex digits only") << 3 << "12g3 -x4Z.5" << "12345";
    }

    void validatorsFilterTypedText()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        COperatorStrengthenTradeDialog d;
        DialogView v(d);
        QVERIFY(v.complete());
        UW::CLineEdit* edit = field == 2 ? v.name : v.md5;
        QVERIFY(!edit->toolTip().isEmpty());
        QVERIFY(!edit->emptyHintText().isEmpty());
        // A refusal outlasts the accepted keys that follow it: in "plugin.dll" only the dot is
        // refused, yet the rule is still shown after the three letters behind it.
        typeText(edit, typed);
        QCOMPARE(edit->text(), shown);
        // Nothing refused, nothing said; a refused key names the rule.
        QCOMPARE(v.message->text(), shown == typed ? QStringLiteral(" ") : edit->toolTip());
    }

    void saveChecksNameThenMd5_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<bool>("editMode");
        QTest::addColumn<QString>("message");

        // The rows fix the order of the checks: empty name, name already listed, then the MD5. An
        // empty message means that the save goes through.
        QTest::newRow("empty name wins over empty md5") << "" << "" << false << "请输入功能扩展模块名称";
        QTest::newRow("empty md5") << "m1" << "" << false << "请输入md5值";
        QTest::newRow("31 digits") << "m1" << kMd5.left(31) << false << "md5值请输入32位16进制数";
        QTest::newRow("name already listed") << "taken" << kMd5 << false << "该功能扩展模块名称在白名单中已存在";
        QTest::newRow("listed name wins over empty md5") << "taken" << "" << false << "该功能扩展模块名称在白名单中已存在";
        QTest::newRow("letter case makes another name") << "Taken" << kMd5 << false << "";
        QTest::newRow("edit keeps its own name") << "taken" << kMd5 << true << "";
        QTest::newRow("upper case md5") << "m1" << kMd5.toUpper() << false << "";
    }

    void saveChecksNameThenMd5()
    {
        QFETCH(QString, name);
        QFETCH(QString, md5);
        QFETCH(bool, editMode);
        QFETCH(QString, message);

        COperatorStrengthenTradeDialog d;
        DialogView v(d);
        prepareAdd(d, {"taken"});
        // The same map with the edit flag set: "taken" is now the entry being edited, so finding
        // it in the list must not refuse the save.
        if (editMode) {
            std::map<std::string, boost::shared_ptr<rkservice::CFrameWorkWhite>> map;
            map["taken"] = testrec::module("taken", kMd5.toStdString());
            d.setExistModuleNames(map, true);
        }
        CModalDriver driver;
        QString shown;
        QString keptName;
        // Queued before exec(), which runs the dialog's own event loop and returns only after this
        // action has ended it.
        driver.onModal([&](QWidget*) {
            typeText(v.name, name);
            typeText(v.md5, md5);
            QTest::mouseClick(v.save, Qt::LeftButton);
            // Still visible means that the save was refused. The dialog then has to be closed
            // here, or exec() would not return.
            if (d.isVisible()) {
                shown = v.message->text();
                keptName = v.name->text();
                QTest::mouseClick(v.close, Qt::LeftButton);
            }
        });
        const int result = d.exec();
        // Without this, a dialog that closed before the action ran could pass for a refused save.
        QCOMPARE(driver.pendingActions(), 0);
        QCOMPARE(result, message.isEmpty() ? 1 : 0);
        if (!message.isEmpty()) {
            QCOMPARE(shown, message);
            QCOMPARE(keptName, name); // what was typed stays
        }
    }

    void finishedEditingShowsMessageAndKeepsIt()
    {
        COperatorStrengthenTradeDialog d;
        DialogView v(d);
        prepareAdd(d, {"taken"});
        typeText(v.name, "taken");
        // The check is driven by calling handleEvent with the field's id, 2 and then 3, so neither
        // the save button nor a modal loop is involved.
        QVERIFY(d.handleEvent(102, 2, 0, QString(), nullptr));
        QCOMPARE(v.message->text(), QStringLiteral("该功能扩展模块名称在白名单中已存在"));
        typeText(v.md5, kMd5);
        QVERIFY(d.handleEvent(102, 3, 0, QString(), nullptr)); // passes: the old message stays
        QCOMPARE(v.message->text(), QStringLiteral("该功能扩展模块名称在白名单中已存在"));
        d.clearData();
        // clearData leaves the line empty, while a dialog that has refused nothing shows a single
        // space.
        QCOMPARE(v.message->text(), QString());
        QVERIFY(v.name->text().isEmpty() && v.md5->text().isEmpty() && v.global->isChecked());
    }

    void scopeRadiosToggleUsersRow()
    {
        COperatorStrengthenTradeDialog d;
        DialogView v(d);
        d.setUserList(users());
        prepareAdd(d, {});
        d.show();
        // isVisible() on the row is true only if its window is shown too, so the dialog has to be
        // up before the row is judged.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(!v.usersRow()->isVisible());
        QTest::mouseClick(v.custom, Qt::LeftButton);
        QVERIFY(v.custom->isChecked());
        QVERIFY(v.usersRow()->isVisible());
        QTest::mouseClick(v.global, Qt::LeftButton);
        QVERIFY(!v.usersRow()->isVisible());
    }

    void globalScopeIgnoresTickedUsers()
    {
        COperatorStrengthenTradeDialog d;
        DialogView v(d);
        d.setUserList(users());
        prepareAdd(d, {});
        d.show();
        QTest::mouseClick(v.custom, Qt::LeftButton);
        v.picker->setItemChecked(3, true);
        v.picker->setItemChecked(5, true);
        typeText(v.name, "m");
        typeText(v.md5, kMd5);
        typeText(v.remark, QStringLiteral("备注 1"));

        boost::shared_ptr<rkservice::CFrameWorkWhite> custom(new rkservice::CFrameWorkWhite());
        // getData reads the widgets without a save, so one dialog can be read under both scopes.
        d.getData(custom);
        QCOMPARE(asSet(custom->m_vecUserIds), (std::set<std::string>{"3", "5"}));
        QCOMPARE(custom->m_strName, std::string("m"));
        QCOMPARE(custom->m_strMd5, kMd5.toStdString());
        QCOMPARE(custom->m_strRemark, std::string("备注 1"));

        // The ticks on 3 and 5 are not taken back; the scope alone must keep them out of the
        // record.
        QTest::mouseClick(v.global, Qt::LeftButton);
        boost::shared_ptr<rkservice::CFrameWorkWhite> global(new rkservice::CFrameWorkWhite());
        d.getData(global);
        QVERIFY(global->m_vecUserIds.empty());
    }

    // Stored ids tick only the users they name; users the picker does not offer stay in the
    // entry; "自定义" with nobody left would mean every user and is refused.
    void customUsersSurviveAnEdit_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("untick");
        QTest::addColumn<QSet<int>>("ticked");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("decimal ids") << QStringList({"2", " 3"}) << 0 << QSet<int>({2, 3}) << QString()
                                     << QStringList({"2", "3"});
        // 4294967297 is 2^32 + 1, which a conversion that wraps to 32 bits would turn into user 1.
        // Only "3" ticks somebody and only "3" is saved.
        QTest::newRow("ids that are no decimal int tick nobody")
            << QStringList({"abc", "4294967297", "3"}) << 0 << QSet<int>({3}) << QString() << QStringList({"3"});
        QTest::newRow("users not offered are kept") << QStringList({"3", "9"}) << 0 << QSet<int>({3}) << QString()
                                                    << QStringList({"3", "9"});
        // User 9 cannot be ticked but still counts as a named user, so the save passes with no
        // tick at all.
        QTest::newRow("only users not offered") << QStringList({"9"}) << 0 << QSet<int>() << QString()
                                                << QStringList({"9"});
        QTest::newRow("nobody left") << QStringList({"3"}) << 3 << QSet<int>({3}) << QStringLiteral("请选择应用用户")
                                     << QStringList();
        QTest::newRow("nobody named") << QStringList({"abc"}) << 0 << QSet<int>() << QStringLiteral("请选择应用用户")
                                      << QStringList();
    }

    void customUsersSurviveAnEdit()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, untick);
        QFETCH(QSet<int>, ticked);
        QFETCH(QString, message);
        QFETCH(QStringList, saved);
        COperatorStrengthenTradeDialog d;
        DialogView v(d);
        std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> list;
        // Users 0 and 1 are offered on purpose: a failed conversion read as 0, or a wrapped one
        // read as 1, would tick them and show up in the comparison.
        for (int id : {0, 1, 2, 3})
            list.push_back(boost::dynamic_pointer_cast<rkservice::CItsmUserInfo>(testrec::user(id, "u")));
        d.setUserList(list);
        std::vector<std::string> ids;
        for (const QString& id : stored)
            ids.push_back(id.toStdString());
        d.setData(testrec::module("m", kMd5.toStdString(), ids));
        d.setNameEditable(false);
        d.setExistModuleNames({}, true);
        QCOMPARE(v.picker->checkIdItems(), ticked);

        CModalDriver driver;
        QString shown;
        driver.onModal([&](QWidget*) {
            // 0 stands for no untick, so a row cannot ask to untick user 0.
            if (untick)
                v.picker->setItemChecked(untick, false);
            QTest::mouseClick(v.save, Qt::LeftButton);
            shown = v.message->text();
            if (d.isVisible())
                QTest::mouseClick(v.close, Qt::LeftButton);
        });
        QCOMPARE(d.exec(), message.isEmpty() ? 1 : 0);
        // After an accepted save the line may hold just a space, which trimming makes equal to the
        // expected empty text.
        QCOMPARE(shown.trimmed(), message);
        // getData still works after exec() has returned. In the refused rows it gives no ids, the
        // state that the message warns of.
        boost::shared_ptr<rkservice::CFrameWorkWhite> back(new rkservice::CFrameWorkWhite());
        d.getData(back);
        QStringList backIds;
        for (const std::string& id : back->m_vecUserIds)
            backIds << QString::fromStdString(id);
        backIds.sort();
        QCOMPARE(backIds, saved);
    }

    void newCustomEntryNeedsAUser()
    {
        COperatorStrengthenTradeDialog d;
        DialogView v(d);
        d.setUserList(users());
        prepareAdd(d, {});
        CModalDriver driver;
        QStringList shown;
        // One action saves twice: the first save is refused and leaves the dialog open, the tick
        // on 4 cures it, and the second ends exec() with 1. The message is read in between.
        driver.onModal([&](QWidget*) {
            typeText(v.name, "m");
            typeText(v.md5, kMd5);
            QTest::mouseClick(v.custom, Qt::LeftButton);
            QTest::mouseClick(v.save, Qt::LeftButton);
            shown << v.message->text();
            v.picker->setItemChecked(4, true);
            QTest::mouseClick(v.save, Qt::LeftButton);
        });
        QCOMPARE(d.exec(), 1);
        QCOMPARE(shown, QStringList({QStringLiteral("请选择应用用户")}));
    }

    void setDataShowsCustomEntry()
    {
        COperatorStrengthenTradeDialog d;
        DialogView v(d);
        d.setUserList(users());
        d.show();
        // Stored as "4", " 2" but listed as 2, 4, 3, 5: the entry's users come first in the order
        // of the user list, not in the stored order.
        d.setData(testrec::module("m", kMd5.toStdString(), {"4", " 2"}, "r"));
        QCOMPARE(v.name->text(), QStringLiteral("m"));
        QCOMPARE(v.md5->text(), kMd5);
        QCOMPARE(v.remark->text(), QStringLiteral("r"));
        QVERIFY(v.custom->isChecked());
        QVERIFY(v.usersRow()->isVisible());
        // The entry's own users are listed first, then everyone else once.
        QCOMPARE(v.picker->itemIds(), (QVector<int>{2, 4, 3, 5}));
        QCOMPARE(v.picker->checkIdItems(), (QSet<int>{2, 4}));

        // The second entry goes into the same dialog without clearData, so setData itself must
        // drop the former ticks, the remark and the users row.
        d.setData(testrec::module("g", kMd5.toStdString()));
        QVERIFY(v.global->isChecked());
        QVERIFY(!v.usersRow()->isVisible());
        QVERIFY(v.picker->checkIdItems().isEmpty());
        QVERIFY(v.remark->text().isEmpty());
    }
};

QTEST_MAIN(TestModuleDialog)
#include "tst_module_dialog.moc"
