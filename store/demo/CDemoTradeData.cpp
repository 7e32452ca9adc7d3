/*
 * Generates four weeks of orders, deals and daily statistics for the modules found in
 * module_white. For each day and module, fill() draws a few orders, splits the filled quantity
 * into one or two deals and adds both up per account, then writes one statistics row for each
 * account that had an order. Because the totals come from the same loop, they agree with the order
 * and deal rows. All choices come from one CRandom, so the order of the draws is part of the
 * result. The modules must be stored before this runs.
 */
#include "CDemoTradeData.h"

#include "records/TradeTypes.h"
#include "utils/CTodayClock.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <map>
#include <tuple>

namespace {

struct Security
{
    const char* code;
    const char* name;
    double price;
};

const Security kSecurities[] = {
    {"600101", "示例科技", 23.45},  {"000202", "样本银行", 9.87},   {"300303", "演示能源", 156.2},
    {"601404", "测试医药", 41.06},  {"002505", "模拟制造", 12.5},   {"510606", "范例指数ETF", 3.912},
};

struct Account
{
    const char* key; // the account record's key: broker type _ account id
    const char* fundAccount;
};

// The last one is not in the account list: its statistics show without account details.
const Account kAccounts[] = {
    {"1_100200300", "100200300"},
    {"1_100200301", "100200301"},
    {"2_880001", "880001"},
    {"2_880002", "880002"},
    {"1_100209999", "100209999"},
};

// FILLED stands three times among the twelve entries, so about a quarter of the orders are
// completely filled.
const int kStatuses[] = {
    rkservice::ORDER_STATUS_UNSENT,        rkservice::ORDER_STATUS_PENDING,
    rkservice::ORDER_STATUS_SENT,          rkservice::ORDER_STATUS_SENT_CANCELLING,
    rkservice::ORDER_STATUS_PARTIAL_CANCELLING, rkservice::ORDER_STATUS_PARTIAL_CANCELLED,
    rkservice::ORDER_STATUS_CANCELLED,     rkservice::ORDER_STATUS_PARTIAL_FILLED,
    rkservice::ORDER_STATUS_REJECTED,      rkservice::ORDER_STATUS_FILLED,
    rkservice::ORDER_STATUS_FILLED,        rkservice::ORDER_STATUS_FILLED,
};

// Fixed sequence, so every new demo database holds the same trades.
class CRandom
{
public:
    // Returns 0 to bound - 1; bound must be above 0. The state wraps at 64 bits, which is well
    // defined for unsigned numbers. The shift drops the low bits, which repeat soonest in such a
    // generator, and leaves 31 bits.
    int next(int bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((m_state >> 33) % quint64(bound));
    }

private:
    // A different start value, or one draw more or less anywhere in fill(), changes every value
    // drawn after it.
    quint64 m_state = 20261223;
};

struct Stats
{
    int orders = 0;
    int deals = 0;
    int cancels = 0;
    double buy = 0;
    double sell = 0;
};

// A statement prepared once and run for many rows. A failed prepare is remembered and reported by
// the first run().
class CStatement
{
public:
    CStatement(QSqlDatabase& db, const QString& sql) : m_query(db) { m_bPrepared = m_query.prepare(sql); }

    bool run(const QVariantList& values, QString* errorText)
    {
        // Binding by position overwrites the values of the previous row. A list shorter than the
        // placeholders would leave old values in place, so each call passes them all.
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, values[i]);
        if (m_bPrepared && m_query.exec())
            return true;
        // After a failed prepare exec() is not tried, so this is still the error of the prepare.
        if (errorText)
            *errorText = m_query.lastError().text();
        return false;
    }

private:
    QSqlQuery m_query;
    bool m_bPrepared;
};

} // namespace

bool CDemoTradeData::fill(QSqlDatabase& db, QString* errorText)
{
    CStatement order(db, QStringLiteral("INSERT INTO trade_orders(module_name, order_date, order_time, seq_no, sec_code, "
                                        "sec_name, direction, order_price, order_qty, filled_qty, order_status, order_no, "
                                        "fund_account, terminal_mark, terminal_address) "
                                        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    CStatement deal(db, QStringLiteral("INSERT INTO trade_deals(module_name, deal_date, deal_time, sec_code, sec_name, "
                                       "direction, deal_price, deal_qty, deal_amount, commission, deal_no, order_no, "
                                       "fund_account, terminal_mark, terminal_address) "
                                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    CStatement stats(db, QStringLiteral("INSERT INTO trade_stats(module_name, trade_date, account_key, order_count, "
                                        "deal_count, cancel_count, buy_amount, sell_amount, deal_amount) "
                                        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The trades belong to the demo modules, whatever they are called.
    QStringList modules;
    {
        // The names are collected first and the query is gone at the end of the block, so no
        // select is open during the inserts. The order by id keeps the same draws with the same
        // module.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT name FROM module_white ORDER BY id"))) {
            if (errorText)
                *errorText = q.lastError().text();
            return false;
        }
        while (q.next())
            modules << q.value(0).toString();
    }
    CRandom rnd;
    const QDate today = utils::CTodayClock::today();
    // Both counters run on over all days and modules, so no number is given twice. The first order
    // takes 310001.
    int orderNo = 310000;
    int dealNo = 5200000;
    // Oldest day first, so that order and deal numbers rise with the date. Day 6 and 7 are
    // Saturday and Sunday; a skipped day draws no random numbers.
    for (int back = 27; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        // Trading days, and always today and yesterday, so the default dates show trades.
        if (back > 1 && day.dayOfWeek() > 5)
            continue;
        const QString date = day.toString(QStringLiteral("yyyyMMdd"));
        // Restarts each day but counts on across the modules, so a date and sequence number name
        // one order. It does not follow the order time, which is drawn at random.
        int seq = 0;
        for (const QString& module : qAsConst(modules)) {
            // Keyed by the index in kAccounts; an account appears only once it has an order.
            std::map<int, Stats> byAccount;
            const int orders = 3 + rnd.next(6);
            for (int i = 0; i < orders; ++i) {
                const int acc = rnd.next(int(sizeof(kAccounts) / sizeof(kAccounts[0])));
                const Security& sec = kSecurities[rnd.next(int(sizeof(kSecurities) / sizeof(kSecurities[0])))];
                const int direction = rnd.next(2) ? rkservice::TRADE_DIRECTION_BUY : rkservice::TRADE_DIRECTION_SELL;
                // A factor from 0.970 to 1.030 in steps of 0.001: a base price of 12.5 gives
                // 12.125 to 12.875.
                const double price = sec.price * (0.97 + rnd.next(61) / 1000.0);
                const int qty = 100 * (1 + rnd.next(30));
                const int status = kStatuses[rnd.next(int(sizeof(kStatuses) / sizeof(kStatuses[0])))];
                // Stays 0 unless the status says something was filled. A partial fill is half the
                // quantity, rounded down to whole hundreds: 500 gives 200, and 100 gives 0, so
                // such an order has no deal.
                int filled = 0;
                if (status == rkservice::ORDER_STATUS_FILLED)
                    filled = qty;
                else if (status == rkservice::ORDER_STATUS_PARTIAL_FILLED || status == rkservice::ORDER_STATUS_PARTIAL_CANCELLED ||
                         status == rkservice::ORDER_STATUS_PARTIAL_CANCELLING)
                    filled = qty / 200 * 100;
                // Unsent and refused orders have no order number, or 0 from the counter.
                QVariant number = ++orderNo;
                // The counter has already moved on, so an order without a number leaves a gap. A
                // QVariant built from a type alone is null and is stored as NULL.
                if (status == rkservice::ORDER_STATUS_UNSENT || status == rkservice::ORDER_STATUS_PENDING)
                    number = QVariant(QVariant::Int);
                else if (status == rkservice::ORDER_STATUS_REJECTED)
                    number = rnd.next(2) ? QVariant(0) : QVariant(QVariant::Int);
                // This terminal, another one, or none known.
                const int t = rnd.next(5);
                const QVariant mark = t < 2 ? QVariant(qint64(0x5A17000 + acc)) : t < 4 ? QVariant(qint64(0)) : QVariant(QVariant::LongLong);
                const QString address = t < 2 ? QStringLiteral("192.168.1.%1").arg(20 + acc) : t < 4 ? QStringLiteral("10.0.3.%1").arg(15 + acc) : QStringLiteral("");
                // From 09:30:00 to 14:29:59.
                const int secs = 9 * 3600 + 30 * 60 + rnd.next(5 * 3600);
                const QString time = QTime(0, 0).addSecs(secs).toString(QStringLiteral("HHmmss"));
                if (!order.run({module, date, time, ++seq, QString::fromLatin1(sec.code), QString::fromUtf8(sec.name), direction,
                                price, qty, filled, status, number, QString::fromLatin1(kAccounts[acc].fundAccount), mark,
                                address},
                               errorText))
                    return false;
                Stats& s = byAccount[acc];
                ++s.orders;
                // Orders still being cancelled are not counted.
                if (status == rkservice::ORDER_STATUS_CANCELLED || status == rkservice::ORDER_STATUS_PARTIAL_CANCELLED)
                    ++s.cancels;
                // One or two fills for what was filled.
                for (int left = filled, part = 0; left > 0; ++part) {
                    // The first fill may take about half when at least 200 are left: 500 becomes
                    // 200 and then 300. The second takes all the rest, so the loop ends after two
                    // rounds at most.
                    const int q = part == 0 && left >= 200 && rnd.next(2) ? left / 200 * 100 : left;
                    left -= q;
                    const double amount = price * q;
                    // The minimum of 5 applies to amounts below 20000: 10000 would give 2.5 and is
                    // charged 5, while 40000 gives 10.
                    const double commission = qMax(5.0, amount * 0.00025);
                    // 1 to 90 seconds after the order, drawn anew for each fill, so the second
                    // fill can carry the earlier time.
                    const QString dealTime = QTime(0, 0).addSecs(secs + 1 + rnd.next(90)).toString(QStringLiteral("HHmmss"));
                    if (!deal.run({module, date, dealTime, QString::fromLatin1(sec.code), QString::fromUtf8(sec.name), direction,
                                   price, q, amount, commission, QString::number(++dealNo), number.isNull() ? 0 : number.toInt(),
                                   QString::fromLatin1(kAccounts[acc].fundAccount), mark, address},
                                  errorText))
                        return false;
                    ++s.deals;
                    (direction == rkservice::TRADE_DIRECTION_BUY ? s.buy : s.sell) += amount;
                }
            }
            // The map key leads back to the account's record key, not to the fund account used in
            // the order and deal rows.
            for (const auto& a : byAccount) {
                const Stats& s = a.second;
                if (!stats.run({module, date, QString::fromLatin1(kAccounts[a.first].key), s.orders, s.deals, s.cancels, s.buy,
                                s.sell, s.buy + s.sell},
                               errorText))
                    return false;
            }
        }
    }
    return true;
}
