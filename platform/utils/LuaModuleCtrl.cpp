#include "utils/LuaModuleCtrl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace luawrapper {

LuaModuleCtrl::LuaModuleCtrl() : m_setEnabled(defaultModules()) {}

std::set<std::string> LuaModuleCtrl::defaultModules()
{
    return {"mdl_auth/mdl_auth_strengthen_trade_safty_check"};
}

bool LuaModuleCtrl::checkModule(const std::list<std::string>& path) const
{
    // Asked for every table row: the joined path reuses one buffer per thread.
    thread_local std::string joined;
    joined.clear();
    for (const std::string& key : path) {
        if (!joined.empty())
            joined += '/';
        joined += key;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return !joined.empty() && m_setEnabled.count(joined) > 0;
}

void LuaModuleCtrl::setEnabledModules(const std::set<std::string>& paths)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setEnabled = paths;
}

std::set<std::string> LuaModuleCtrl::enabledModules() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setEnabled;
}

bool LuaModuleCtrl::loadFile(const QString& path, QString* errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = QStringLiteral("cannot read module configuration %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().value("enabled").isArray()) {
        if (errorText)
            *errorText = QStringLiteral("module configuration %1 is not of the form {\"enabled\": [\"a/b\", ...]}").arg(path);
        return false;
    }
    std::set<std::string> paths;
    for (const QJsonValue& v : doc.object().value("enabled").toArray()) {
        if (v.isString() && !v.toString().isEmpty())
            paths.insert(v.toString().toStdString());
    }
    setEnabledModules(paths);
    return true;
}

} // namespace luawrapper
