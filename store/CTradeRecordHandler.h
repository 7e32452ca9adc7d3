#pragma once

#include "IStoreHandler.h"
#include "records/CFieldDesc.h"
#include "records/CTerminalInfo.h"

// Trade records of one kind (statistics, deals or orders) that went through a module, read by
// module name and a range of days. The columns read are the record type's stored fields, by
// their names; deals and orders also carry the terminal they came from. Read only, by the
// service centre alone, for a user with the trade query right.
class CTradeRecordHandler : public IStoreHandler
{
public:
    struct Kind
    {
        int dataType;
        const char* table;       // the store's table
        const char* tableName;   // m_strTableName a request must carry
        const char* dateColumn;  // yyyyMMdd
        const char* orderBy;
        const char* what;        // "交易统计"
        bool hasTerminal;
    };

    explicit CTradeRecordHandler(const Kind& kind);

    int dataType() const override { return m_kind.dataType; }
    bool centreOnly() const override { return true; }
    int readRight() const override;
    QString readName() const override;
    utils::RKError read(const CStoreSql& sql, const rkservice::CItsmQueryDataReq& req,
                        std::vector<rkservice::IDataPtr>& records) const override;

    // The kinds the store serves.
    static const Kind kStats;
    static const Kind kDeals;
    static const Kind kOrders;

private:
    static void attachTerminal(rkservice::IData& record, const rkservice::CTerminalInfoPtr& terminal);

    Kind m_kind;
    std::vector<const rkservice::CFieldDesc*> m_vecFields; // the stored ones, in column order
    QString m_strSelect;
};
