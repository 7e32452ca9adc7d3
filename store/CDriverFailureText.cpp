/*
 * Translates a failed connection's driver text into a Chinese message by trying an ordered table
 * of patterns, and keeps the driver's words behind a marker on a second line. describe() joins the
 * two parts and split() cuts them at the same newline plus kDetailMark, so both must change
 * together.
 */
#include "CDriverFailureText.h"

#include <QRegularExpression>

const char* const CDriverFailureText::kDetailMark = "驱动信息: ";

namespace {

struct SKnownFailure
{
    // A regular expression searched for anywhere in the text, ignoring case; literal brackets,
    // dots or bars need escaping.
    const char* pattern;
    const char* text;
};

// libpq's words (versions 13 to 16); the first that matches wins.
const SKnownFailure kKnown[] = {
    {"password authentication failed", "数据库拒绝登录: 用户名或密码错误"},
    {"no password supplied", "数据库要求密码, 但没有提供 (PGPASSWORD 或 ~/.pgpass)"},
    {"could not translate host name|Name or service not known|Temporary failure in name resolution",
     "无法连接数据库服务器: 找不到该主机名"},
    {"Connection refused", "无法连接数据库服务器: 连接被拒绝 (服务器没有运行, 或不接受该地址和端口的连接)"},
    {"timeout expired|timed out", "连接数据库服务器超时: 服务器在限定时间内没有应答"},
    {"No route to host|Network is unreachable", "无法连接数据库服务器: 网络不通"},
    {"terminating connection due to administrator command|the database system is shutting down",
     "数据库服务器正在停止, 连接已断开"},
    {"the database system is starting up", "数据库服务器正在启动, 暂时不能连接"},
    {"server closed the connection unexpectedly|Connection reset by peer|could not receive data from server|"
     "could not send data to server|no connection to the server|SSL SYSCALL error: EOF",
     "数据库服务器意外关闭了连接"},
    {"database \"[^\"]*\" does not exist", "数据库服务器上没有这个数据库"},
    {"role \"[^\"]*\" does not exist", "数据库服务器上没有这个登录用户"},
    {"too many clients|too many connections|remaining connection slots are reserved",
     "数据库服务器的连接数已满 (max_connections), 请稍后重试"},
};

} // namespace

QString CDriverFailureText::known(const QString& driverText)
{
    // Order decides when a text fits several rows: one with both "terminating connection due to
    // administrator command" and "server closed the connection unexpectedly" gets the stopping
    // message, as that row comes first.
    for (const SKnownFailure& k : kKnown) {
        const QRegularExpression re(QString::fromUtf8(k.pattern), QRegularExpression::CaseInsensitiveOption);
        if (re.match(driverText).hasMatch())
            return QString::fromUtf8(k.text);
    }
    return QString();
}

QString CDriverFailureText::describe(const QString& prefix, const QString& driverText)
{
    // Folding line breaks into single spaces lets a pattern match across a wrapped message and
    // keeps the detail on one line.
    const QString words = driverText.simplified();
    const QString text = known(words);
    const QString lead = prefix.isEmpty() ? QString() : prefix + QStringLiteral(": ");
    if (text.isEmpty())
        return lead + words;
    return lead + text + QLatin1Char('\n') + QString::fromUtf8(kDetailMark) + words;
}

void CDriverFailureText::split(const QString& text, QString* main, QString* detail)
{
    const QString mark = QLatin1Char('\n') + QString::fromUtf8(kDetailMark);
    // The first mark counts, and the newline before it goes to neither part.
    const int at = text.indexOf(mark);
    if (main)
        *main = at < 0 ? text : text.left(at);
    if (detail)
        *detail = at < 0 ? QString() : text.mid(at + mark.size());
}
