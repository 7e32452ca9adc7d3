// Widget kit: event routing, dialogs, message box, loading mask, line edit / validator, radio,
// widget list, label and the user picker.
#include "KitTestUtil.h"

#include "kit/CCommonDialog.h"
#include "kit/CIntValidator.h"
#include "kit/CItsmFrameWidget.h"
#include "kit/CLineEdit.h"
#include "kit/CLoadingMaskWidget.h"
#include "kit/CMessageBox.h"
#include "kit/CRadioButton.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CTheme.h"
#include "kit/CUserTableCombobox.h"
#include "kit/CVScrollWidgetList.h"
#include "kit/CWidgetList.h"
#include "kit/IitsmDockableWidget.h"
#include "kit/StringConv.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs `action` on the first modal widget that comes up (polling, so it works for nested
// event loops); gives up after a few seconds.
void onNextModal(std::function<void(QWidget*)> action)
{
    // Nothing outside owns the timer or the counter: this function returns before the dialog
    // opens, so both live on the heap and whichever branch ends the polling frees them. Call it
    // before exec() or a static box call, because those block until the dialog is closed and the
    // action has to run inside their event loop.
    QTimer* t = new QTimer;
    // The lambda is not mutable, so it could not change a counter captured by value; it changes
    // the int behind a copied pointer instead.
    int* tries = new int(0);
    QObject::connect(t, &QTimer::timeout, [t, tries, action]() {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible()) {
            // The timer stops and the counter is freed before the action runs, because the action
            // may spin an event loop of its own, as sameNoticeIsNotStacked could. A further tick
            // there would use the freed counter and run the action twice. deleteLater is used
            // because this code runs inside the timer's own signal.
            t->stop();
            t->deleteLater();
            delete tries;
            action(w);
        } else if (++*tries > 500) {
            // Reached on the 501st tick without a visible modal widget, about 5 seconds at 10 ms a
            // tick. A dialog that opens after that gets no action.
            t->stop();
            t->deleteLater();
            delete tries;
        }
    });
    t->start(10);
}

// Builds a user record for the picker tests. The id decides whether the picker takes a row as new,
// and the real name stays empty unless given.
boost::shared_ptr<rkservice::CItsmUserInfo> user(int id, const char* name, const char* realName = "")
{
    boost::shared_ptr<rkservice::CItsmUserInfo> u(new rkservice::CItsmUserInfo);
    u->m_nUserId = id;
    u->m_strUserName = name;
    u->m_strRealName = realName;
    // The popup test expects a platform name for a user built here, so these fixed values are part
    // of that test's input.
    u->m_nUserType = 90;
    u->m_nUserStatus = 1;
    return u;
}

} // namespace

// Lets addColumn, the row streaming and QFETCH carry a QValidator::State through QVariant. It has
// to stand at global scope and ahead of its first use in intValidator_data.
Q_DECLARE_METATYPE(QValidator::State)

class TestKitWidgets : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this slot after each test function and after each data row. Objects on a
    // test's stack are gone by then, so a window still listed here was left behind by the test
    // that just ended.
    void cleanup()
    {
        QTest::qWait(0); // deferred deletes
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a test leaked a top-level widget");
    }

    // The click has to climb from the button through two nested lists, neither of which takes it,
    // before it reaches the target. A count of exactly one also shows that the lists do not each
    // deliver it again.
    void buttonInListReachesEnclosingTarget()
    {
        // The target is on the stack and is the ancestor of all widgets made here, so its
        // destructor frees them.
        CRecordingTarget target;
        UW::CWidgetList* list = new UW::CWidgetList(Qt::Horizontal, &target);
        UW::CWidgetList* inner = new UW::CWidgetList(Qt::Vertical, list);
        list->addFixedWidget(inner, UW::ANCHOR_CENTER);
        UW::CSmallNormalButton* b = new UW::CSmallNormalButton(42, true, 1, inner);
        inner->addFixedWidget(b, UW::ANCHOR_CENTER);

        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(target.events.size(), 1);
        QCOMPARE(target.events[0].event, int(UW::EVT_BUTTON_CLICKED));
        QCOMPARE(target.events[0].id, 42);
    }

    // Run detail layout: target > scroll list > vertical list > titled frame > button.
    void scrollListAndFramePassEventsOn()
    {
        CRecordingTarget target;
        UW::CVScrollWidgetList* scroll = new UW::CVScrollWidgetList(UW::CVScrollWidgetList::FLAG_FIT_WIDTH, &target);
        // The list, and below it the button, are made without a parent and handed over later.
        // Their route to the target therefore cannot be settled in the constructor; it has to
        // follow the parents they have when the click comes.
        UW::CWidgetList* list = new UW::CWidgetList(Qt::Vertical);
        // 800 px of content against a view of 200 px forces the vertical scroll bar that is
        // checked at the end.
        list->setFixedHeight(800);
        KDS::CItsmFrameWidget* frame = new KDS::CItsmFrameWidget(QStringLiteral("黑名单"), list);
        UW::CSmallNormalButton* b = new UW::CSmallNormalButton(9, true, 1);
        b->setText(QStringLiteral("添加"));
        frame->setInnerWidget(b);
        list->addFixedWidget(frame, UW::ANCHOR_CENTER);
        scroll->setInnerWidget(list);
        scroll->setGeometry(0, 0, 300, 200);
        target.resize(300, 200);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));

        QCOMPARE(frame->title(), QStringLiteral("黑名单"));
        QCOMPARE(scroll->innerWidget(), static_cast<QWidget*>(list));
        QVERIFY(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(target.events.size(), 1);
        QCOMPARE(target.events[0].event, int(UW::EVT_BUTTON_CLICKED));
        QCOMPARE(target.events[0].id, 9);

        // Taller than the view: it scrolls vertically, and only vertically.
        QTRY_VERIFY(scroll->scrollArea()->verticalScrollBar()->isVisible());
        QVERIFY(!scroll->scrollArea()->horizontalScrollBar()->isVisible());
        // Compared with the viewport and not with 300, because a visible vertical bar may take
        // part of the width. A list that kept the full width would then need a horizontal bar.
        QCOMPARE(list->width(), scroll->scrollArea()->viewport()->width());
    }

    void unhandledEventPassesOnHandledStops()
    {
        CRecordingTarget outer;
        CRecordingTarget* inner = new CRecordingTarget(&outer);
        UW::CSmallNormalButton* b = new UW::CSmallNormalButton(7, true, 1, inner);

        // With handles off, the inner target still records the event but reports it as not taken,
        // so the same click is counted in both targets.
        inner->handles = false;
        b->click();
        QCOMPARE(inner->events.size(), 1);
        QCOMPARE(outer.events.size(), 1);
        QCOMPARE(outer.events[0].id, 7);

        // The counts run on from the first click: the inner one goes from 1 to 2, while the outer
        // one stays at 1 because the event stopped below it.
        inner->handles = true;
        b->click();
        QCOMPARE(inner->events.size(), 2);
        QCOMPARE(outer.events.size(), 1);

        // No target at all: nothing to deliver to.
        QWidget plain;
        UW::CSmallNormalButton* lone = new UW::CSmallNormalButton(1, true, 1, &plain);
        // deliverEvent returns whether some target took the event. A parent chain without a target
        // and a null sender both have to give false, not a crash.
        QVERIFY(!UW::deliverEvent(lone, 5, 1, 0, QString()));
        QVERIFY(!UW::deliverEvent(nullptr, 5, 1, 0, QString()));
    }

    void lineEditRaisesEnterAndFinished()
    {
        CRecordingTarget target;
        UW::CLineEdit* e = new UW::CLineEdit(2, false, &target);
        QTest::keyClicks(e, "abc");
        // Return makes a QLineEdit both report the key and finish editing, so one key press has to
        // raise each of the two kit events once.
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(target.count(UW::EVT_LINEEDIT_ENTER), 1);
        QCOMPARE(target.count(UW::EVT_LINEEDIT_FINISHED), 1);
        // This covers whatever else the typing raised, not just the two events counted above: a
        // receiver tells its edits apart by id, so each event must carry 2.
        for (const CRecordingTarget::Event& ev : target.events)
            QCOMPARE(ev.id, 2);
        QCOMPARE(e->text(), QStringLiteral("abc"));
    }

    void lineEditHintColourFromTheme()
    {
        UW::CLineEdit e(1, false);
        e.setEmptyHintText(QStringLiteral("请输入连接名称"));
        QCOMPARE(e.placeholderText(), QStringLiteral("请输入连接名称"));
        // The colour is given as a theme key, not as a value. The first check compares with the
        // theme's own lookup; the later one pins a key to a fixed grey, and also shows that a
        // second call replaces the first colour.
        e.setEmptyHintColor(QStringLiteral("clr_global_rise"));
        QCOMPARE(e.palette().color(QPalette::PlaceholderText), UW::CTheme::color(QStringLiteral("clr_global_rise")));
        e.setEmptyHintColor(QStringLiteral("clr_lineedit_empty_hint"));
        QCOMPARE(e.palette().color(QPalette::PlaceholderText), QColor(0xA0, 0xA0, 0xA0));
    }

    // Intermediate means that more typing can still make the text valid, Invalid that the edit
    // refuses the key. The rows fix which of the two applies to each text that is not acceptable.
    void intValidator_data()
    {
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("top");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QValidator::State>("state");
        const QValidator::State A = QValidator::Acceptable, I = QValidator::Intermediate, X = QValidator::Invalid;
        // An empty text has to be Intermediate: were it Invalid, the user could not delete the
        // last digit in order to type another number.
        QTest::newRow("empty") << 0 << 65535 << "" << I;
        QTest::newRow("zero") << 0 << 65535 << "0" << A;
        QTest::newRow("port") << 0 << 65535 << "8080" << A;
        QTest::newRow("top") << 0 << 65535 << "65535" << A;
        // Further digits can only make this number larger, so it is refused at once instead of
        // being left as Intermediate.
        QTest::newRow("above top") << 0 << 65535 << "65536" << X;
        QTest::newRow("minus") << 0 << 65535 << "-1" << X;
        QTest::newRow("plus") << 0 << 65535 << "+1" << X;
        QTest::newRow("letter") << 0 << 65535 << "12a" << X;
        QTest::newRow("space") << 0 << 65535 << " 1" << X;
        QTest::newRow("decimal") << 0 << 65535 << "1.5" << X;
        // Too long for an int, so the validator must notice the failed or overflowing conversion
        // and not judge a wrapped value that might fall inside the range.
        QTest::newRow("huge") << 0 << 65535 << "99999999999999999999999" << X;
        // Unicode counts this character as a decimal digit, so a test such as QChar::isDigit would
        // let it through; the validator has to take ASCII digits alone.
        QTest::newRow("fullwidth digit") << 0 << 65535 << QString::fromUtf8("１") << X;
        // Below the bottom is not final: 5 is outside 10 to 100, but one more digit can make it
        // 50.
        QTest::newRow("below bottom") << 10 << 100 << "5" << I;
    }

    void intValidator()
    {
        QFETCH(int, bottom);
        QFETCH(int, top);
        QFETCH(QString, input);
        QFETCH(QValidator::State, state);
        UW::CIntValidator v(bottom, top);
        // validate() takes the cursor position by non-const reference, so it needs a variable;
        // here it stands at the end of the text, as after typing.
        int pos = input.size();
        QCOMPARE(v.validate(input, pos), state);
    }

    void intValidatorInLineEdit()
    {
        UW::CLineEdit e(4, false);
        // QLineEdit does not take ownership of a validator, so the edit is also passed as its
        // parent and deletes it.
        e.setValidator(new UW::CIntValidator(0, 65535, &e));
        // The validator sees the whole text after each key. 7, 70, 700 and 7000 are within the
        // range, but 70000 is above 65535, so that key is dropped and the text before it stays.
        QTest::keyClicks(&e, "-70000");
        QCOMPARE(e.text(), QStringLiteral("7000")); // the sign and the fifth digit are refused
    }

    void radioRaisesChosenOnlyWhenUserChecksIt()
    {
        CRecordingTarget target;
        UW::CRadioButton* global = new UW::CRadioButton(4, QStringLiteral("全局"), &target);
        UW::CRadioButton* custom = new UW::CRadioButton(5, QStringLiteral("自定义"), &target);
        // Setting the state from code must stay silent, or a panel that loads its saved choice
        // would react as if the user had made it.
        global->setChecked(true);
        custom->setChecked(false);
        QCOMPARE(target.events.size(), 0); // programmatic

        // The click changes two buttons, since global is unchecked as a result. One event in total
        // shows that losing the choice raises nothing.
        custom->click();
        QCOMPARE(target.events.size(), 1);
        QCOMPARE(target.events[0].event, int(UW::EVT_RADIO_CHOSEN));
        QCOMPARE(target.events[0].id, 5);
        QVERIFY(custom->isChecked());
        QVERIFY(!global->isChecked()); // exclusive by parent

        custom->click(); // already chosen
        QCOMPARE(target.events.size(), 1);

        // Hands the choice back silently, so that the next click on custom is a real change again
        // and raises the second event.
        global->setChecked(true);
        QCOMPARE(target.events.size(), 1);
        custom->click();
        QCOMPARE(target.events.size(), 2);
    }

    void dialogEndsOnCloseButtons()
    {
        CRecordingTarget panel;
        // The dialog is a child of panel, which frees it when the function ends. Ending it just
        // hides it, so the same object can run exec() three times below.
        UW::CCommonDialog* dlg = new UW::CCommonDialog(&panel);
        dlg->setTitle(QStringLiteral("添加网络连接白名单"));
        QCOMPARE(dlg->title(), QStringLiteral("添加网络连接白名单"));
        // Made without a parent: setInnerWidget takes it over, which the parent check below
        // confirms.
        UW::CWidgetList* inner = new UW::CWidgetList(Qt::Vertical);
        UW::CSmallNormalButton* close102 = new UW::CSmallNormalButton(102, true, 1, inner);
        UW::CSmallNormalButton* other = new UW::CSmallNormalButton(7, true, 1, inner);
        inner->addFixedWidget(close102, UW::ANCHOR_CENTER);
        inner->addFixedWidget(other, UW::ANCHOR_CENTER);
        dlg->setInnerWidget(inner);
        QCOMPARE(dlg->innerWidget(), inner);
        QCOMPARE(inner->parentWidget(), dlg);

        // The title bar's close button (id 103) ends the dialog through the event chain.
        QVERIFY(dlg->closeButton());
        QCOMPARE(dlg->closeButton()->id(), 103);
        // Set up before exec(), which does not return until the dialog ends. The click goes to the
        // real button, so the whole way from button to dialog is exercised and not just reject().
        onNextModal([dlg](QWidget* w) {
            QCOMPARE(w, dlg);
            QTest::mouseClick(dlg->closeButton(), Qt::LeftButton);
        });
        QCOMPARE(dlg->exec(), int(QDialog::Rejected));
        QVERIFY(!dlg->isVisible());

        // A button 102 inside the dialog ends it too; other buttons do not and go no further.
        onNextModal([other, close102](QWidget*) {
            other->click();
            close102->click();
        });
        QCOMPARE(dlg->exec(), int(QDialog::Rejected));
        // panel is the dialog's parent and would record anything passed up to it. It has seen
        // neither the close buttons nor the unhandled id 7, so events stop at the dialog.
        QCOMPARE(panel.events.size(), 0);
        // Both the event kind and the id have to match: a click with id 7 is not taken, and
        // neither is id 102 with an event other than a click.
        QVERIFY(!dlg->handleEvent(UW::EVT_BUTTON_CLICKED, 7, 0, QString(), nullptr));
        QVERIFY(!dlg->handleEvent(UW::EVT_LINEEDIT_FINISHED, 102, 0, QString(), nullptr));

        onNextModal([dlg](QWidget*) { dlg->accept(); });
        QCOMPARE(dlg->exec(), 1);
    }

    void dialogMovesByTitleBar()
    {
        UW::CCustomDialog dlg;
        dlg.resize(300, 200);
        dlg.move(100, 100);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Read after the window is exposed, because the window system may place it somewhere other
        // than the 100, 100 asked for.
        const QPoint start = dlg.pos();
        QWidget* bar = dlg.titleBar();
        const QPoint p(bar->width() / 2, bar->height() / 2);
        // The mouse events are built by hand so that the global positions and the held button are
        // exact. A drag has to be measured in global coordinates, as local ones shift along with
        // the window being dragged.
        QMouseEvent press(QEvent::MouseButtonPress, p, bar->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        const QPoint q = p + QPoint(40, 25);
        // A move event has no button that caused it, hence NoButton, but lists the left button as
        // held; that is what tells a drag from mere hovering.
        QMouseEvent move(QEvent::MouseMove, q, bar->mapToGlobal(q), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        // The global point is worked out anew here. If the window has already moved, it lies
        // another 40, 25 further on, yet the expected position counts the drag once: the release
        // must not move the window again.
        QMouseEvent release(QEvent::MouseButtonRelease, q, bar->mapToGlobal(q), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
        // Retried, since the window system may apply the move a little later.
        QTRY_COMPARE(dlg.pos(), start + QPoint(40, 25));
    }

    // A service text that ends in the driver's own words shows them as the box's detail.
    void messageBoxPutsTheDriversWordsInTheDetail()
    {
        QString seenText, seenDetail;
        // Capturing locals by reference is sound because the box call below blocks until the
        // lambda has clicked a button. The texts are copied before that click, as the box ends
        // with it.
        onNextModal([&](QWidget* w) {
            QMessageBox* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            seenText = box->text();
            seenDetail = box->detailedText();
            box->button(QMessageBox::Ok)->click();
        });
        // The text comes in as one string with a line break before the driver's part. The first
        // line stays as the box's text, the rest becomes the detail, and the break itself appears
        // in neither.
        UW::CMessageBox::information(nullptr, nullptr, QStringLiteral("数据保存失败"),
                                     QStringLiteral("无法连接数据库服务器 127.0.0.1:5432\n驱动信息: Connection refused"));
        QCOMPARE(seenText, QStringLiteral("无法连接数据库服务器 127.0.0.1:5432"));
        QCOMPARE(seenDetail, QStringLiteral("驱动信息: Connection refused"));
    }

    void messageBoxReturnsButtonClicked()
    {
        QString seenTitle, seenText;
        onNextModal([&](QWidget* w) {
            QMessageBox* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            seenTitle = box->windowTitle();
            seenText = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        // The second null is the parent: a box has to work without one. The later calls pass a
        // parent and go through warning and critical, so all three kinds are seen to return the
        // button clicked.
        QCOMPARE(UW::CMessageBox::information(nullptr, nullptr, QStringLiteral("删除网络连接"),
                                              QStringLiteral("确定删除该网络连接？"),
                                              QMessageBox::Yes | QMessageBox::No),
                 QMessageBox::Yes);
        QCOMPARE(seenTitle, QStringLiteral("删除网络连接"));
        QCOMPARE(seenText, QStringLiteral("确定删除该网络连接？"));

        QWidget parent;
        onNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); });
        QCOMPARE(UW::CMessageBox::warning(nullptr, &parent, QStringLiteral("提示"), QStringLiteral("x"),
                                          QMessageBox::Yes | QMessageBox::No),
                 QMessageBox::No);

        // The critical call names no buttons, so the box has to offer Ok by default for this
        // lambda to find one.
        onNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); });
        QCOMPARE(UW::CMessageBox::critical(nullptr, &parent, QStringLiteral("提示"), QStringLiteral("y")),
                 QMessageBox::Ok);

        // Closed without a button: NoButton.
        onNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->done(0); });
        QCOMPARE(UW::CMessageBox::information(nullptr, &parent, QStringLiteral("提示"), QStringLiteral("z")),
                 QMessageBox::NoButton);
    }

    // Panels failing on one store at once raise the same notice: it is shown once.
    void sameNoticeIsNotStacked()
    {
        QWidget parent;
        // Starts at a value that no button has, so the NoButton found at the end proves that the
        // inner call ran and returned.
        int nested = -1;
        onNextModal([&](QWidget* w) {
            // This runs inside the first box's event loop. A second box would block here with
            // nobody to close it, and the click on the next line would not be reached; the
            // repeated notice has to return at once.
            nested = UW::CMessageBox::information(nullptr, &parent, QStringLiteral("提示"), QStringLiteral("数据库不可用"));
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(UW::CMessageBox::information(nullptr, &parent, QStringLiteral("提示"), QStringLiteral("数据库不可用")),
                 QMessageBox::Ok);
        QCOMPARE(nested, int(QMessageBox::NoButton));
        // Once closed, the same notice shows again.
        onNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); });
        // The same title and text must open a box again, so the record of notices on screen has to
        // be dropped when a box closes.
        QCOMPARE(UW::CMessageBox::information(nullptr, &parent, QStringLiteral("提示"), QStringLiteral("数据库不可用")),
                 QMessageBox::Ok);
    }

    // A box is wide enough for its title beside a frame's buttons, and a text or informative text
    // that fits the screen stays on one line (Qt wraps from half the screen on, inside a word).
    void messageBoxFitsTitleAndOneLineText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative");
        // Plain literals streamed into a row become QStrings read as UTF-8, so the Chinese texts
        // need no wrapper.
        QTest::newRow("long title, short text") << "删除功能扩展模块白名单" << "操作成功" << "";
        QTest::newRow("text past half the screen")
            << "提示" << "用户 lisi 运行的增强模块 grid_trading 强制停止成功，已自动加入黑名单!" << "";
        QTest::newRow("informative text") << "删除网络连接" << "确定删除该网络连接？"
                                          << "网络连接: 行情主站-上海-备用线路 (10.100.200.254:65535)";
    }

    void messageBoxFitsTitleAndOneLineText()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, informative);
        QWidget parent;
        int boxWidth = 0, titleAdvance = 0;
        // Sizes are stored under the text each label shows, so the test can find the text and
        // informative labels without knowing QMessageBox's internal object names. They are taken
        // while the box is open and judged after it has closed.
        QMap<QString, int> lineHeights, textWidths;
        onNextModal([&](QWidget* w) {
            QMessageBox* box = qobject_cast<QMessageBox*>(w);
            boxWidth = box->width();
            titleAdvance = box->fontMetrics().horizontalAdvance(title);
            for (QLabel* label : box->findChildren<QLabel*>()) {
                // Labels without text, such as one holding an icon, have nothing to measure.
                if (label->text().isEmpty())
                    continue;
                lineHeights[label->text()] = label->height();
                textWidths[label->text()] = label->width();
            }
            box->button(QMessageBox::Ok)->click();
        });
        UW::CMessageBox::information(nullptr, &parent, title, text, informative, QMessageBox::Ok);
        // The 100 px stand for the frame's buttons beside the title, whose width is measured in
        // the box's own font.
        QVERIFY2(boxWidth >= titleAdvance + 100, qPrintable(QStringLiteral("%1 < %2").arg(boxWidth).arg(titleAdvance)));
        QStringList texts{text};
        if (!informative.isEmpty())
            texts << informative;
        for (const QString& t : texts) {
            // Checked first, because operator[] on a missing key inserts 0, and a height of 0
            // would pass the one-line test below.
            QVERIFY2(lineHeights.contains(t), qPrintable(t));
            const QFontMetrics fm(parent.font());
            // Anything under two line spacings counts as one line, which leaves room for padding.
            // With a spacing of 17 px, a height of 33 passes and 34 fails.
            QVERIFY2(lineHeights[t] < 2 * fm.lineSpacing(), qPrintable(QStringLiteral("%1: %2 px high").arg(t).arg(lineHeights[t])));
            // Height alone would not show a text that is cut off, so the label must also be as
            // wide as the unwrapped text.
            QVERIFY2(textWidths[t] >= fm.horizontalAdvance(t), qPrintable(t));
        }
    }

    // Enter answers a box only where a default button was asked for; a question asked with
    // none is not answered Yes by Enter. A box with one button is still acknowledged by it.
    void enterHonoursNoDefaultButton_data()
    {
        // The columns are plain ints because QVariant knows those already; the button values are
        // cast back at the call.
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("answer");
        QTest::newRow("question, no default") << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::NoButton)
                                              << int(QMessageBox::NoButton);
        QTest::newRow("question, default Yes") << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::Yes)
                                               << int(QMessageBox::Yes);
        QTest::newRow("one button") << int(QMessageBox::Ok) << int(QMessageBox::NoButton) << int(QMessageBox::Ok);
    }

    void enterHonoursNoDefaultButton()
    {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, answer);
        QWidget parent;
        bool answeredByEnter = false;
        onNextModal([&](QWidget* w) {
            // Key handling and focusWidget() depend on the box being the active window, so it is
            // activated first and not left to the window system.
            QApplication::setActiveWindow(w);
            // Return goes to the box itself and the keypad's Enter to the focused child, since a
            // push button with focus could react where the box does not. If the first key has
            // already closed the box, it still exists here, as its call has not returned yet.
            QTest::keyClick(w, Qt::Key_Return);
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Enter);
            answeredByEnter = !w->isVisible();
            // When Enter leaves the box open, it has to be ended by hand or the call below would
            // not return. done(0) clicks no button, which gives the NoButton expected in the first
            // row.
            if (!answeredByEnter)
                qobject_cast<QDialog*>(w)->done(0);
        });
        const QMessageBox::StandardButton result = UW::CMessageBox::information(
            nullptr, &parent, QStringLiteral("删除网络连接"), QStringLiteral("确定删除该网络连接？"),
            QMessageBox::StandardButtons(buttons), QMessageBox::StandardButton(defaultButton));
        QCOMPARE(int(result), answer);
        // The answer alone would not tell a box that Enter closed without a button from one that
        // stayed open; this check does.
        QCOMPARE(answeredByEnter, answer != QMessageBox::NoButton);
    }

    void loadingMaskCoversAndBlocks()
    {
        QWidget top;
        top.resize(320, 200);
        QPushButton* button = new QPushButton(QStringLiteral("刷新"), &top);
        button->setGeometry(10, 10, 100, 30);
        QLineEdit* edit = new QLineEdit(&top);
        edit->setGeometry(10, 60, 150, 26);
        UW::CLoadingMaskWidget* mask = new UW::CLoadingMaskWidget(QStringLiteral("正在加载数据"), &top);
        QVERIFY(!mask->isVisible());
        top.show();
        QApplication::setActiveWindow(&top);
        QVERIFY(QTest::qWaitForWindowActive(&top));
        QSignalSpy clicks(button, &QPushButton::clicked);
        const QPoint inButton = button->geometry().center();
        // Clicks go to the window and not to the button, so Qt picks the receiver by position. A
        // click sent straight to the button would bypass the mask and prove nothing.
        QTest::mouseClick(top.windowHandle(), Qt::LeftButton, Qt::NoModifier, inButton);
        QCOMPARE(clicks.count(), 1); // not covered yet
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());

        // Registering the edit does not freeze it yet: its updates are switched off when the mask
        // is attached and back on when it hides.
        mask->holdRepaintsOf(edit);
        QVERIFY(edit->updatesEnabled());
        mask->attach(&top);
        QVERIFY(mask->isVisible());
        QVERIFY(!edit->updatesEnabled()); // not repainted under the mask
        QCOMPARE(mask->attachedWidget(), &top);
        QCOMPARE(mask->geometry(), top.rect());
        QCOMPARE(top.childAt(inButton), static_cast<QWidget*>(mask));
        QTest::mouseClick(top.windowHandle(), Qt::LeftButton, Qt::NoModifier, inButton);
        QCOMPARE(clicks.count(), 1); // blocked
        QVERIFY(!edit->hasFocus());
        // A first tries the old focus, Tab tries to move the focus onto a covered widget, and B
        // would then land there. The edit stays empty and unfocused through all three.
        QTest::keyClick(top.windowHandle(), Qt::Key_A);
        QTest::keyClick(top.windowHandle(), Qt::Key_Tab);
        QTest::keyClick(top.windowHandle(), Qt::Key_B);
        QVERIFY(!edit->hasFocus());
        QCOMPARE(edit->text(), QString());

        top.resize(500, 300);
        QTRY_COMPARE(mask->geometry(), top.rect());

        // A widget added later does not slip above the mask.
        QPushButton* late = new QPushButton(QStringLiteral("late"), &top);
        late->setGeometry(200, 10, 80, 30);
        late->show();
        QSignalSpy lateClicks(late, &QPushButton::clicked);
        QTRY_COMPARE(top.childAt(late->geometry().center()), static_cast<QWidget*>(mask));
        QTest::mouseClick(top.windowHandle(), Qt::LeftButton, Qt::NoModifier, late->geometry().center());
        QCOMPARE(lateClicks.count(), 0);

        mask->hide();
        QVERIFY(!mask->isVisible());
        QVERIFY(edit->updatesEnabled());
        QTRY_VERIFY(edit->hasFocus()); // focus given back
        QTest::mouseClick(top.windowHandle(), Qt::LeftButton, Qt::NoModifier, inButton);
        // One click from before the mask and one from after it: the blocked click was dropped, not
        // kept for later.
        QCOMPARE(clicks.count(), 2);

        // A window hidden while loading gets its held widget back, and holds it again when shown.
        mask->attach(&top);
        // The mask stays attached while the window is hidden, so showing the window freezes the
        // edit again without another attach(). Only mask->hide() ends the hold for good.
        top.hide();
        QVERIFY(edit->updatesEnabled());
        top.show();
        QVERIFY(!edit->updatesEnabled());
        mask->hide();
        QVERIFY(edit->updatesEnabled());

        // Attaching again shows it again, even on a window that is not on screen.
        QWidget offscreen;
        UW::CLoadingMaskWidget* m2 = new UW::CLoadingMaskWidget(QStringLiteral("正在加载数据"), &offscreen);
        m2->attach(&offscreen);
        // QWidget reports a child of a window that is not shown as not visible, so the mask has to
        // answer for its own state here, not for the window's.
        QVERIFY(m2->isVisible());
        m2->hide();
        QVERIFY(!m2->isVisible());
    }

    void widgetListLaysOutFixedAndStretch()
    {
        QWidget top;
        UW::CWidgetList* row = new UW::CWidgetList(Qt::Horizontal, &top);
        row->setGeometry(0, 0, 600, 36);
        // Left 3, top 5, right 0, bottom 5. Of the row's 36 px height 26 remain, the height of the
        // edit and the button; the left and top values return below as x 3 and y 5, and the right
        // 0 lets the last widget end at 599.
        row->setMargin(3, 5, 0, 5);
        row->setSpacing(0);
        UW::CSimpleTextWidget* label = new UW::CSimpleTextWidget(false, 0, QStringLiteral("查询连接: "), row);
        UW::CLineEdit* fixedEdit = new UW::CLineEdit(2, false, row);
        fixedEdit->setFixedSize(190, 26);
        UW::CLineEdit* stretchEdit = new UW::CLineEdit(3, false, row);
        UW::CSmallNormalButton* button = new UW::CSmallNormalButton(0, true, 1, row);
        button->setFixedSize(70, 26);
        row->addFixedWidget(label, UW::ANCHOR_LEADING);
        row->addFixedWidget(fixedEdit, UW::ANCHOR_LEADING);
        row->addFixedSpace(15);
        row->addStretchWidget(stretchEdit, 1, UW::ANCHOR_CENTER);
        // The last argument adds the button hidden. It must take no room until it is shown, so the
        // stretch edit first reaches the row's right end.
        row->addFixedWidget(button, UW::ANCHOR_CENTER, false);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        QCOMPARE(label->width(), label->sizeHint().width());
        QCOMPARE(label->x(), 3);
        QCOMPARE(fixedEdit->size(), QSize(190, 26));
        // QRect::right() is x + width - 1, so the next free pixel is right() + 1, and a row 600
        // wide ends at 599.
        QCOMPARE(fixedEdit->x(), label->geometry().right() + 1);
        QCOMPARE(fixedEdit->y(), 5);
        QVERIFY(button->isHidden());
        QCOMPARE(stretchEdit->geometry().right(), 599); // takes the rest
        QCOMPARE(stretchEdit->x(), fixedEdit->geometry().right() + 1 + 15);

        // Shown through the list, the button takes the last 70 px, 530 to 599, and the stretch
        // edit gives way. The new layout may come on a later event-loop turn, so the checks retry.
        row->setWidgetVisible(button, true);
        QTRY_VERIFY(button->isVisible());
        QTRY_COMPARE(button->geometry().right(), 599);
        QCOMPARE(button->size(), QSize(70, 26));

        // Fixed widgets only: packed at the start, not spread out.
        UW::CWidgetList* col = new UW::CWidgetList(Qt::Vertical, &top);
        col->setGeometry(0, 50, 300, 300);
        QWidget* a = new QWidget(col);
        a->setFixedSize(200, 30);
        QWidget* b = new QWidget(col);
        b->setFixedSize(200, 30);
        col->addFixedWidget(a, UW::ANCHOR_CENTER);
        col->addFixedWidget(b, UW::ANCHOR_CENTER);
        // A child added to a window already on screen stays hidden until it is shown itself.
        col->show();
        // Two widgets of 30 px in a height of 300 leave 240 px free. Packed at the start, the
        // second sits at 30; spreading the free space would push it lower.
        QTRY_COMPARE(b->y(), 30);
        QCOMPARE(a->y(), 0);
    }

    void simpleTextWidget()
    {
        UW::CSimpleTextWidget label(false, 0, QStringLiteral("abc"));
        // The second argument caps the length: 3 keeps "abc" of "abcdef", while a cap far above
        // the length, as in the next call, leaves the text whole.
        label.setText(QStringLiteral("abcdef"), 3);
        QCOMPARE(label.text(), QStringLiteral("abc"));
        QVERIFY(label.sizeHint().width() >= label.fontMetrics().horizontalAdvance(QStringLiteral("abc")));
        label.setText(QStringLiteral("请输入功能扩展模块名称"), 100000);
        QCOMPARE(label.text(), QStringLiteral("请输入功能扩展模块名称"));
        label.setColorKey(QStringLiteral("clr_global_rise"));
        QCOMPARE(label.colorKey(), QStringLiteral("clr_global_rise"));
        QCOMPARE(UW::CTheme::color(QStringLiteral("clr_global_rise")), QColor(0xE5, 0x32, 0x2D));
        // An unknown key falls back to the default text colour instead of failing, so hasColor is
        // the way to tell a real entry from the fallback.
        QCOMPARE(UW::CTheme::color(QStringLiteral("no such key")), UW::CTheme::color(QStringLiteral("clr_text_default")));
        QVERIFY(!UW::CTheme::hasColor(QStringLiteral("no such key")));
        // The bytes are written as escapes, so the check that sToQs reads std::string as UTF-8
        // does not depend on how the compiler encodes this source.
        QCOMPARE(UW::sToQs(std::string("\xe5\x85\xa8\xe5\xb1\x80")), QStringLiteral("全局"));
    }

    void dockableBase()
    {
        KDS::IitsmDockableWidget panel(false, QStringLiteral("netconnect"));
        QCOMPARE(panel.dockName(), QStringLiteral("netconnect"));
        panel.switchSystem(3, QStringLiteral("client-a"));
        QCOMPARE(panel.system(), 3);
        QCOMPARE(panel.systemClientName(), QStringLiteral("client-a"));
        UW::CWidgetList* body = new UW::CWidgetList(Qt::Vertical);
        // With all four margins 0 the body has to fill the panel exactly, which the geometry check
        // relies on. The call also makes the panel the body's parent.
        panel.setInnerStretchWidget(body, 0, 0, 0, 0);
        panel.resize(640, 480);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(body->parentWidget(), &panel);
        QTRY_COMPARE(body->geometry(), panel.rect());
    }

    void userPickerIgnoresRepeatedUserAndTicksById()
    {
        KDS::CUserTableCombobox picker(8);
        picker.addItem(user(1, "alice", "Alice"));
        picker.addItem(user(2, "bob", "Bob"));
        // Id 1 is taken already, so this row is dropped although its name differs, and the first
        // name is kept. The null pointer after it is skipped too, which leaves two rows.
        picker.addItem(user(1, "alice-again"));
        picker.addItem(boost::shared_ptr<rkservice::CItsmUserInfo>());
        QCOMPARE(picker.itemCount(), 2);
        QCOMPARE(picker.itemIds(), (QVector<int>{1, 2}));

        QSignalSpy changed(&picker, &KDS::CUserTableCombobox::sigCheckChanged);
        picker.changeUserIdToName({2});
        QCOMPARE(picker.checkIdItems(), (QSet<int>{2}));
        QCOMPARE(picker.checkItems(), (QSet<QString>{QStringLiteral("bob")}));
        QCOMPARE(picker.displayText(), QStringLiteral("bob"));
        // 99 belongs to no row and is left out without disturbing the others. The text joins the
        // user names with commas, not the real names.
        picker.changeUserIdToName({1, 2, 99});
        QCOMPARE(picker.checkIdItems(), (QSet<int>{1, 2}));
        QCOMPARE(picker.displayText(), QStringLiteral("alice,bob"));
        picker.changeUserIdToName({1}); // exactly these
        QCOMPARE(picker.checkIdItems(), (QSet<int>{1}));
        // Each of the three calls changed the ticks and has to report it. The count is a lower
        // bound because one call may signal more than once.
        QVERIFY(changed.count() >= 3);

        // Ticks by name and replaces the set, so user 1 loses its tick; setItemChecked below adds
        // to the set instead.
        picker.setCheckItems({QStringLiteral("bob")});
        QCOMPARE(picker.checkIdItems(), (QSet<int>{2}));
        picker.setItemChecked(1, true);
        QCOMPARE(picker.checkIdItems(), (QSet<int>{1, 2}));
        picker.clearCheckItems();
        QVERIFY(picker.checkIdItems().isEmpty());
        QCOMPARE(picker.itemCount(), 2);

        picker.clear();
        QCOMPARE(picker.itemCount(), 0);
        // clear() must forget the ids as well as the rows, or this user would be refused as a
        // repeat.
        picker.addItem(user(1, "alice"));
        QCOMPARE(picker.itemCount(), 1);
    }

    void userPickerPopupTogglesOnClick()
    {
        QWidget top;
        top.resize(400, 100);
        KDS::CUserTableCombobox* picker = new KDS::CUserTableCombobox(6, &top);
        picker->setGeometry(10, 10, 340, 26);
        picker->setRound(false);
        picker->addItem(user(1, "alice", "Alice"));
        picker->addItem(user(2, "bob", "Bob"));
        // Set before the popup has been opened, so the choice has to be kept until the view is
        // shown. The column is hidden in the view alone: the model still gives its header and
        // text.
        picker->setColumnPLATFORMVisible(false);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        QTest::mouseClick(picker, Qt::LeftButton);
        QTRY_VERIFY(picker->isPopupVisible());
        QTableView* view = picker->popupView();
        QVERIFY(view->isColumnHidden(2));
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("用户名"));
        QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("姓名"));
        QCOMPARE(view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("平台"));
        // The platform is named, not given as the kind's code.
        QCOMPARE(view->model()->index(0, 2).data().toString(), QStringLiteral("交易终端"));

        // Created after the popup is open, so it counts just the clicks below, one signal for each
        // toggle.
        QSignalSpy changed(picker, &KDS::CUserTableCombobox::sigCheckChanged);
        const QModelIndex bob = view->model()->index(1, 0);
        // A table view gets its mouse events on the viewport, and visualRect() is in viewport
        // coordinates. Row 1 is the second user added, id 2.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(bob).center());
        QCOMPARE(picker->checkIdItems(), (QSet<int>{2}));
        QCOMPARE(changed.count(), 1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(bob).center());
        QVERIFY(picker->checkIdItems().isEmpty());
        QCOMPARE(changed.count(), 2);
        // The real-name cell does not toggle.
        const QModelIndex aliceReal = view->model()->index(0, 1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(aliceReal).center());
        QVERIFY(picker->checkIdItems().isEmpty());

        picker->hidePopup();
        QVERIFY(!picker->isPopupVisible());
    }
};

// Supplies a main() that creates the QApplication these widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestKitWidgets)
#include "tst_kit_widgets.moc"
