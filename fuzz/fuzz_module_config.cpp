// The host's module configuration file: any content is either taken, enabling exactly the paths it
// lists, or refused with a text and the configuration left as it was.
#include "FuzzSupport.h"

#include "utils/LuaModuleCtrl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::list<std::string> keys(const std::string& path)
{
    std::list<std::string> out;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        out.push_back(path.substr(start, slash - start));
    out.push_back(path.substr(start));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzsupport::scratchDir() + QStringLiteral("/modules.json");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fuzzsupport::fail("write", path);
    }
    luawrapper::LuaModuleCtrl ctrl;
    const std::set<std::string> before = {"before/a"};
    ctrl.setEnabledModules(before);
    QString error;
    if (!ctrl.loadFile(path, &error)) {
        FUZZ_CHECK(!error.isEmpty(), path);
        FUZZ_CHECK(ctrl.enabledModules() == before, error);
        FUZZ_CHECK(ctrl.checkModule({"before", "a"}), error);
        return 0;
    }
    // Taken: the file is an object with an "enabled" array; its non-empty strings are the paths.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    FUZZ_CHECK(doc.isObject() && doc.object().value(QStringLiteral("enabled")).isArray(), path);
    std::set<std::string> expected;
    for (const QJsonValue& v : doc.object().value(QStringLiteral("enabled")).toArray())
        if (v.isString() && !v.toString().isEmpty())
            expected.insert(v.toString().toStdString());
    FUZZ_CHECK(ctrl.enabledModules() == expected, path);
    for (const std::string& p : expected) {
        const std::list<std::string> k = keys(p);
        bool plain = true;
        for (const std::string& key : k)
            plain = plain && !key.empty();
        if (plain)
            FUZZ_CHECK(ctrl.checkModule(k), QString::fromStdString(p));
    }
    if (!expected.count("before/a"))
        FUZZ_CHECK(!ctrl.checkModule({"before", "a"}), path);
    FUZZ_CHECK(!ctrl.checkModule({}), path);
    return 0;
}
