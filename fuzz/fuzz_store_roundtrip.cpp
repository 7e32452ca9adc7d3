// The SQLite store's operations: whatever valid UTF-8 goes into a record comes back byte for byte
// after add, save and force stop, delete removes exactly that entry, and an operation carrying
// a revision from before the entry's last change is refused. Texts holding U+FFFE or U+FFFF
// (which SQLite's driver would read back as U+FFFD) are refused, and change nothing.
#include "FuzzSupport.h"

#include "store/CDatabaseStore.h"
#include "store/CStoreSchema.h"
#include "store/demo/CDemoData.h"

#include "records/CFrameWorkWhite.h"
#include "records/CNetworkConnectWhite.h"
#include "records/DataTypes.h"

#include <algorithm>


using namespace rkservice;

namespace {

std::string text(FuzzedDataProvider& fdp, size_t max = 48)
{
    // Only valid UTF-8 is promised to come back; invalid bytes are replaced before they go in.
    return fuzzsupport::consumeText(fdp, max).toUtf8().toStdString();
}

// The two byte sequences are U+FFFE and U+FFFF in UTF-8. Since the texts are valid UTF-8, a match
// can't straddle two characters.
bool unstorable(const std::string& t)
{
    return t.find("\xEF\xBF\xBE") != std::string::npos || t.find("\xEF\xBF\xBF") != std::string::npos;
}

// One such text is enough for the whole list, and with it the whole operation, to be refused.
bool unstorable(const std::vector<std::string>& v)
{
    return std::any_of(v.begin(), v.end(), [](const std::string& t) { return unstorable(t); });
}

// Nothing here removes empty or repeated entries, and callers compare whole vectors, so the store
// must keep count and order as well as content.
std::vector<std::string> texts(FuzzedDataProvider& fdp)
{
    std::vector<std::string> out(fdp.ConsumeIntegralInRange(0, 3));
    for (std::string& s : out)
        s = text(fdp, 16);
    return out;
}

// Opened on first use, after the schema is prepared, and shared by all later inputs. Entries
// therefore outlive an input unless it deletes them, which is why network and module end with a
// delete.
CDatabaseStore& store()
{
    static CDatabaseStore* s = [] {
        fuzzsupport::initApplication();
        const QString path = fuzzsupport::scratchDir() + QStringLiteral("/store.db");
        QString error;
        if (!CStoreSchema::prepare(path, CStoreSchema::CreateIfNew, &error, &CDemoData::fill))
            fuzzsupport::fail("prepare", error);
        auto* st = new CDatabaseStore(path);
        st->setSignedInUser("admin");
        return st;
    }();
    return *s;
}

// Sends one record per request and hands the error back unchecked, because callers expect a
// refusal in some cases.
utils::RKError operate(int dataType, int op, const IDataPtr& record)
{
    COperateDataReq req;
    req.m_nDataType = dataType;
    req.m_nOperateType = op;
    req.m_vecDatas = {record};
    return store().operate(req);
}

// T must be the record class that belongs to dataType: the cast gives null for any other, and find
// dereferences each pointer. A failed query ends the run here, so callers can take the result as
// complete.
template <class T>
std::vector<boost::shared_ptr<T>> all(int dataType)
{
    CItsmQueryDataReq req;
    req.m_nDataType = dataType;
    std::vector<IDataPtr> data;
    const utils::RKError err = store().query(req, data);
    FUZZ_CHECK(err.isSuccess(), QString::fromStdString(err.errorMsg()));
    std::vector<boost::shared_ptr<T>> out;
    for (const IDataPtr& d : data)
        out.push_back(boost::dynamic_pointer_cast<T>(d));
    return out;
}

// Queries afresh on each call, so the result shows what the store holds now and not what a caller
// sent. Names are compared byte for byte; a null pointer means there is no such entry.
template <class T>
boost::shared_ptr<T> find(int dataType, const std::string& name)
{
    for (const auto& r : all<T>(dataType))
        if (r->m_strName == name)
            return r;
    return {};
}

// Passing the size keeps text after an embedded NUL in the report.
QString show(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

// Compared in full with the store's error, so that a refusal for some other reason doesn't count
// as a stale revision. The two texts must change together.
const char* const kStale = "该记录已被他人修改, 请刷新后重试";

// Takes one entry through add, save, a stale delete and a real delete, reading it back from the
// store after each change. The entry count must end where it began.
void network(FuzzedDataProvider& fdp)
{
    const int dt = DATA_TYPE_NETWORK_WHITE;
    boost::shared_ptr<CNetworkConnectWhite> rec(new CNetworkConnectWhite());
    rec->m_strName = text(fdp, 32);
    rec->m_strAddress = text(fdp);
    rec->m_strPort = text(fdp, 8);
    rec->m_strRemark = text(fdp);
    rec->m_vecUserIds = texts(fdp);
    const size_t before = all<CNetworkConnectWhite>(dt).size();
    // Looked up before the add, since afterwards the new entry itself would be found.
    const bool taken = bool(find<CNetworkConnectWhite>(dt, rec->m_strName)); // a demo entry's name
    const utils::RKError added = operate(dt, OPERATE_ADD, rec);
    // These are all the grounds on which an add may fail; any other refusal fails the check
    // further down. Nothing was stored, so there is nothing to delete before returning.
    if (rec->m_strName.empty() || taken || unstorable(rec->m_strName) || unstorable(rec->m_strAddress) ||
        unstorable(rec->m_strPort) || unstorable(rec->m_strRemark) || unstorable(rec->m_vecUserIds)) {
        FUZZ_CHECK(!added.isSuccess() && all<CNetworkConnectWhite>(dt).size() == before, show(rec->m_strName));
        return;
    }
    FUZZ_CHECK(added.isSuccess(), show(added.errorMsg()));
    auto back = find<CNetworkConnectWhite>(dt, rec->m_strName);
    FUZZ_CHECK(back, show(rec->m_strName));
    FUZZ_CHECK(back->m_strAddress == rec->m_strAddress && back->m_strPort == rec->m_strPort &&
                   back->m_strRemark == rec->m_strRemark && back->m_vecUserIds == rec->m_vecUserIds,
               show(rec->m_strName));

    const int addedRevision = back->m_nRevision;
    // The save must carry the revision the add gave the entry. rec keeps this number afterwards,
    // which makes it the outdated copy for the delete below.
    rec->m_nRevision = addedRevision;
    rec->m_strRemark = text(fdp);
    rec->m_vecUserIds = texts(fdp);
    const utils::RKError saved = operate(dt, OPERATE_SAVE, rec);
    const bool refused = unstorable(rec->m_strRemark) || unstorable(rec->m_vecUserIds);
    FUZZ_CHECK(saved.isSuccess() == !refused, show(rec->m_strName) + QStringLiteral(": ") + show(saved.errorMsg()));
    // A refused save must leave the entry as added, so the expected values then come from back,
    // read before the save.
    const auto stored = find<CNetworkConnectWhite>(dt, rec->m_strName);
    FUZZ_CHECK(stored && stored->m_strRemark == (refused ? back->m_strRemark : rec->m_strRemark) &&
                   stored->m_vecUserIds == (refused ? back->m_vecUserIds : rec->m_vecUserIds),
               show(rec->m_strName));
    if (!refused) {
        // A delete of the entry as it was before the save would throw that save away unseen.
        const utils::RKError stale = operate(dt, OPERATE_DELETE, rec);
        FUZZ_CHECK(!stale.isSuccess() && stale.errorMsg() == kStale, show(rec->m_strName));
        FUZZ_CHECK(stored->m_nRevision != addedRevision, show(rec->m_strName));
    }

    // stored was read after the save attempt, so its revision is current whether the save was
    // taken or refused. rec would be turned down here after a successful save.
    FUZZ_CHECK(operate(dt, OPERATE_DELETE, stored).isSuccess(), show(rec->m_strName));
    FUZZ_CHECK(!find<CNetworkConnectWhite>(dt, rec->m_strName) && all<CNetworkConnectWhite>(dt).size() == before,
               show(rec->m_strName));
}

// Follows the same course as network, with a force stop in place of the save, and compares the
// blacklist after it.
void module(FuzzedDataProvider& fdp)
{
    const int dt = DATA_TYPE_FRAMEWORK_WHITE;
    boost::shared_ptr<CFrameWorkWhite> rec(new CFrameWorkWhite());
    rec->m_strName = text(fdp, 32);
    // Any text will do: the store is expected to take it whatever its length or digits, as the
    // form of an MD5 is not among the grounds for refusal below.
    rec->m_strMd5 = text(fdp, 34);
    rec->m_strRemark = text(fdp);
    rec->m_vecUserIds = texts(fdp);
    rec->m_vecBlackList = texts(fdp);
    const size_t before = all<CFrameWorkWhite>(dt).size();
    const bool taken = bool(find<CFrameWorkWhite>(dt, rec->m_strName));
    const utils::RKError added = operate(dt, OPERATE_ADD, rec);
    if (rec->m_strName.empty() || taken || unstorable(rec->m_strName) || unstorable(rec->m_strMd5) ||
        unstorable(rec->m_strRemark) || unstorable(rec->m_vecUserIds) || unstorable(rec->m_vecBlackList)) {
        FUZZ_CHECK(!added.isSuccess() && all<CFrameWorkWhite>(dt).size() == before, show(rec->m_strName));
        return;
    }
    FUZZ_CHECK(added.isSuccess(), show(added.errorMsg()));
    auto back = find<CFrameWorkWhite>(dt, rec->m_strName);
    FUZZ_CHECK(back, show(rec->m_strName));
    // Run info was never set on rec, so a new entry must come back without any.
    FUZZ_CHECK(back->m_strMd5 == rec->m_strMd5 && back->m_strRemark == rec->m_strRemark &&
                   back->m_vecUserIds == rec->m_vecUserIds && back->m_vecBlackList == rec->m_vecBlackList &&
                   back->m_mapRunInfo.empty(),
               show(rec->m_strName));

    rec->m_nRevision = back->m_nRevision;
    rec->m_vecBlackList = texts(fdp);
    const bool refused = unstorable(rec->m_vecBlackList);
    const utils::RKError stopped = operate(dt, OPERATE_FORCE_STOP, rec);
    FUZZ_CHECK(stopped.isSuccess() == !refused, show(rec->m_strName) + QStringLiteral(": ") + show(stopped.errorMsg()));
    const auto stored = find<CFrameWorkWhite>(dt, rec->m_strName);
    FUZZ_CHECK(stored && stored->m_vecBlackList == (refused ? back->m_vecBlackList : rec->m_vecBlackList), show(rec->m_strName));
    // The repeated request holds the very blacklist now stored, yet it must fail: the revision
    // decides, not a comparison of contents.
    if (!refused) {
        // A second force stop from the copy read before the first: its blacklist is out of date.
        const utils::RKError stale = operate(dt, OPERATE_FORCE_STOP, rec);
        FUZZ_CHECK(!stale.isSuccess() && stale.errorMsg() == kStale, show(rec->m_strName));
    }

    // Needs the revision read after the force stop, as in network.
    FUZZ_CHECK(operate(dt, OPERATE_DELETE, stored).isSuccess(), show(rec->m_strName));
    FUZZ_CHECK(!find<CFrameWorkWhite>(dt, rec->m_strName) && all<CFrameWorkWhite>(dt).size() == before,
               show(rec->m_strName));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    store();
    FuzzedDataProvider fdp(data, size);
    // The first draw picks the record kind, and an empty input yields false and so takes the
    // network path.
    if (fdp.ConsumeBool())
        module(fdp);
    else
        network(fdp);
    return 0;
}
