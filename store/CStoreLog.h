#pragma once

#include <QString>

// Lines of the client's log (logger "RKStdFile") about the store: failed and refused operations,
// lost and regained connections. Nothing is written while the host has logging off.
class CStoreLog
{
public:
    static void info(const QString& text);
    static void warn(const QString& text);
};
