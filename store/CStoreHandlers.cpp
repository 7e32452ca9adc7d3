/*
 * Maps a data type number to the handler that serves it. The first find() builds every handler and
 * the index over them; later calls only look up, and a number without a handler gives null.
 */
#include "CStoreHandlers.h"

#include "CAccountHandler.h"
#include "CAuditTrailHandler.h"
#include "CModuleWhiteHandler.h"
#include "CNetworkWhiteHandler.h"
#include "CTradeRecordHandler.h"
#include "CUsageHandler.h"
#include "CUserHandler.h"

#include <map>
#include <memory>
#include <vector>

namespace {

std::map<int, const IStoreHandler*> buildIndex()
{
    // Static because the index holds plain pointers: this list owns the handlers and keeps them
    // alive after buildIndex() returns.
    static const std::vector<std::unique_ptr<IStoreHandler>> handlers = [] {
        std::vector<std::unique_ptr<IStoreHandler>> list;
        list.emplace_back(new CUserHandler);
        list.emplace_back(new CAccountHandler);
        list.emplace_back(new CNetworkWhiteHandler);
        list.emplace_back(new CModuleWhiteHandler);
        list.emplace_back(new CAuditTrailHandler);
        list.emplace_back(new CUsageHandler);
        list.emplace_back(new CTradeRecordHandler(CTradeRecordHandler::kStats));
        list.emplace_back(new CTradeRecordHandler(CTradeRecordHandler::kDeals));
        list.emplace_back(new CTradeRecordHandler(CTradeRecordHandler::kOrders));
        return list;
    }();
    std::map<int, const IStoreHandler*> index;
    // Each handler names its own type; if two gave the same number, the later in the list would
    // win.
    for (const auto& h : handlers)
        index[h->dataType()] = h.get();
    return index;
}

} // namespace

const IStoreHandler* CStoreHandlers::find(int dataType)
{
    static const std::map<int, const IStoreHandler*> index = buildIndex();
    auto it = index.find(dataType);
    return it == index.end() ? nullptr : it->second;
}
