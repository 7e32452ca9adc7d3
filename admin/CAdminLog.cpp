/*
 * Sends the log lines of logger "RKStdFile" at info level and above to the end of one file, then
 * switches the log centre on, but only once a test opening of that file has succeeded.
 */
#include "CAdminLog.h"

#include "utils/CLogCenter.h"
#include "utils/CSingletonT.h"

#include <QFile>
#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

bool CAdminLog::enable(const QString& file, QString* error)
{
    // log4cxx reports an unopenable file on stderr only: find out first.
    QFile probe(file);
    // Append mode keeps an existing file's content and creates a missing file, as the appender
    // itself would.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = QStringLiteral("cannot write the log file %1: %2").arg(file, probe.errorString());
        return false;
    }
    probe.close();

    LOG4CXX_DECODE_CHAR(pattern, std::string("%d{yyyy-MM-dd HH:mm:ss,SSS} %-5p %c - %m (%F:%L)%n"));
    LOG4CXX_DECODE_CHAR(path, file.toLocal8Bit().toStdString());
    log4cxx::LayoutPtr layout(new log4cxx::PatternLayout(pattern));
    log4cxx::AppenderPtr appender(new log4cxx::FileAppender(layout, path, true));
    log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("RKStdFile");
    logger->addAppender(appender);
    logger->setLevel(log4cxx::Level::getInfo());
    // Otherwise the lines would also go up to the root logger's appenders.
    logger->setAdditivity(false);
    utils::CSingletonT<utils::CLogCenter>::instance()->setLogEnabled(true);
    return true;
}
