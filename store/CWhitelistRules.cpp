/*
 * Checks single text fields by shape and range, keeping no state between calls. An empty result
 * means acceptable, so callers must test for emptiness; other text is the refusal itself.
 */
#include "CWhitelistRules.h"

#include <QRegularExpression>
#include <QStringList>

QString CWhitelistRules::addressError(const QString& address)
{
    const QStringList parts = address.trimmed().split(QLatin1Char('.'));
    bool valid = parts.size() == 4;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // toInt() accepts a sign, so "-0" would pass the range as 0 without the sign tests. Once
        // false, valid stays false.
        if (!valid || part.isEmpty() || part.size() > 3 || !ok || value < 0 || value > 255 || part.startsWith(QLatin1Char('+')) ||
            part.startsWith(QLatin1Char('-')))
            valid = false;
    }
    return valid ? QString() : QStringLiteral("连接地址无效");
}

QString CWhitelistRules::portError(const QString& port)
{
    if (port.isEmpty())
        return QStringLiteral("请输入连接端口");
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // A failed conversion gives 0, which the range refuses; 99999 fits the five digits but exceeds
    // 65535.
    const int value = port.toInt();
    if (!digits.match(port).hasMatch() || value < 1 || value > 65535)
        return QStringLiteral("连接端口无效");
    return QString();
}

QString CWhitelistRules::md5Error(const QString& md5)
{
    static const QRegularExpression hex(QStringLiteral("^[a-fA-F0-9]{32}$"));
    return hex.match(md5).hasMatch() ? QString() : QStringLiteral("md5值请输入32位16进制数");
}

QString CWhitelistRules::moduleNameError(const QString& name)
{
    // The star also lets an empty name through.
    static const QRegularExpression allowed(QStringLiteral(R"re(^[^.\\/:*?<>一-龥)？。、：“”《》]*$)re"));
    return allowed.match(name).hasMatch() ? QString() : QStringLiteral("功能扩展模块名称含有不允许的字符");
}
