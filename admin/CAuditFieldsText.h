#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

// The trail's stored fields (a JSON object, kept as it is) as an administrator reads them: field
// names in Chinese, user ids with the user's name beside them; and what an operation did, where
// its name alone would mislead (a force stop names whose run it stopped, a save that changed only
// the blacklist says so).
class CAuditFieldsText
{
public:
    // "名称: gw; 地址: 10.0.0.1; 用户: 1001 (zhangsan), 1002 (lisi)"; "-" for no fields; a text
    // that is no JSON object as it is.
    static QString readable(const QString& json, const QHash<QString, QString>& userNames);

    // The operation as the trail shows it; `name` is the store's name for it.
    static QString operation(int dataType, int op, const QString& name, const QString& before, const QString& after);
};
