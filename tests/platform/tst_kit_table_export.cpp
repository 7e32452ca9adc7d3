// Copy and CSV export of kit tables: what is shown (visible columns, delegate texts, no row
// buttons), RFC 4180 quoting with a byte-order mark, cells that would run as formulas, the
// context menu and save dialog, large exports with progress and cancel, and a table that
// changes while it is exported.
#include "KitTablePanel.h"

#include "CModalDriver.h"

#include "kit/CMessageTip.h"
#include "kit/CTableActions.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QTableView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The panel-like table, with rows of chosen texts.
struct Table : Panel
{
    void add(const QString& name, const QString& address, const QString& check, const QString& remark)
    {
        const int row = table->appendRow();
        const QString key = QString::number(row);
        table->setItemText(row, 0, name);
        table->setItemText(row, 1, address);
        table->setItemText(row, 4, remark);
        buttons->setItemButtons(key, {UW::ButtonData(8, QStringLiteral("删除"), 1)});
        buttons->setItemVisible(key, true);
        if (!check.isNull())
            texts->setItemText(key, check, false);
    }

    void fill(int rows)
    {
        for (int i = 0; i < rows; ++i) {
            const int row = table->appendRow();
            table->setItemText(row, 0, QStringLiteral("连接%1").arg(i));
            table->setItemText(row, 1, QStringLiteral("10.0.%1.%2:443").arg(i / 256).arg(i % 256));
            table->setItemText(row, 4, QStringLiteral("备注"));
        }
        table->flush();
    }

    UW::CTableActions* actions() const { return UW::CTableActions::of(table->view()); }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray utf8(const char* s)
{
    return QByteArray(s);
}

// The records of a CSV file as a spreadsheet reads them (RFC 4180, behind the byte-order mark).
QList<QStringList> parseCsv(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            record << field;
            records << record;
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

} // namespace

class TestKitTableExport : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        QTest::qWait(0);
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a test leaked a top-level widget");
    }

    // The file holds the visible columns (no row buttons, no removed column, the delegate's
    // texts), quoted as RFC 4180 asks, CRLF-terminated, behind a UTF-8 byte-order mark.
    void exportWritesWhatIsShownQuoted()
    {
        Table t;
        t.add(QStringLiteral("行情, 主站"), QStringLiteral("10.0.0.1:443"), QStringLiteral("校验通过"),
              QStringLiteral("say \"hi\""));
        t.add(QStringLiteral("两行"), QStringLiteral("10.0.0.2:80"), QString(), QStringLiteral("a\nb"));
        t.add(QStringLiteral("plain"), QStringLiteral("::1:21"), QStringLiteral("校验未通过"), QString());
        t.table->removeColumn(1);
        t.show();

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QSignalSpy done(t.actions(), &UW::CTableActions::sigExportFinished);
        QVERIFY(t.actions()->exportTo(path));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][0].toBool(), true);

        const QByteArray expected = utf8("\xEF\xBB\xBF"
                                         "网络连接名称,安全校验结果,备注\r\n"
                                         "\"行情, 主站\",校验通过,\"say \"\"hi\"\"\"\r\n"
                                         "两行,,\"a\nb\"\r\n"
                                         "plain,校验未通过,\r\n");
        QCOMPARE(readAll(path), expected);
    }

    // A cell a spreadsheet would run as a formula (free texts: user names, remarks) is written
    // with a leading apostrophe, so it opens as the text it is; a negative amount stays a number.
    void hostileCellsAreWrittenAsText_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("formula") << QStringLiteral("=1+1") << QStringLiteral("'=1+1");
        QTest::newRow("formula with quotes and a comma")
            << QStringLiteral("=HYPERLINK(\"http://x\",\"点击\")") << QStringLiteral("'=HYPERLINK(\"http://x\",\"点击\")");
        QTest::newRow("plus") << QStringLiteral("+12") << QStringLiteral("'+12");
        QTest::newRow("at") << QStringLiteral("@SUM(A1:A9)") << QStringLiteral("'@SUM(A1:A9)");
        QTest::newRow("tab") << QStringLiteral("\t=1") << QStringLiteral("'\t=1");
        QTest::newRow("carriage return") << QStringLiteral("\r=1") << QStringLiteral("'\r=1");
        QTest::newRow("minus, a sum") << QStringLiteral("-2+3") << QStringLiteral("'-2+3");
        QTest::newRow("minus, a command") << QStringLiteral("-cmd|' /C calc'!A0") << QStringLiteral("'-cmd|' /C calc'!A0");
        QTest::newRow("minus, a name") << QStringLiteral("-lisi") << QStringLiteral("'-lisi");
        QTest::newRow("minus, digits in odd groups") << QStringLiteral("-12,34") << QStringLiteral("'-12,34");
        QTest::newRow("negative amount") << QStringLiteral("-12") << QStringLiteral("-12");
        QTest::newRow("negative amount, thousands") << QStringLiteral("-1,234.50") << QStringLiteral("-1,234.50");
        QTest::newRow("negative percent") << QStringLiteral("-0.5%") << QStringLiteral("-0.5%");
        QTest::newRow("negative, exponent") << QStringLiteral("-1e-3") << QStringLiteral("-1e-3");
        QTest::newRow("dash of an empty cell") << QStringLiteral("-") << QStringLiteral("-");
        QTest::newRow("plain name") << QStringLiteral("lisi") << QStringLiteral("lisi");
        QTest::newRow("equals inside") << QStringLiteral("a=b") << QStringLiteral("a=b");
    }

    void hostileCellsAreWrittenAsText()
    {
        QFETCH(QString, cell);
        QFETCH(QString, readBack);
        Table t;
        t.add(cell, QStringLiteral("10.0.0.1:1"), QString(), cell);
        t.show();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QVERIFY(t.actions()->exportTo(path));
        const QList<QStringList> records = parseCsv(readAll(path));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0], (QStringList{QStringLiteral("网络连接名称"), QStringLiteral("连接地址"), QStringLiteral("安全校验结果"),
                                          QStringLiteral("备注")}));
        QCOMPARE(records[1], (QStringList{readBack, QStringLiteral("10.0.0.1:1"), QString(), readBack}));
    }

    // Right click, "导出为 CSV…", the save dialog: the file is written where it was chosen.
    // A file that cannot be written is reported in a box and nothing is left behind.
    void contextMenuExportsThroughSaveDialog()
    {
        Table t;
        t.add(QStringLiteral("a"), QStringLiteral("10.0.0.1:1"), QString(), QStringLiteral("r"));
        t.show();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("menu.csv"));

        CModalDriver driver;
        driver.answerFileDialog(path);
        QSignalSpy done(t.actions(), &UW::CTableActions::sigExportFinished);
        QWidget* viewport = t.table->view()->viewport();
        const QPoint pos = t.table->view()->visualRect(t.table->model()->index(0, 0)).center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &menuEvent);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* entry = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("导出为 CSV…"))
                entry = a;
        QVERIFY(entry);
        entry->trigger();
        menu->close();
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toString(), path);
        QCOMPARE(readAll(path), utf8("\xEF\xBB\xBF"
                                     "网络连接名称,连接地址,安全校验结果,备注\r\na,10.0.0.1:1,,r\r\n"));
        QCOMPARE(driver.pendingActions(), 0);

        // Into a folder that does not exist: a box, no file.
        driver.answerBox(QMessageBox::Ok);
        const QString bad = dir.filePath(QStringLiteral("missing/x.csv"));
        QVERIFY(!t.actions()->exportTo(bad));
        QCOMPARE(driver.boxes().size(), 1);
        QVERIFY(driver.boxes()[0].text.startsWith(QStringLiteral("导出失败")));
        QVERIFY(!QFile::exists(bad));
    }

    // The context menu offers "复制" beside the export; the save dialog proposes a name that
    // names the table; a finished export says where the file went and how many rows it holds.
    void menuCopiesAndExportNamesTheTableAndTellsWhere()
    {
        Table t;
        t.add(QStringLiteral("a"), QStringLiteral("10.0.0.1:1"), QString(), QStringLiteral("r1"));
        t.add(QStringLiteral("b"), QStringLiteral("10.0.0.2:2"), QString(), QStringLiteral("r2"));
        t.show();
        t.actions()->setTableName(QStringLiteral("网络连接白名单"));
        QTableView* view = t.table->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(t.table->model()->index(1, 0)).center());
        QApplication::clipboard()->clear();

        auto menuAction = [&](const QString& text) -> QAction* {
            const QPoint pos = view->visualRect(t.table->model()->index(1, 0)).center();
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(view->viewport(), &menuEvent);
            QMenu* menu = nullptr;
            [&] { QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))); }();
            QAction* found = nullptr;
            for (QAction* a : menu ? menu->actions() : QList<QAction*>())
                if (a->text() == text)
                    found = a;
            if (found)
                found->trigger();
            if (menu)
                menu->close();
            return found;
        };
        QVERIFY(menuAction(QStringLiteral("复制")));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("b\t10.0.0.2:2\t\tr2\n"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("chosen.csv"));
        QString proposed;
        CModalDriver driver;
        driver.onModal([&](QWidget* w) {
            QFileDialog* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd);
            proposed = QFileInfo(fd->selectedFiles().value(0)).fileName();
            fd->selectFile(path);
            QMetaObject::invokeMethod(fd, "accept");
        });
        QSignalSpy done(t.actions(), &UW::CTableActions::sigExportFinished);
        QVERIFY(menuAction(UW::CTableActions::exportMenuText()));
        QTRY_COMPARE(done.count(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^网络连接白名单-\\d{8}-\\d{6}\\.csv$")).match(proposed).hasMatch(),
                 qPrintable(proposed));
        const QString tip = UW::CMessageTip::currentTip();
        QCOMPARE(tip, UW::CTableActions::exportDoneText(path, 2));
        QVERIFY2(tip.contains(QDir::toNativeSeparators(path)) && tip.contains(QStringLiteral("2 行")), qPrintable(tip));

        // What no file name may hold becomes "_".
        t.actions()->setTableName(QStringLiteral("交易统计-a/b:c"));
        QCOMPARE(t.actions()->defaultFileName(QDateTime(QDate(2026, 3, 2), QTime(9, 5, 7))),
                 QStringLiteral("交易统计-a_b_c-20260302-090507.csv"));
    }

    // A large table exports in slices with a progress bar; every row arrives. Cancelling
    // leaves the earlier file untouched; a reload during the export ends it unwritten.
    void largeExportShowsProgressAndCancels()
    {
        Table t;
        const int rows = UW::CTableActions::kProgressRows + 5000;
        t.fill(rows);
        t.show();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.csv"));

        QSignalSpy done(t.actions(), &UW::CTableActions::sigExportFinished);
        QVERIFY(t.actions()->exportTo(path));
        QVERIFY(t.actions()->isExporting());
        QVERIFY(t.table->view()->findChild<QProgressDialog*>(QStringLiteral("exportProgress")));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
        QCOMPARE(done[0][0].toBool(), true);
        const QList<QByteArray> lines = readAll(path).split('\n');
        QCOMPARE(lines.size(), rows + 2); // header, rows, and the empty rest after the last CRLF
        QCOMPARE(lines[rows], QByteArray("连接24999,10.0.97.167:443,,备注\r"));
        QCOMPARE(UW::CMessageTip::currentTip(), UW::CTableActions::exportDoneText(path, rows));

        // Cancel from the progress bar: the file stays as the first export wrote it.
        const QByteArray before = readAll(path);
        done.clear();
        QVERIFY(t.actions()->exportTo(path));
        QProgressDialog* progress = t.table->view()->findChild<QProgressDialog*>(QStringLiteral("exportProgress"));
        QVERIFY(progress);
        QVERIFY(CModalDriver::clickButton(progress, QStringLiteral("取消")));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
        QCOMPARE(done[0][0].toBool(), false);
        QCOMPARE(done[0][2].toString(), QString());
        QCOMPARE(readAll(path), before);
        QVERIFY(!t.actions()->isExporting());

        // The table reloads while exporting: told in a box, nothing written.
        CModalDriver driver;
        driver.answerBox(QMessageBox::Ok);
        done.clear();
        const QString other = dir.filePath(QStringLiteral("reloaded.csv"));
        QVERIFY(t.actions()->exportTo(other));
        t.table->clear();
        t.fill(10);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
        QCOMPARE(done[0][0].toBool(), false);
        QVERIFY(!done[0][2].toString().isEmpty());
        QCOMPARE(driver.boxes().size(), 1);
        QVERIFY(!QFile::exists(other));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary file left
    }

    // Ctrl+C copies the selected rows, tab-separated, in the order shown; tabs and line
    // breaks inside a cell become spaces.
    void ctrlCCopiesSelectedRows()
    {
        Table t;
        t.add(QStringLiteral("a"), QStringLiteral("10.0.0.1:1"), QStringLiteral("校验通过"), QStringLiteral("x\ty"));
        t.add(QStringLiteral("b"), QStringLiteral("10.0.0.2:2"), QString(), QStringLiteral("l1\nl2"));
        t.add(QStringLiteral("c"), QStringLiteral("10.0.0.3:3"), QString(), QString());
        t.show();
        QTableView* view = t.table->view();
        QApplication::clipboard()->clear();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(t.table->model()->index(2, 0)).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          view->visualRect(t.table->model()->index(0, 4)).center());
        view->setFocus();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("a\t10.0.0.1:1\t校验通过\tx y\nc\t10.0.0.3:3\t\t\n"));

        // One row clicked: only that row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(t.table->model()->index(1, 1)).center());
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("b\t10.0.0.2:2\t\tl1 l2\n"));
    }
};

QTEST_MAIN(TestKitTableExport)
#include "tst_kit_table_export.moc"
