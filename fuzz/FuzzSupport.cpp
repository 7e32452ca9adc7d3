/*
 * Gives fuzz targets an application without a display, simulated typing, text from the fuzzer's
 * bytes and a scratch folder. The application has to be created before any widget is made or typed
 * into. Fatal Qt messages and failed checks both print their reason to stderr and abort the
 * process.
 */
#include "FuzzSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

namespace {
void quiet(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", qPrintable(msg));
        std::abort();
    }
}
} // namespace

void initApplication()
{
    // QApplication keeps referring to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance())
        return;
    // Qt reads this while the application is constructed, so it has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    new QApplication(argc, argv); // lives for the whole run
}

void type(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // Other characters have no key code here and travel as the event's text; one outside the
        // BMP arrives as two events, one per surrogate.
        if (c.unicode() < 0x80 && c.isPrint())
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QString consumeText(FuzzedDataProvider& fdp, size_t maxLength)
{
    const std::string bytes = fdp.ConsumeRandomLengthString(maxLength);
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

QString scratchDir()
{
    // Made on the first call; later calls return the same folder.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/itsm-fuzz-XXXXXX")
                                                                      : QDir::tempPath() + QStringLiteral("/itsm-fuzz-XXXXXX"));
    return dir.path();
}

void fail(const char* what, const QString& detail)
{
    QString shown = detail;
    // A NUL would end the C string printed below and cut the detail short.
    shown.replace(QChar(0), QStringLiteral("\\0"));
    std::fprintf(stderr, "check failed: %s\n  %s\n", what, shown.toUtf8().constData());
    std::abort();
}

} // namespace fuzzsupport
