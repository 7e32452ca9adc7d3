/*
 * Maps a data type to its field table and to a fresh record, so callers can handle trade
 * statistics, deals and orders without naming their classes.
 */
#include "records/CRecordFields.h"

#include "records/CDealDetail.h"
#include "records/COrderDetail.h"
#include "records/CTradeStatsDetail.h"
#include "records/DataTypes.h"

namespace rkservice {

const std::vector<CFieldDesc>* CRecordFields::of(int dataType)
{
    switch (dataType) {
    case DATA_TYPE_TRADE_STATS: return &CTradeStatsDetail::fields();
    case DATA_TYPE_DEAL: return &CDealDetail::fields();
    case DATA_TYPE_ORDER: return &COrderDetail::fields();
    default: return nullptr;
    }
}

// The cases must pair with those in of(): the accessors cast the record to the table's type
// unchecked, so a mismatch would be undefined behaviour. An unlisted data type gives an empty
// pointer, which callers must test.
IDataPtr CRecordFields::create(int dataType)
{
    switch (dataType) {
    case DATA_TYPE_TRADE_STATS: return IDataPtr(new CTradeStatsDetail);
    case DATA_TYPE_DEAL: return IDataPtr(new CDealDetail);
    case DATA_TYPE_ORDER: return IDataPtr(new COrderDetail);
    default: return IDataPtr();
    }
}

} // namespace rkservice
