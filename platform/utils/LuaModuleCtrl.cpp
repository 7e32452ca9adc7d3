/*
 * Answers whether a module path is enabled, from a set of joined paths guarded by a mutex. Each
 * thread remembers its last answer with the generation of the set it came from, so repeating a
 * question takes no lock. Replacing the set, directly or from a JSON file, draws a new generation
 * and so outdates those answers.
 */
#include "utils/LuaModuleCtrl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

namespace luawrapper {

namespace {
// Shared by all objects, because the remembered answer is per thread and not per object: equal
// numbers in two objects would let one answer for the other.
std::atomic<std::uint64_t> s_nextGeneration{1};

std::uint64_t nextGeneration()
{
    return s_nextGeneration.fetch_add(1, std::memory_order_relaxed);
}

// The last answer of a thread. Trivial, so that reaching it costs no guard, no constructor and
// no destructor at thread exit.
struct LastAnswer
{
    std::uint64_t generation; // 0: none (never handed out)
    bool enabled;
    size_t length;
    char joined[128]; // the path asked, keys joined by '/'; longer paths are not kept
};

// Whether `path` joins to the `length` bytes at `joined`, without joining it.
bool joinsTo(const std::list<std::string>& path, const char* joined, size_t length)
{
    size_t pos = 0;
    for (const std::string& key : path) {
        // Same rule as the joining in checkModule: no slash while nothing precedes, so an empty
        // first key followed by "a" gives "a" in both.
        if (pos != 0) {
            if (pos >= length || joined[pos] != '/')
                return false;
            ++pos;
        }
        // `pos` never exceeds `length` here, so the subtraction cannot wrap.
        if (key.size() > length - pos || std::memcmp(joined + pos, key.data(), key.size()) != 0)
            return false;
        pos += key.size();
    }
    return pos == length;
}
} // namespace

LuaModuleCtrl::LuaModuleCtrl() : m_setEnabled(defaultModules()), m_nGeneration(nextGeneration()) {}

std::set<std::string> LuaModuleCtrl::defaultModules()
{
    return {"mdl_auth/mdl_auth_strengthen_trade_safty_check"};
}

bool LuaModuleCtrl::checkModule(const std::list<std::string>& path) const
{
    static thread_local LastAnswer last;
    LastAnswer& memo = last;
    if (memo.generation != 0 && memo.generation == m_nGeneration.load(std::memory_order_acquire) &&
        joinsTo(path, memo.joined, memo.length))
        return memo.enabled;
    std::string joined;
    for (const std::string& key : path) {
        if (!joined.empty())
            joined += '/';
        joined += key;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty path is never enabled.
    const bool enabled = !joined.empty() && m_setEnabled.count(joined) > 0;
    // Exactly 128 bytes still fit, as the length is stored and no terminator is needed.
    if (joined.size() <= sizeof memo.joined) {
        std::memcpy(memo.joined, joined.data(), joined.size());
        memo.length = joined.size();
        memo.enabled = enabled;
        // Read under the mutex that setEnabledModules holds, so number and answer belong to the
        // same set.
        memo.generation = m_nGeneration.load(std::memory_order_relaxed);
    }
    return enabled;
}

void LuaModuleCtrl::setEnabledModules(const std::set<std::string>& paths)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setEnabled = paths;
    m_nGeneration.store(nextGeneration(), std::memory_order_release);
}

std::set<std::string> LuaModuleCtrl::enabledModules() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setEnabled;
}

// A failure leaves the enabled set as it was.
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
        // Other entries are skipped without an error. An empty array is valid and disables
        // everything, the defaults included.
        if (v.isString() && !v.toString().isEmpty())
            paths.insert(v.toString().toStdString());
    }
    setEnabledModules(paths);
    return true;
}

} // namespace luawrapper
