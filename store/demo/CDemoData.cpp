/*
 * Fills a database with a fixed set of users, rights, accounts, endpoints and modules taken from
 * the constant tables. fill() walks the tables in order and sends each row through one CInserter,
 * which binds the values and keeps the text of the failed insert. Endpoints and modules get ids
 * counted from 1 in table order, and their list rows refer to those ids. The trades come last,
 * because they are built from the module names stored here. The first failure ends the run; rows
 * inserted before it are not undone here.
 */
#include "CDemoData.h"

#include "CDemoTradeData.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

struct User
{
    int id;
    const char* name;
    const char* realName;
    int kind;
    int status;
};

// Other tables refer to these ids as plain numbers: the rights inserts in fill() and the users
// strings of kEndpoints and kModules. A changed id must be changed there too.
const User kUsers[] = {
    {1, "admin", "系统管理员", 91, 1},
    {2, "operator", "只读操作员", 91, 1},
    {3, "auditor", "离职审计员", 91, 0},
    {4, "monitor", "运行监控员", 91, 1},
    {1001, "zhangsan", "张三", 90, 1},
    {1002, "lisi", "李四", 90, 1},
    {1003, "wangwu", "王五", 90, 0},
    {1004, "zhaoliu", "赵六", 92, 1},
    {1005, "sunqi", "孙七", 92, 1},
    {1006, "zhouba", "周八", 92, 0},
};

const int kAdminRights[] = {10672, 10674, 10676, 12531, 12532, 12533, 12534, 12536, 12538};
const int kOperatorRights[] = {12536, 12538};
// Watches runs and keeps blacklists, edits nothing else.
const int kMonitorRights[] = {12534};

struct Account
{
    int brokerType;
    const char* brokerName;
    const char* accountName;
    const char* accountId;
};

const Account kAccounts[] = {
    {1, "演示证券", "张三普通账户", "100200300"},
    {1, "演示证券", "李四信用账户", "100200301"},
    {2, "样例期货", "赵六期权账户", "880001"},
    {2, "样例期货", "孙七量化账户", "880002"},
};

struct Endpoint
{
    const char* name;
    const char* address;
    const char* port;
    const char* users; // comma separated ids, empty: all users
    const char* remark;
};

// The position gives the id: the first row is stored as 1, the seventh as 7. A row put in the
// middle renumbers those after it.
const Endpoint kEndpoints[] = {
    {"上证行情主站", "10.0.0.11", "7709", "", "上海行情, 主用"},
    {"上证行情备站", "10.0.0.12", "7709", "", "上海行情, 备用"},
    {"深证行情主站", "10.0.0.21", "7709", "", "深圳行情, 主用"},
    {"深证行情备站", "10.0.0.22", "7709", "", ""},
    {"交易网关-主", "10.0.1.10", "9001", "", "集中交易主网关"},
    {"交易网关-备", "10.0.1.11", "9001", "", "集中交易备网关"},
    {"两融交易网关", "10.0.1.20", "9101", "1001,1002", "融资融券客户专用"},
    {"期权交易网关", "10.0.1.30", "9201", "1004", "股票期权, 仅限已开通的用户"},
    {"量化行情推送", "192.168.1.50", "8443", "1001,1004,1005", "Level-2 逐笔, 量化客户"},
    {"资讯服务", "192.168.1.60", "443", "", "公告与研报"},
    {"认证中心", "10.0.2.5", "8080", "", "统一身份认证"},
    {"风控上报", "10.0.2.8", "6000", "1005", "程序化交易报备"},
};

struct Module
{
    const char* name;
    const char* users;
    const char* remark;
    // Each key has three parts joined by colons: user name, address and terminal instance.
    const char* runs;      // run keys, comma separated
    // Names, where the users field above holds ids.
    const char* blacklist; // user names, comma separated
};

// Names as the module dialog accepts them (no dots, no Chinese), so they can be typed and found.
const Module kModules[] = {
    // lisi is barred but still running: opening the run detail stops him at once.
    {"grid_trading", "", "网格交易: 按价格网格自动挂单",
     "zhangsan:192.168.1.20:4711,zhangsan:192.168.1.22:4712,zhaoliu:192.168.1.34:5120,lisi:192.168.1.21:3310", "lisi"},
    {"conditional_order", "1001,1002", "条件单: 到价触发下单", "lisi:192.168.1.21:3302", ""},
    {"algo_split", "1004,1005", "算法拆单: TWAP / VWAP", "", "zhouba"},
    {"depth_monitor", "", "盘口监控", "sunqi:10.0.3.15:9001,sunqi:10.0.3.16:9002", ""},
    {"basket_trading", "", "篮子交易: 批量下单", "", ""},
};

// Skipping empty parts turns "" into an empty list, so no list rows are written; otherwise it
// would give one blank value. Spaces are not trimmed, so the tables must have none around the
// commas.
QStringList split(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

class CInserter
{
public:
    CInserter(QSqlDatabase& db, QString* errorText) : m_db(db), m_pError(errorText) {}

    // Values fill the ? marks in order, so the list must follow the column order of the statement.
    bool run(const QString& sql, const QVariantList& values)
    {
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (q.exec())
            return true;
        if (m_pError)
            *m_pError = q.lastError().text();
        return false;
    }

    // Writes one row per value, with pos counting from 0 to keep the order. Endpoint 7 with
    // "1001,1002" gives (7, 0, 1001) and (7, 1, 1002). An empty list writes nothing and succeeds.
    bool list(const char* table, const char* idColumn, const char* valueColumn, qint64 ownerId, const QStringList& values)
    {
        // Placeholders can stand for values only, so the table and column names are put into the
        // text; the callers here pass literals.
        const QString sql = QStringLiteral("INSERT INTO %1(%2, pos, %3) VALUES(?, ?, ?)")
                                .arg(QLatin1String(table), QLatin1String(idColumn), QLatin1String(valueColumn));
        for (int i = 0; i < values.size(); ++i) {
            if (!run(sql, {ownerId, i, values[i]}))
                return false;
        }
        return true;
    }

private:
    QSqlDatabase& m_db;
    QString* m_pError;
};

} // namespace

bool CDemoData::fill(QSqlDatabase& db, QString* errorText)
{
    CInserter ins(db, errorText);
    for (const User& u : kUsers) {
        if (!ins.run(QStringLiteral("INSERT INTO users(id, name, real_name, kind, status) VALUES(?, ?, ?, ?, ?)"),
                     {u.id, QString::fromUtf8(u.name), QString::fromUtf8(u.realName), u.kind, u.status}))
            return false;
    }
    // The literal ids 1, 2 and 4 below are admin, operator and monitor in kUsers. The other users
    // get no rights row.
    const QString right = QStringLiteral("INSERT INTO user_rights(user_id, right_id) VALUES(?, ?)");
    for (int r : kAdminRights) {
        if (!ins.run(right, {1, r}))
            return false;
    }
    for (int r : kOperatorRights) {
        if (!ins.run(right, {2, r}))
            return false;
    }
    for (int r : kMonitorRights) {
        if (!ins.run(right, {4, r}))
            return false;
    }
    for (const Account& a : kAccounts) {
        if (!ins.run(QStringLiteral("INSERT INTO accounts(broker_type, broker_name, account_name, account_id) VALUES(?, ?, ?, ?)"),
                     {a.brokerType, QString::fromUtf8(a.brokerName), QString::fromUtf8(a.accountName),
                      QString::fromUtf8(a.accountId)}))
            return false;
    }
    // Ids are set here and not left to the database, so the list rows can name their owner without
    // asking for a generated key.
    qint64 id = 0;
    for (const Endpoint& e : kEndpoints) {
        ++id;
        if (!ins.run(QStringLiteral("INSERT INTO network_white(id, name, address, port, remark) VALUES(?, ?, ?, ?, ?)"),
                     {id, QString::fromUtf8(e.name), QString::fromUtf8(e.address), QString::fromUtf8(e.port),
                      QString::fromUtf8(e.remark)}) ||
            !ins.list("network_white_users", "entry_id", "user_id", id, split(e.users)))
            return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    id = 0;
    int runNo = 0;
    for (const Module& m : kModules) {
        ++id;
        const QString name = QString::fromUtf8(m.name);
        // There is no program file to hash, so the digest is taken from the name: 32 hex digits
        // that stay the same for each new database.
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex());
        if (!ins.run(QStringLiteral("INSERT INTO module_white(id, name, md5, remark) VALUES(?, ?, ?, ?)"),
                     {id, name, md5, QString::fromUtf8(m.remark)}) ||
            !ins.list("module_white_users", "module_id", "user_id", id, split(m.users)) ||
            !ins.list("module_blacklist", "module_id", "user_name", id, split(m.blacklist)))
            return false;
        for (const QString& key : split(m.runs)) {
            ++runNo;
            // runNo counts on across the modules, so each run started 67 minutes before the one
            // listed ahead of it: the first 67 minutes ago, the third 201. The text is local time
            // without a zone.
            const QString started = now.addSecs(-67 * 60 * runNo).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (!ins.run(QStringLiteral("INSERT INTO module_runs(module_id, run_key, started) VALUES(?, ?, ?)"),
                         {id, key, started}))
                return false;
        }
    }
    // Must follow the module inserts, since it selects its module names from module_white.
    return CDemoTradeData::fill(db, errorText);
}
