/*
 * Converts whitelists between entries in memory and CSV or JSON bytes, with the file name's ending
 * choosing the format. write goes through encode, and read through parse, to the matching pair of
 * functions. Parsing checks only the shape of the file and notes in hasNetwork and hasModules
 * which lists it held; whether users exist or addresses are valid is not decided here. Each parse
 * starts by clearing the object, and after a false result it may hold the entries read before the
 * fault, so use them only after true.
 */
#include "CWhitelistFile.h"

#include "kit/CCsvWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

namespace {

// toJson writes this as "format" and parseJson refuses any other value, so changing it makes
// earlier exports unreadable.
const char* const kFormat = "itsm-whitelists";

// The nine columns are a contract: toCsv writes its cells in this order, and parseCsv demands
// exactly this first row and then reads cells 0 to 8 by position.
QStringList csvHeader()
{
    return {QStringLiteral("类型"), QStringLiteral("名称"), QStringLiteral("地址"), QStringLiteral("端口"),
            QStringLiteral("MD5"), QStringLiteral("范围"), QStringLiteral("用户"), QStringLiteral("用户ID"),
            QStringLiteral("备注")};
}

// RFC 4180 records; false for a quote left open.
bool splitCsv(const QString& text, std::vector<QStringList>& rows)
{
    QStringList row;
    QString field;
    // `quoted` is true between quotes, where commas and line ends are plain text. `inField`
    // records that the current record has begun, even if its text is still empty.
    bool quoted = false, inField = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one quote and its second half is
                // skipped: "a""b" in quotes reads as a"b. A single one closes the quoted part.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inField = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
            inField = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF counts as one line end; CR or LF alone also ends a record.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            // A blank line gives no record, but a line holding only an empty pair of quotes gives
            // one empty field, since the quote set inField. The line "a," gives two fields, the
            // second empty.
            if (inField || !field.isEmpty() || !row.isEmpty()) {
                row << field;
                rows.push_back(row);
            }
            row.clear();
            field.clear();
            inField = false;
        } else {
            field += c;
            inField = true;
        }
    }
    if (quoted)
        return false;
    // The last record may lack a line end, so whatever is still pending is added here.
    if (inField || !field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows.push_back(row);
    }
    return true;
}

// The writer puts an apostrophe before a cell a spreadsheet would compute; take it off again.
QString cellValue(const QString& cell)
{
    // The apostrophe goes only if the writer would put it back on the remaining text. A cell that
    // begins with an apostrophe of its own therefore keeps it.
    if (cell.startsWith(QLatin1Char('\'')) && UW::CCsvWriter::cellText(cell.mid(1)) == cell)
        return cell.mid(1);
    return cell;
}

// Trims the parts and drops empty ones, so "a; b;;" gives "a" and "b".
QStringList splitList(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Lets ids and ports be JSON numbers or strings. Going through qint64 writes 1234567 in full,
// where QString::number on a double would give "1.23457e+06". Values that are neither number nor
// string become empty.
QString jsonText(const QJsonValue& v)
{
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return v.toString();
}

} // namespace

// parseCsv compares cells with these texts, so a changed wording would no longer read older
// exports.
QString CWhitelistFile::kindName(EKind kind)
{
    return kind == Network ? QStringLiteral("网络连接") : QStringLiteral("功能扩展模块");
}

// The import compares a file's scope with these same two words; keep them in step.
QString CWhitelistFile::scopeText(const std::vector<User>& users)
{
    return users.empty() ? QStringLiteral("全局") : QStringLiteral("自定义");
}

bool CWhitelistFile::isJsonName(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
}

QByteArray CWhitelistFile::toCsv() const
{
    QByteArray out = UW::CCsvWriter::byteOrderMark();
    UW::CCsvWriter::appendRecord(out, csvHeader());
    for (const Entry& e : entries) {
        // Names and ids are filled in step, so position i in both cells means the same user.
        QStringList names, ids;
        for (const User& u : e.users) {
            names << u.name;
            ids << u.id;
        }
        // Cells of the other kind are left empty, which keeps every row at nine columns.
        const bool net = e.kind == Network;
        UW::CCsvWriter::appendRecord(out, {kindName(e.kind), e.name, net ? e.address : QString(), net ? e.port : QString(),
                                           net ? QString() : e.md5, scopeText(e.users), names.join(QLatin1Char(';')),
                                           ids.join(QLatin1Char(';')), e.remark});
    }
    return out;
}

QByteArray CWhitelistFile::toJson() const
{
    QJsonArray network, modules;
    for (const Entry& e : entries) {
        QJsonArray users;
        for (const User& u : e.users)
            users.append(QJsonObject{{QStringLiteral("id"), u.id}, {QStringLiteral("name"), u.name}});
        QJsonObject o{{QStringLiteral("name"), e.name}, {QStringLiteral("scope"), scopeText(e.users)},
                      {QStringLiteral("users"), users}, {QStringLiteral("remark"), e.remark}};
        if (e.kind == Network) {
            o.insert(QStringLiteral("address"), e.address);
            bool ok = false;
            const int port = e.port.toInt(&ok);
            // A port that reads as an integer is written as a number, so "443" becomes 443; other
            // text stays a string. jsonText accepts both on the way back.
            o.insert(QStringLiteral("port"), ok ? QJsonValue(port) : QJsonValue(e.port));
            network.append(o);
        } else {
            o.insert(QStringLiteral("md5"), e.md5);
            modules.append(o);
        }
    }
    QJsonObject root{{QStringLiteral("format"), QLatin1String(kFormat)}, {QStringLiteral("version"), 1}};
    // The key is written for an empty list too, and left out when the flag is false. The reader
    // takes a present key as "this list is in the file", which matters when replacing.
    if (hasNetwork)
        root.insert(QStringLiteral("network"), network);
    if (hasModules)
        root.insert(QStringLiteral("modules"), modules);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray CWhitelistFile::encode(const QString& fileName) const
{
    return isJsonName(fileName) ? toJson() : toCsv();
}

bool CWhitelistFile::parse(const QByteArray& data, const QString& fileName, QString* errorText)
{
    return isJsonName(fileName) ? parseJson(data, errorText) : parseCsv(data, errorText);
}

bool CWhitelistFile::parseCsv(const QByteArray& data, QString* errorText)
{
    // The flags start false and are set by the rows, so a CSV with only its header holds neither
    // list.
    entries.clear();
    hasNetwork = hasModules = false;
    QByteArray bytes = data;
    if (bytes.startsWith(UW::CCsvWriter::byteOrderMark()))
        bytes.remove(0, 3);
    std::vector<QStringList> rows;
    if (!splitCsv(QString::fromUtf8(bytes), rows)) {
        *errorText = QStringLiteral("CSV 文件中有未结束的引号");
        return false;
    }
    if (rows.empty() || rows[0] != csvHeader()) {
        *errorText = QStringLiteral("CSV 文件的第 1 行不是白名单导出的表头 (%1)").arg(csvHeader().join(QLatin1Char(',')));
        return false;
    }
    for (size_t r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        // Counts the records that splitCsv returned, with the header as 1, so blank lines are not
        // included.
        const int line = int(r) + 1;
        if (row.size() != csvHeader().size()) {
            *errorText = QStringLiteral("CSV 文件第 %1 行有 %2 列, 应为 %3 列").arg(line).arg(row.size()).arg(csvHeader().size());
            return false;
        }
        Entry e;
        e.line = line;
        const QString kind = cellValue(row[0]).trimmed();
        if (kind == kindName(Network)) {
            e.kind = Network;
            hasNetwork = true;
        } else if (kind == kindName(Module)) {
            e.kind = Module;
            hasModules = true;
        } else {
            *errorText = QStringLiteral("CSV 文件第 %1 行的类型 \"%2\" 不是 \"%3\" 或 \"%4\"")
                             .arg(line).arg(kind, kindName(Network), kindName(Module));
            return false;
        }
        e.name = cellValue(row[1]);
        e.address = cellValue(row[2]).trimmed();
        e.port = cellValue(row[3]).trimmed();
        e.md5 = cellValue(row[4]).trimmed();
        e.scope = cellValue(row[5]).trimmed();
        const QStringList names = splitList(cellValue(row[6]));
        const QStringList ids = splitList(cellValue(row[7]));
        // One of the two cells may be empty, but if both are filled they must pair up: three names
        // with two ids can't be matched.
        if (!names.isEmpty() && !ids.isEmpty() && names.size() != ids.size()) {
            *errorText = QStringLiteral("CSV 文件第 %1 行有 %2 个用户名, 却有 %3 个用户ID").arg(line).arg(names.size()).arg(ids.size());
            return false;
        }
        // value(i) gives an empty text past the end. With names "a;b" and no ids this adds two
        // users that have a name only.
        for (int i = 0; i < qMax(names.size(), ids.size()); ++i)
            e.users.push_back({ids.value(i), names.value(i)});
        e.remark = cellValue(row[8]);
        entries.push_back(e);
    }
    return true;
}

bool CWhitelistFile::parseJson(const QByteArray& data, QString* errorText)
{
    entries.clear();
    hasNetwork = hasModules = false;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    // Invalid JSON and valid JSON whose top is an array are told apart, because only the first has
    // a parse position to report.
    if (doc.isNull() || !doc.isObject()) {
        *errorText = doc.isNull() ? QStringLiteral("JSON 文件无法解析 (位置 %1): %2").arg(pe.offset).arg(pe.errorString())
                                  : QStringLiteral("JSON 文件的顶层不是对象");
        return false;
    }
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kFormat)) {
        *errorText = QStringLiteral("JSON 文件不是白名单导出 (format 应为 \"%1\")").arg(QLatin1String(kFormat));
        return false;
    }
    // Ties each key to its kind and flag, so one loop reads both lists.
    const struct
    {
        const char* key;
        EKind kind;
        bool* present;
    } lists[] = {{"network", Network, &hasNetwork}, {"modules", Module, &hasModules}};
    for (const auto& list : lists) {
        const QString key = QLatin1String(list.key);
        // A missing key leaves its flag false, while an empty array sets it: in a replace import
        // "network": [] asks for every network entry to go.
        if (!root.contains(key))
            continue;
        if (!root.value(key).isArray()) {
            *errorText = QStringLiteral("JSON 文件的 %1 不是数组").arg(key);
            return false;
        }
        *list.present = true;
        const QJsonArray arr = root.value(key).toArray();
        for (int i = 0; i < arr.size(); ++i) {
            const QString where = QStringLiteral("%1[%2]").arg(key).arg(i);
            if (!arr[i].isObject()) {
                *errorText = QStringLiteral("JSON 文件的 %1 不是对象").arg(where);
                return false;
            }
            const QJsonObject o = arr[i].toObject();
            Entry e;
            e.kind = list.kind;
            e.line = i + 1;
            e.name = o.value(QStringLiteral("name")).toString();
            e.address = o.value(QStringLiteral("address")).toString().trimmed();
            e.port = jsonText(o.value(QStringLiteral("port"))).trimmed();
            e.md5 = o.value(QStringLiteral("md5")).toString().trimmed();
            e.scope = o.value(QStringLiteral("scope")).toString().trimmed();
            e.remark = o.value(QStringLiteral("remark")).toString();
            const QJsonValue users = o.value(QStringLiteral("users"));
            if (!users.isUndefined() && !users.isNull() && !users.isArray()) {
                *errorText = QStringLiteral("JSON 文件的 %1.users 不是数组").arg(where);
                return false;
            }
            // A user is either an object with id and name or a bare value taken as the id, so 1001
            // and "1001" mean the same. A missing or null "users" gives no users.
            for (const QJsonValue& u : users.toArray()) {
                if (u.isObject())
                    e.users.push_back({jsonText(u.toObject().value(QStringLiteral("id"))).trimmed(),
                                       u.toObject().value(QStringLiteral("name")).toString().trimmed()});
                else
                    e.users.push_back({jsonText(u).trimmed(), QString()});
            }
            entries.push_back(e);
        }
    }
    return true;
}

bool CWhitelistFile::read(const QString& path, QString* errorText)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *errorText = QStringLiteral("无法读取文件 %1: %2").arg(path, f.errorString());
        return false;
    }
    return parse(f.readAll(), path, errorText);
}

bool CWhitelistFile::write(const QString& path, QString* errorText) const
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure before
    // that leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(encode(path)) < 0 || !f.commit()) {
        *errorText = QStringLiteral("无法写入文件 %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}
