#include "CAdminClient.h"
#include "CAdminLog.h"
#include "CAdminOptions.h"

#include "itsm_version.h"
#include "records/IData.h"

#include <QApplication>
#include <QFont>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// Qt aborts when it finds no display; the help, a usage error and a screenshot need none.
bool displayMissing()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}
} // namespace

int main(int argc, char* argv[])
{
#ifdef __GLIBC__
    // A reload of a large list frees the list before it and allocates the next one. With glibc's
    // defaults the freed heap went back to the system, and each new list faulted its pages in
    // again: the store's copy of 100 000 modules for the panel took 45-53 ms on 2 cores instead
    // of about 15 (a test program); a push at 100 000 modules 10-20 ms sooner at the median. The
    // heap is kept (up to 256 MB free), and blocks below 32 MB come from it.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
    const bool noDisplay = displayMissing();
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("itsm-admin"));
    QApplication::setOrganizationName(QStringLiteral("itsm-admin")); // settings beside the database folder's name
    CAdminClient::installQtTranslations();
    // The kit's sizes are laid out for a 13 px text.
    QFont font = QApplication::font();
    font.setPixelSize(13);
    QApplication::setFont(font);
    // Before any panel exists: completions carry the records across threads in this type.
    qRegisterMetaType<std::vector<rkservice::IDataPtr>>("std::vector<rkservice::IDataPtr>");

    CAdminOptions options;
    switch (options.parse(QApplication::arguments())) {
    case CAdminOptions::Help:
        std::printf("%s", options.helpText().toUtf8().constData());
        return 0;
    case CAdminOptions::Version:
        std::printf("itsm-admin %s\n", ITSM_VERSION);
        return 0;
    case CAdminOptions::Error:
        std::fprintf(stderr, "itsm-admin: %s\n(see itsm-admin --help)\n", options.errorText().toUtf8().constData());
        return 2;
    case CAdminOptions::Ok:
        break;
    }
    if (noDisplay && options.screenshotFile().isEmpty()) {
        std::fprintf(stderr, "itsm-admin: no display to show the window on (DISPLAY is not set); "
                             "run it on a desktop, or save a picture with --screenshot FILE\n");
        return 1;
    }
    QString logError;
    if (!options.logFile().isEmpty() && !CAdminLog::enable(options.logFile(), &logError)) {
        std::fprintf(stderr, "itsm-admin: %s\n", logError.toUtf8().constData());
        return 2;
    }
    CAdminClient client(options);
    return client.run();
}
