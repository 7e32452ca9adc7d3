// The MD5 file chooser of the module entry dialog: a chosen file's MD5 fills the field, large
// files are hashed on a worker thread, and a failure or a closed dialog is handled.
#include "CModalDriver.h"

#include "kit/CLineEdit.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "module/CMd5FileChooser.h"
#include "module/COperatorStrengthenTradeDialog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

using KDS::CMd5FileChooser;
using KDS::COperatorStrengthenTradeDialog;

namespace {

UW::CLineEdit* md5Edit(QWidget* d)
{
    for (UW::CLineEdit* e : d->findChildren<UW::CLineEdit*>())
        if (e->id() == 3)
            return e;
    return nullptr;
}

UW::CSimpleTextWidget* messageLine(QWidget* d)
{
    for (UW::CSimpleTextWidget* t : d->findChildren<UW::CSimpleTextWidget*>())
        if (t->colorKey() == QLatin1String("clr_global_rise"))
            return t;
    return nullptr;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return QString();
    return path;
}

} // namespace

class TestModuleMd5 : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        QTest::qWait(0);
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a test leaked a top-level widget");
    }

    // The button beside the field opens a file dialog; the file's MD5 lands in the field and
    // the entry dialog stays open (the click is not the dialog's close).
    void chosenFileFillsTheField()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("mdl.dll"), QByteArray("abc"));
        COperatorStrengthenTradeDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        UW::CLineEdit* edit = md5Edit(&d);
        QVERIFY(edit);
        CMd5FileChooser* chooser = edit->findChild<CMd5FileChooser*>();
        QVERIFY(chooser);
        UW::CSmallNormalButton* button = chooser->findChild<UW::CSmallNormalButton*>();
        QCOMPARE(button->text(), QStringLiteral("选择文件…"));
        // Inside the field's right end, clear of 32 typed digits.
        QVERIFY(QRect(QPoint(0, 0), edit->size()).contains(chooser->geometry()));
        QVERIFY(edit->fontMetrics().horizontalAdvance(QString(32, QLatin1Char('d'))) < chooser->x());

        CModalDriver driver;
        driver.answerFileDialog(path);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(edit->text(), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), 0);
        QCOMPARE(driver.pendingActions(), 0);
    }

    // A large file is read on a worker thread (the button says so meanwhile); an unreadable
    // file is told in the dialog's message line.
    void largeFileHashesOnWorkerAndFailureIsShown()
    {
        QTemporaryDir dir;
        QByteArray content(int(CMd5FileChooser::kThreadBytes) + 12345, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 131 % 251);
        const QString path = writeFile(dir, QStringLiteral("big.dll"), content);
        const QString expected = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());

        COperatorStrengthenTradeDialog d;
        d.show();
        UW::CLineEdit* edit = md5Edit(&d);
        CMd5FileChooser* chooser = edit->findChild<CMd5FileChooser*>();
        QSignalSpy hashed(chooser, &CMd5FileChooser::sigHashed);
        chooser->hashFile(path);
        QVERIFY(chooser->isHashing());
        QCOMPARE(chooser->findChild<UW::CSmallNormalButton*>()->text(), QStringLiteral("计算中…"));
        QTRY_COMPARE(hashed.count(), 1);
        QCOMPARE(edit->text(), expected);
        QVERIFY(!chooser->isHashing());
        QCOMPARE(chooser->findChild<UW::CSmallNormalButton*>()->text(), QStringLiteral("选择文件…"));

        chooser->hashFile(dir.filePath(QStringLiteral("missing.dll")));
        QVERIFY(messageLine(&d)->text().startsWith(QStringLiteral("无法读取文件")));
        QCOMPARE(edit->text(), expected);
    }

    // Closing the dialog while a large file is hashed drops the result (the next entry must not
    // get it); destroying the dialog meanwhile stops and joins the worker.
    void closedDialogDropsTheHash()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("big.dll"), QByteArray(int(CMd5FileChooser::kThreadBytes) * 4, 'x'));
        {
            COperatorStrengthenTradeDialog d;
            d.show();
            UW::CLineEdit* edit = md5Edit(&d);
            CMd5FileChooser* chooser = edit->findChild<CMd5FileChooser*>();
            chooser->hashFile(path);
            d.hide();
            QVERIFY(!chooser->isHashing());
            QTest::qWait(50);
            QCOMPARE(edit->text(), QString());
        }
        {
            auto* d = new COperatorStrengthenTradeDialog;
            d->show();
            md5Edit(d)->findChild<CMd5FileChooser*>()->hashFile(path);
            delete d;
            QTest::qWait(20); // a result posted before the join is dropped with its receiver
        }
    }
};

QTEST_MAIN(TestModuleMd5)
#include "tst_module_md5.moc"
