/*
 * Runs a dated query for one data type and fills a table with the records that come back. A click
 * on the query button checks the dates, clears the table and sends an asynchronous request. The
 * reply enters at onTradeData, is queued to the widget's thread as slotTradeData and, on success,
 * goes through sigUpdateTable to slotUpdateTable, which makes the rows. A token raised by each
 * query and each reset ties a reply to the request that still counts. Statistics rows take their
 * account texts from the map given to setModuleInfo, which must therefore be set before querying.
 */
#include "tradequery/CStrengthenTradeQueryWidget.h"

#include "controls/CHpfDataModel.h"
#include "controls/CHpfDataTable.h"
#include "controls/CHpfExpandKeyData.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CLoadingMaskWidget.h"
#include "kit/CMessageBox.h"
#include "kit/CMessageTip.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CSoftCalendarLineEdit.h"
#include "kit/CTableActions.h"
#include "kit/CWidgetList.h"
#include "kit/StringConv.h"
#include "records/CDealDetail.h"
#include "records/CItsmAccountInfo.h"
#include "records/COrderDetail.h"
#include "records/CTradeStatsDetail.h"
#include "records/DataTypes.h"
#include "records/TypeManager.h"
#include "service/CItsmClientCenter.h"
#include "utils/CSingletonT.h"
#include "utils/CTodayClock.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/thread/locks.hpp>

using namespace boost::placeholders;

namespace KDS {

namespace {

// Both date fields share ID_DATE, since handleEvent acts on ID_QUERY alone and reads the dates
// straight from the two fields.
enum { ID_DATE = 0, ID_QUERY = 1 };

const int kOrderStatusDropped = 56;

// Writes the terminal text into the record itself, before its row is made.
template <class Record>
void setTerminal(Record& record)
{
    // A record without terminal info is treated like one whose mark is 0: both get the text for
    // another terminal.
    const bool own = record.m_ptrTerminalInfo && record.m_ptrTerminalInfo->m_nTerminalMark != 0;
    // Function-local statics, so the conversion to std::string is done once per record type and
    // not for every row.
    static const std::string self = QStringLiteral("本终端").toStdString();
    static const std::string other = QStringLiteral("其他终端").toStdString();
    record.m_strTerminal = own ? self : other;
}

} // namespace

CStrengthenTradeQueryWidget::CStrengthenTradeQueryWidget(int dataType, QWidget* parent)
    : UW::CBaseWidget(QStringLiteral("strengthen_trade_query_widget"), false, parent), m_nDataType(dataType),
      m_pLifeGuard(utils::CLifeGuard::create())
{
    createUi();
    // slotTradeData emits this signal on the widget's own thread, so the slot runs directly and
    // the table is filled before emit returns.
    connect(this, &CStrengthenTradeQueryWidget::sigUpdateTable, this, &CStrengthenTradeQueryWidget::slotUpdateTable);
}

CStrengthenTradeQueryWidget::~CStrengthenTradeQueryWidget()
{
    // The destructor body runs before the members are destroyed, so a reply that arrives during
    // destruction finds the guard already invalid.
    m_pLifeGuard->invalidate();
}

QString CStrengthenTradeQueryWidget::pageTitle() const
{
    // These texts name the table for its actions. The dialog sets its tab captions from literals
    // of its own, so a change here does not reach the tabs.
    switch (m_nDataType) {
    case rkservice::DATA_TYPE_TRADE_STATS:
        return QStringLiteral("交易统计");
    case rkservice::DATA_TYPE_DEAL:
        return QStringLiteral("成交明细");
    case rkservice::DATA_TYPE_ORDER:
        return QStringLiteral("委托明细");
    default:
        return QStringLiteral("交易查询");
    }
}

std::string CStrengthenTradeQueryWidget::accountIdOfKey(const std::string& key)
{
    // An account's key is its broker type, "_" and its fund account (CAccountInfo::getKey).
    const size_t sep = key.find('_');
    // Only the first separator cuts: "1_20_3" gives "20_3". A key without one comes back whole,
    // and "1_" gives an empty string.
    return sep == std::string::npos ? key : key.substr(sep + 1);
}

void CStrengthenTradeQueryWidget::setAccountIdText(const QString& rowKey, const QString& text)
{
    // The texts of the added account columns are kept in the column's delegate under the row's
    // key, not in the record. Without such a delegate there is nowhere to put the text, so the
    // call does nothing.
    auto* delegate = dynamic_cast<UW::CBaseTableColumnSimpleTextDelegate*>(m_pTable->columnDelegate(m_nAccountIdColumn));
    if (!delegate)
        return;
    delegate->setItemText(rowKey, text, false);
    delegate->setItemClickable(rowKey, false, false);
}

QDate CStrengthenTradeQueryWidget::defaultDate() const
{
    const QDate today = utils::CTodayClock::today();
    // addDays carries over month and year ends, so 1 January gives 31 December of the year before.
    // createUi and resetQuery also use the result as the latest date for both fields.
    return m_nDataType == rkservice::DATA_TYPE_TRADE_STATS ? today.addDays(-1) : today;
}

void CStrengthenTradeQueryWidget::createUi()
{
    const QDate day = defaultDate();
    UW::CWidgetList* column = new UW::CWidgetList(Qt::Vertical, this);
    column->setMargin(10, 10, 10, 10);
    column->setSpacing(10);

    // The kit's last argument of add*Widget is the widget's visibility: left at its default (shown).
    UW::CWidgetList* row = new UW::CWidgetList(Qt::Horizontal, column);
    row->setMargin(0, 0, 0, 0);
    row->setSpacing(10);
    UW::CSimpleTextWidget* startLabel = new UW::CSimpleTextWidget(QStringLiteral("起始日期"), row);
    startLabel->setFixedHeight(24);
    row->addFixedWidget(startLabel, UW::ANCHOR_NONE);
    m_pStartDateEdit = new UW::CSoftCalendarLineEdit(ID_DATE, row);
    m_pStartDateEdit->setFixedSize(150, 24);
    m_pStartDateEdit->setMaximumDate(day, false);
    m_pStartDateEdit->setDate(day);
    row->addFixedWidget(m_pStartDateEdit, UW::ANCHOR_NONE);
    UW::CSimpleTextWidget* endLabel = new UW::CSimpleTextWidget(QStringLiteral("结束日期"), row);
    endLabel->setFixedHeight(24);
    row->addFixedWidget(endLabel, UW::ANCHOR_NONE);
    m_pEndDateEdit = new UW::CSoftCalendarLineEdit(ID_DATE, row);
    m_pEndDateEdit->setFixedSize(150, 24);
    m_pEndDateEdit->setMaximumDate(day, false);
    m_pEndDateEdit->setDate(day);
    row->addFixedWidget(m_pEndDateEdit, UW::ANCHOR_NONE);
    UW::CSmallNormalButton* queryButton = new UW::CSmallNormalButton(ID_QUERY, false, 1, row);
    queryButton->setFixedSize(47, 24);
    queryButton->setText(QStringLiteral("查询"));
    row->addFixedWidget(queryButton, UW::ANCHOR_NONE);
    column->addFixedWidget(row, UW::ANCHOR_CENTER);

    m_pTable = new CHpfDataTable(0, m_nDataType, column, rkservice::EVoTraderType(0x1DFFF));
    if (m_nDataType == rkservice::DATA_TYPE_TRADE_STATS) {
        // A statistics record names its account only by key, so four text columns are added for
        // the account's details. Each id returned by addColumn is stored through the member
        // pointer, which is how fillAccountColumns finds the column again.
        const struct
        {
            const char* heading;
            int* member;
        } added[] = {
            {"账号类型", &m_nAccountTypeColumn},
            {"证券公司", &m_nBrokerColumn},
            {"账号名称", &m_nAccountNameColumn},
            {"资金账号", &m_nAccountIdColumn},
        };
        for (const auto& a : added) {
            const int id = m_pTable->addColumn(
                CHpfDataColumnProperty(QString::fromUtf8(a.heading), CHpfDataColumnProperty::VALUE_TEXT, 1, false, false),
                false);
            *a.member = id;
            m_pTable->setColumnDelegate(id, new UW::CBaseTableColumnSimpleTextDelegate(id, m_pTable));
        }
        // The raw key is not shown as a column; fillAccountColumns still reads it from the record
        // to look the account up.
        removeFieldColumn(rkservice::CTradeStatsDetail::ITEM_m_accountInfoKey);
    } else if (m_nDataType == rkservice::DATA_TYPE_DEAL) {
        removeFieldColumn(rkservice::CDealDetail::ITEM_m_dComssion);
    }
    column->addStretchWidget(m_pTable, 1, UW::ANCHOR_CENTER);
    setInnerStretchWidget(column, 0, 0, 0, 0);
    UW::CTableActions::of(m_pTable->view())->setTableName(pageTitle());

    // Starts hidden because no query is running yet. query() attaches it; a filled table, a failed
    // query or a reset hides it again.
    m_pLoadingMask = new UW::CLoadingMaskWidget(QStringLiteral("正在加载数据"), this);
    m_pLoadingMask->hide();
}

void CStrengthenTradeQueryWidget::removeFieldColumn(int fieldId)
{
    const int id = m_pTable->getColumnIdByFileId(fieldId);
    // An id outside the table's columns means there is nothing to remove, so the call then leaves
    // the table as it is.
    if (id >= 0 && id < m_pTable->columnCount())
        m_pTable->removeColumn(id);
}

void CStrengthenTradeQueryWidget::resetQuery()
{
    m_pTable->clear();
    m_pTable->adjustColumnWidth();
    // Worked out again on each reset because the pages live as long as the dialog: a deals page
    // built on the 5th and shown again on the 6th must start at, and allow, the 6th. The limit is
    // moved before the date, so the new day is not above the limit in force.
    const QDate day = defaultDate();
    m_pStartDateEdit->setMaximumDate(day, false);
    m_pStartDateEdit->setDate(day);
    m_pEndDateEdit->setMaximumDate(day, false);
    m_pEndDateEdit->setDate(day);
    // Needed here because the reply of a query still running will carry an old token, and
    // slotTradeData returns for it without touching the mask.
    m_pLoadingMask->hide();
    ++m_nQueryToken; // a result of an earlier showing must not land in this one
}

void CStrengthenTradeQueryWidget::setModuleInfo(QString moduleName, const std::map<std::string, rkservice::IDataPtr>& accounts)
{
    m_strModuleName = moduleName;
    if (&accounts != &m_mapAccounts)
        m_mapAccounts = accounts;
    // The two-argument arg fills both places in one pass, so a "%1" inside the module name stays
    // as it is. An empty module name leaves the page title alone, without the dash.
    UW::CTableActions::of(m_pTable->view())
        ->setTableName(moduleName.isEmpty() ? pageTitle() : QStringLiteral("%1-%2").arg(pageTitle(), moduleName));
}

bool CStrengthenTradeQueryWidget::handleEvent(int event, int id, int sub, QString text, void* data)
{
    if (event != UW::EVT_BUTTON_CLICKED)
        return UW::CBaseWidget::handleEvent(event, id, sub, text, data);
    // Clicks with another id count as handled and do not reach the base class.
    if (id != ID_QUERY)
        return true;
    const QDate start = m_pStartDateEdit->getDate();
    const QDate end = m_pEndDateEdit->getDate();
    // Equal dates pass and ask for a single day. A start of 2 January with an end of 1 January
    // stops here, before the table is cleared, so the rows on show stay.
    if (start > end) {
        UW::CMessageTip::showTip(m_pStartDateEdit, QFlags<UW::EAlign>(0x40), QStringLiteral("开始日期不能大于结束日期!"), 5,
                                 300);
        return true;
    }
    // The old rows go at once and not when the reply arrives, so after a failed query the table is
    // empty and does not show rows of other dates.
    m_pTable->clear();
    query();
    return true;
}

void CStrengthenTradeQueryWidget::query()
{
    m_pLoadingMask->attach(this);
    boost::shared_ptr<rkservice::CItsmQueryDataReq> req(new rkservice::CItsmQueryDataReq());
    // For statistics the table name is left as the request was constructed; the data type set
    // below tells that request apart.
    if (m_nDataType == rkservice::DATA_TYPE_DEAL)
        req->m_strTableName = "DealTradeFrameWork";
    else if (m_nDataType == rkservice::DATA_TYPE_ORDER)
        req->m_strTableName = "OrderTradeFrameWork";
    req->m_nDataType = m_nDataType;
    req->m_strParam = m_strModuleName.toUtf8().toStdString();
    // Dates travel as eight digits without separators: 5 March 2024 becomes "20240305".
    req->m_strBeginDate = m_pStartDateEdit->getDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
    req->m_strEndDate = m_pEndDateEdit->getDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
    // The token is copied into the callback and compared when the reply arrives. If one click
    // takes 5 and a second takes 6 before the first reply is in, that reply still carries 5 and is
    // dropped.
    const quint64 token = ++m_nQueryToken;
    const utils::CLifeGuard::QueryCallback done =
        boost::bind(&CStrengthenTradeQueryWidget::onTradeData, this, _1, _2, _3, token);
    // The bound callback holds a plain pointer to this widget, so it is passed on only inside the
    // life guard's wrapper.
    utils::CSingletonT<CItsmClientCenter>::instance()->queryData_async(req, utils::CLifeGuard::guard(m_pLifeGuard, done), 0);
}

void CStrengthenTradeQueryWidget::onTradeData(const utils::RKError& error, const std::vector<rkservice::IDataPtr>& records,
                                              const bson::BSONObj& /*info*/, quint64 token)
{
    // Posted to the widget's thread; the life guard keeps this from running once the widget is
    // being destroyed, and a call still queued then dies with it.
    const bool ok = error.isSuccess();
    // The error and the records come in as references, while the queued call runs after this
    // function has returned. The lambda therefore captures copies of the flag, the text and the
    // vector.
    const QString msg = UW::sToQs(error.errorMsg());
    QMetaObject::invokeMethod(
        this, [this, ok, msg, records, token]() { slotTradeData(ok, msg, records, token); }, Qt::QueuedConnection);
}

void CStrengthenTradeQueryWidget::slotTradeData(bool ok, QString msg, const std::vector<rkservice::IDataPtr>& datas,
                                                quint64 token)
{
    // The mask is left alone here: it belongs to the later query, or the reset has already hidden
    // it.
    if (token != m_nQueryToken)
        return; // an earlier query's result: the page shows a later one
    if (ok) {
        emit sigUpdateTable(datas);
        return;
    }
    // A failure must not look like a day without trades.
    m_pLoadingMask->hide();
    UW::CMessageBox::information(nullptr, this, QStringLiteral("提示"), msg, QMessageBox::Ok);
}

void CStrengthenTradeQueryWidget::slotUpdateTable(const std::vector<rkservice::IDataPtr>& datas)
{
    m_pLoadingMask->hide();
    boost::unique_lock<boost::recursive_mutex> lock(m_mutex);
    CHpfDataModel* model = m_pTable->getDataModel();
    const rkservice::EVoTraderType traderType = model->tradeType();
    const QMap<int, int> fieldColumns = model->fieldColumnMap();
    // An upper bound, since records skipped in the loop are counted too.
    m_pTable->reserveRows(int(datas.size()));
    for (const rkservice::IDataPtr& record : datas) {
        if (m_nDataType == rkservice::DATA_TYPE_ORDER) {
            rkservice::COrderDetail* order = dynamic_cast<rkservice::COrderDetail*>(record.get());
            // An order bearing kNoOrderNo is skipped whatever its status. Of the others, a number
            // of zero or less is skipped only together with the dropped status; a positive number
            // with that status still gets a row.
            if (!order || order->m_nOrderNo == rkservice::COrderDetail::kNoOrderNo ||
                (order->m_nOrderNo <= 0 && order->m_nOrderStatus == kOrderStatusDropped))
                continue;
            setTerminal(*order);
        } else if (m_nDataType == rkservice::DATA_TYPE_DEAL) {
            rkservice::CDealDetail* deal = dynamic_cast<rkservice::CDealDetail*>(record.get());
            if (!deal)
                continue;
            setTerminal(*deal);
        }
        // The row is made after setTerminal has changed the record, and its key is needed
        // afterwards to attach the account texts to the same row.
        const boost::shared_ptr<CHpfExpandKeyData> row =
            boost::make_shared<CHpfExpandKeyData>(traderType, record, fieldColumns, m_nDataType);
        m_pTable->updateData(row, false);
        if (m_nDataType == rkservice::DATA_TYPE_TRADE_STATS)
            fillAccountColumns(record, row->key());
    }
    // Done once for the whole batch and not per record, also when the batch is empty.
    m_pTable->updateTable();
    m_pTable->adjustColumnWidth();
}

void CStrengthenTradeQueryWidget::fillAccountColumns(const rkservice::IDataPtr& record, const QString& rowKey)
{
    const rkservice::CTradeStatsDetail* stats = dynamic_cast<const rkservice::CTradeStatsDetail*>(record.get());
    if (!stats)
        return;
    const auto it = m_mapAccounts.find(stats->m_accountInfoKey);
    if (it == m_mapAccounts.end()) {
        // An account the list lacks is still named by its number, which the
        // deals page shows too, so that its row can be told from the others.
        setAccountIdText(rowKey, QString::fromStdString(accountIdOfKey(stats->m_accountInfoKey)));
        return;
    }
    // The panel keeps the account records themselves; a wrapped one is taken as well.
    const rkservice::CAccountInfo* account = dynamic_cast<const rkservice::CAccountInfo*>(it->second.get());
    if (!account) {
        const auto* info = dynamic_cast<const rkservice::CItsmAccountInfo*>(it->second.get());
        account = info ? info->m_accountInfo.get() : nullptr;
    }
    // Reached with null when the entry is neither kind of record, or is a wrapper that holds no
    // account. No account texts are set for the row then.
    if (!account)
        return;
    const rkservice::CAccountInfo& a = *account;
    const QString texts[] = {
        UW::sToQs(rkservice::TypeManager::instance()->getEnumItemName("rkservice::EVOBrokerType", a.m_nBrokerType,
                                                                       rkservice::EVoTraderType(1))),
        UW::sToQs(a.m_strBrokerName),
        UW::sToQs(a.m_strAccountName),
        UW::sToQs(a.m_strAccountId),
    };
    // Runs parallel to texts: entry i of one belongs to entry i of the other, so both arrays and
    // the loop's bound of 4 must change together.
    const int columns[] = {m_nAccountTypeColumn, m_nBrokerColumn, m_nAccountNameColumn, m_nAccountIdColumn};
    for (int i = 0; i < 4; ++i) {
        auto* delegate = dynamic_cast<UW::CBaseTableColumnSimpleTextDelegate*>(m_pTable->columnDelegate(columns[i]));
        // A column without a text delegate is passed over, and the remaining ones are still
        // filled.
        if (!delegate)
            continue;
        delegate->setItemText(rowKey, texts[i], false);
        delegate->setItemClickable(rowKey, false, false);
    }
}

} // namespace KDS
