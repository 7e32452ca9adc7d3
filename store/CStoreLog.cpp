/*
 * Passes store messages to log4cxx while the log centre has logging on. simplified() folds line
 * breaks and runs of spaces, so a message stays on one line.
 */
#include "CStoreLog.h"

#include "utils/CLogCenter.h"
#include "utils/CSingletonT.h"

#include <log4cxx/logger.h>

namespace {

bool logging()
{
    return utils::CSingletonT<utils::CLogCenter>::instance()->logEnabled();
}

log4cxx::LoggerPtr logger()
{
    return log4cxx::Logger::getLogger("RKStdFile");
}

} // namespace

void CStoreLog::info(const QString& text)
{
    if (logging())
        LOG4CXX_INFO(logger(), text.simplified().toStdString());
}

void CStoreLog::warn(const QString& text)
{
    if (logging())
        LOG4CXX_WARN(logger(), text.simplified().toStdString());
}
