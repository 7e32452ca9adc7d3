#include "common/CSaveFailure.h"

#include <QRegularExpression>
#include <QStringList>

namespace KDS {

namespace {

// The store quotes the names in its texts: a name must not decide what kind of failure it is.
QString withoutQuotedNames(const QString& message)
{
    const int first = message.indexOf(QLatin1Char('"'));
    const int last = message.lastIndexOf(QLatin1Char('"'));
    if (first < 0 || last <= first)
        return message;
    return message.left(first) + message.mid(last + 1);
}

bool containsAny(const QString& text, const QStringList& words)
{
    for (const QString& word : words)
        if (text.contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

bool CSaveFailure::isEntryRefusal(const QString& message)
{
    const QString text = withoutQuotedNames(message.trimmed());
    // The signed-in user's rights and state come first: his name is not quoted.
    static const QRegularExpression userRefusal(
        QStringLiteral("^(没有登录用户, 不能.+|用户 .+ (没有.+的权限|已被停用, 不能.+|不存在, 不能.+))$"),
        QRegularExpression::DotMatchesEverythingOption);
    if (userRefusal.match(text).hasMatch() || text.contains(QStringLiteral("已被他人修改")) ||
        text.contains(QStringLiteral("无法保存的字符")) || text.endsWith(QStringLiteral("已存在")) ||
        text.endsWith(QStringLiteral("不存在")))
        return true;
    static const QStringList notTheEntry = {
        QStringLiteral("结果未知"), QStringLiteral("无法确定"), QStringLiteral("连接已断开"), QStringLiteral("连接断开"),
        QStringLiteral("连接中断"), QStringLiteral("连接失败"), QStringLiteral("无法连接"), QStringLiteral("连接超时"),
        QStringLiteral("连接被拒绝"), QStringLiteral("重新连接"), QStringLiteral("数据库"), QStringLiteral("服务器"),
        QStringLiteral("服务端"), QStringLiteral("磁盘"), QStringLiteral("提交时出错"), QStringLiteral("操作记录无法写入"),
        QStringLiteral("请稍后重试"), QStringLiteral("操作未执行"), QStringLiteral("connection"), QStringLiteral("server"), QStringLiteral("timeout"),
        QStringLiteral("timed out"), QStringLiteral("could not connect"),
    };
    // Any other text is taken as the service's word on the entry, as before.
    return !containsAny(text, notTheEntry);
}

} // namespace KDS
