/*
 * Turns the JSON stored with an audited operation into text for the trail's table. Both public
 * functions go through parse(), and what is not a JSON object falls back to a plain answer:
 * readable() returns the text itself, operation() the stored name. readable() writes one "label:
 * value" part for each field, while operation() compares the fields before and after to say more
 * than the name does. Nothing is kept between calls.
 */
#include "CAuditFieldsText.h"

#include "records/DataTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QVariant>

namespace {

struct SField
{
    // `key` is the field's name in the stored JSON and is read as Latin-1; `label` holds Chinese
    // text and has to be read as UTF-8.
    const char* key;
    const char* label;
};

// In the order the entry dialogs show them.
const SField kFields[] = {
    {"name", "名称"}, {"address", "地址"}, {"port", "端口"}, {"md5", "MD5"},
    {"userIds", "用户"}, {"remark", "备注"}, {"blackList", "黑名单"},
};

// Leaves `out` untouched on failure. Valid JSON that is not an object, such as an array, fails
// too.
bool parse(const QString& json, QJsonObject& out)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    out = doc.object();
    return true;
}

// A missing field or one that is no array gives an empty list. The elements have to be strings:
// toString() turns a number into an empty text.
QStringList texts(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& v : value.toArray())
        out << v.toString();
    return out;
}

QString valueText(const QString& key, const QJsonValue& value, const QHash<QString, QString>& userNames)
{
    // Single values go through QVariant, so true reads "true" and a null reads as nothing.
    if (!value.isArray())
        return value.toVariant().toString();
    QStringList items = texts(value);
    if (key == QLatin1String("userIds")) {
        // Edits the items in place: "1001" becomes "1001 (zhangsan)" when the name is known and
        // stays "1001" when it is not.
        for (QString& id : items) {
            const QString name = userNames.value(id);
            if (!name.isEmpty())
                id += QStringLiteral(" (%1)").arg(name);
        }
    }
    return items.isEmpty() ? QStringLiteral("无") : items.join(QStringLiteral(", "));
}

} // namespace

QString CAuditFieldsText::readable(const QString& json, const QHash<QString, QString>& userNames)
{
    QJsonObject fields;
    if (!parse(json, fields))
        return json;
    QStringList parts;
    // Starts as a copy of all fields and loses each one that has a label, so a field missing from
    // kFields is still shown, under its raw key, after the labelled ones.
    QJsonObject rest = fields;
    for (const SField& f : kFields) {
        const QString key = QLatin1String(f.key);
        if (!fields.contains(key))
            continue;
        // The two-argument arg() fills both places in one pass, so a "%1" inside a stored value is
        // not taken for a placeholder.
        parts << QStringLiteral("%1: %2").arg(QString::fromUtf8(f.label), valueText(key, fields.value(key), userNames));
        rest.remove(key);
    }
    for (auto it = rest.constBegin(); it != rest.constEnd(); ++it)
        parts << QStringLiteral("%1: %2").arg(it.key(), valueText(it.key(), it.value(), userNames));
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral("; "));
}

QString CAuditFieldsText::operation(int dataType, int op, const QString& name, const QString& before, const QString& after)
{
    if (dataType != rkservice::DATA_TYPE_FRAMEWORK_WHITE)
        return name;
    QJsonObject was, asked;
    if (!parse(before, was) || !parse(after, asked))
        return name;
    const QStringList barredBefore = texts(was.value(QStringLiteral("blackList")));
    // Only users newly put on the blacklist count: from ["1001"] to ["1001", "1002"] gives "1002",
    // and a user taken off is not mentioned.
    QStringList added;
    for (const QString& user : texts(asked.value(QStringLiteral("blackList"))))
        if (!barredBefore.contains(user))
            added << user;
    if (op == rkservice::OPERATE_FORCE_STOP)
        return added.isEmpty() ? name : QStringLiteral("%1: 停止 %2 的运行").arg(name, added.join(QStringLiteral(", ")));
    // With no fields before, there is no earlier entry to compare with, so the stored name stands.
    if (op != rkservice::OPERATE_SAVE || was.isEmpty())
        return name;
    // The special text needs two things: everything but the blacklist is equal, and the blacklist
    // differs. A changed remark beside it keeps the stored name. Arrays compare in order, so the
    // same users in another order count as a change.
    QJsonObject wasRest = was, askedRest = asked;
    wasRest.remove(QStringLiteral("blackList"));
    askedRest.remove(QStringLiteral("blackList"));
    if (wasRest != askedRest || was.value(QStringLiteral("blackList")) == asked.value(QStringLiteral("blackList")))
        return name;
    return QStringLiteral("修改功能扩展模块黑名单");
}
