/*
 * Serves one kind of trade record for a module name and a span of days. The constructor turns a
 * Kind into one SELECT text and keeps the descriptions of the selected fields in the same order.
 * read checks the request, binds its values to that SELECT and walks each row by this shared
 * order, so column i belongs to field i. Where the Kind has a terminal, two more columns follow
 * the fields and end up on the record through attachTerminal.
 */
#include "CTradeRecordHandler.h"

#include "CStoreSql.h"
#include "records/CDealDetail.h"
#include "records/COrderDetail.h"
#include "records/CRecordFields.h"
#include "records/DataTypes.h"

#include <QDate>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

using storesql::failure;
using storesql::qs;
using utils::RKError;

namespace {
const int kRightTradeQuery = 12536;

// Both tests are needed: the length holds the text to eight bytes, and isValid refuses days that
// don't exist, such as "20230230". With this fixed width the BETWEEN on texts in the SELECT
// follows the calendar.
bool isDay(const std::string& text)
{
    return text.size() == 8 && QDate::fromString(qs(text), QStringLiteral("yyyyMMdd")).isValid();
}
} // namespace

const CTradeRecordHandler::Kind CTradeRecordHandler::kStats = {
    rkservice::DATA_TYPE_TRADE_STATS, "trade_stats", "", "trade_date", "trade_date, account_key", "交易统计", false};
// The id after date and time settles the order of deals made at the same moment.
const CTradeRecordHandler::Kind CTradeRecordHandler::kDeals = {
    rkservice::DATA_TYPE_DEAL, "trade_deals", "DealTradeFrameWork", "deal_date", "deal_date, deal_time, id", "成交明细", true};
const CTradeRecordHandler::Kind CTradeRecordHandler::kOrders = {
    rkservice::DATA_TYPE_ORDER, "trade_orders", "OrderTradeFrameWork", "order_date", "order_date, order_time, seq_no", "委托明细",
    true};

// For kStats the text ends in "FROM trade_stats WHERE module_name = ? AND trade_date BETWEEN ? AND
// ? ORDER BY trade_date, account_key". Only pointers to the descriptions are kept, so those must
// outlive the handler.
CTradeRecordHandler::CTradeRecordHandler(const Kind& kind) : m_kind(kind)
{
    QStringList columns;
    for (const rkservice::CFieldDesc& f : *rkservice::CRecordFields::of(kind.dataType)) {
        // A field that isn't stored is left out of both lists; skipping it in one alone would
        // shift every later value to the wrong field.
        if (!f.stored)
            continue;
        m_vecFields.push_back(&f);
        columns << QLatin1String(f.name);
    }
    // The terminal columns must come last: read finds them at the index after the last field, so
    // with 12 fields they are columns 12 and 13.
    if (kind.hasTerminal)
        columns << QStringLiteral("terminal_mark") << QStringLiteral("terminal_address");
    // Names from the record type's own descriptions; the request's values are bound.
    m_strSelect = QStringLiteral("SELECT %1 FROM %2 WHERE module_name = ? AND %3 BETWEEN ? AND ? ORDER BY %4")
                      .arg(columns.join(QStringLiteral(", ")), QLatin1String(kind.table), QLatin1String(kind.dateColumn),
                           QLatin1String(kind.orderBy));
}

int CTradeRecordHandler::readRight() const
{
    return kRightTradeQuery;
}

QString CTradeRecordHandler::readName() const
{
    return QStringLiteral("查询") + QString::fromUtf8(m_kind.what);
}

// Finds the record's type by casting; a record that is neither a deal nor an order is left as it
// is.
void CTradeRecordHandler::attachTerminal(rkservice::IData& record, const rkservice::CTerminalInfoPtr& terminal)
{
    if (auto* deal = dynamic_cast<rkservice::CDealDetail*>(&record))
        deal->m_ptrTerminalInfo = terminal;
    else if (auto* order = dynamic_cast<rkservice::COrderDetail*>(&record))
        order->m_ptrTerminalInfo = terminal;
}

// Refuses a wrong table name or day before any SQL runs. Both end days are included, and a span
// without rows is a success that adds nothing to `records`.
RKError CTradeRecordHandler::read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq& req,
                                  std::vector<rkservice::IDataPtr>& records) const
{
    if (req.m_strTableName != m_kind.tableName)
        return failure(QStringLiteral("数据类型 %1 不支持数据表 \"%2\"").arg(m_kind.dataType).arg(qs(req.m_strTableName)));
    if (!isDay(req.m_strBeginDate) || !isDay(req.m_strEndDate))
        return failure(QStringLiteral("查询日期 \"%1\" - \"%2\" 无效, 应为 yyyyMMdd")
                           .arg(qs(req.m_strBeginDate), qs(req.m_strEndDate)));
    QSqlQuery q(sql.db());
    // The values follow the order of the placeholders: module name, first day, last day.
    RKError err = sql.exec(q, m_strSelect, {qs(req.m_strParam), qs(req.m_strBeginDate), qs(req.m_strEndDate)});
    const int fields = int(m_vecFields.size());
    while (err.isSuccess() && q.next()) {
        rkservice::IDataPtr record = rkservice::CRecordFields::create(m_kind.dataType);
        for (int i = 0; i < fields; ++i) {
            const QVariant v = q.value(i);
            if (v.isNull())
                continue; // the record's default stands (an order without an order number)
            const rkservice::CFieldDesc& f = *m_vecFields[size_t(i)];
            if (f.isText())
                f.setText(*record, v.toString().toStdString());
            else
                f.setNumber(*record, v.toDouble());
        }
        // A row with a null mark gets no terminal object at all, whatever its address column
        // holds.
        if (m_kind.hasTerminal && !q.value(fields).isNull()) {
            rkservice::CTerminalInfoPtr terminal(new rkservice::CTerminalInfo());
            terminal->m_nTerminalMark = q.value(fields).toLongLong();
            terminal->m_strAddress = q.value(fields + 1).toString().toStdString();
            attachTerminal(*record, terminal);
        }
        records.push_back(record);
    }
    return err;
}
