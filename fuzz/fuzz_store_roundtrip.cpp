// The SQLite store's operations: whatever valid UTF-8 goes into a record comes back byte for byte
// after add, save and force stop, and delete removes exactly that entry.
#include "FuzzSupport.h"

#include "CDatabaseStore.h"
#include "CStoreSchema.h"

#include "records/CFrameWorkWhite.h"
#include "records/CNetworkConnectWhite.h"
#include "records/DataTypes.h"


using namespace rkservice;

namespace {

std::string text(FuzzedDataProvider& fdp, size_t max = 48)
{
    // Only valid UTF-8 is promised to come back; invalid bytes are replaced before they go in.
    // SQLite reads U+FFFE and U+FFFF back as U+FFFD through the UTF-16 interface Qt uses, so
    // those two are left out here (a known limit of the SQLite store).
    QString t = fuzzsupport::consumeText(fdp, max);
    t.replace(QChar(0xFFFE), QChar(0xFFFD)).replace(QChar(0xFFFF), QChar(0xFFFD));
    return t.toUtf8().toStdString();
}

std::vector<std::string> texts(FuzzedDataProvider& fdp)
{
    std::vector<std::string> out(fdp.ConsumeIntegralInRange(0, 3));
    for (std::string& s : out)
        s = text(fdp, 16);
    return out;
}

CDatabaseStore& store()
{
    static CDatabaseStore* s = [] {
        fuzzsupport::initApplication();
        const QString path = fuzzsupport::scratchDir() + QStringLiteral("/store.db");
        QString error;
        if (!CStoreSchema::prepare(path, CStoreSchema::CreateIfNew, &error))
            fuzzsupport::fail("prepare", error);
        auto* st = new CDatabaseStore(path);
        st->setSignedInUser("admin");
        return st;
    }();
    return *s;
}

utils::RKError operate(int dataType, int op, const IDataPtr& record)
{
    COperateDataReq req;
    req.m_nDataType = dataType;
    req.m_nOperateType = op;
    req.m_vecDatas = {record};
    return store().operate(req);
}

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

template <class T>
boost::shared_ptr<T> find(int dataType, const std::string& name)
{
    for (const auto& r : all<T>(dataType))
        if (r->m_strName == name)
            return r;
    return {};
}

QString show(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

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
    const bool taken = bool(find<CNetworkConnectWhite>(dt, rec->m_strName)); // a demo entry's name
    const utils::RKError added = operate(dt, OPERATE_ADD, rec);
    if (rec->m_strName.empty() || taken) {
        FUZZ_CHECK(!added.isSuccess() && all<CNetworkConnectWhite>(dt).size() == before, show(rec->m_strName));
        return;
    }
    FUZZ_CHECK(added.isSuccess(), show(added.errorMsg()));
    auto back = find<CNetworkConnectWhite>(dt, rec->m_strName);
    FUZZ_CHECK(back, show(rec->m_strName));
    FUZZ_CHECK(back->m_strAddress == rec->m_strAddress && back->m_strPort == rec->m_strPort &&
                   back->m_strRemark == rec->m_strRemark && back->m_vecUserIds == rec->m_vecUserIds,
               show(rec->m_strName));

    rec->m_strRemark = text(fdp);
    rec->m_vecUserIds = texts(fdp);
    FUZZ_CHECK(operate(dt, OPERATE_SAVE, rec).isSuccess(), show(rec->m_strName));
    back = find<CNetworkConnectWhite>(dt, rec->m_strName);
    FUZZ_CHECK(back && back->m_strRemark == rec->m_strRemark && back->m_vecUserIds == rec->m_vecUserIds,
               show(rec->m_strName));

    FUZZ_CHECK(operate(dt, OPERATE_DELETE, rec).isSuccess(), show(rec->m_strName));
    FUZZ_CHECK(!find<CNetworkConnectWhite>(dt, rec->m_strName) && all<CNetworkConnectWhite>(dt).size() == before,
               show(rec->m_strName));
}

void module(FuzzedDataProvider& fdp)
{
    const int dt = DATA_TYPE_FRAMEWORK_WHITE;
    boost::shared_ptr<CFrameWorkWhite> rec(new CFrameWorkWhite());
    rec->m_strName = text(fdp, 32);
    rec->m_strMd5 = text(fdp, 34);
    rec->m_strRemark = text(fdp);
    rec->m_vecUserIds = texts(fdp);
    rec->m_vecBlackList = texts(fdp);
    const size_t before = all<CFrameWorkWhite>(dt).size();
    const bool taken = bool(find<CFrameWorkWhite>(dt, rec->m_strName));
    const utils::RKError added = operate(dt, OPERATE_ADD, rec);
    if (rec->m_strName.empty() || taken) {
        FUZZ_CHECK(!added.isSuccess() && all<CFrameWorkWhite>(dt).size() == before, show(rec->m_strName));
        return;
    }
    FUZZ_CHECK(added.isSuccess(), show(added.errorMsg()));
    auto back = find<CFrameWorkWhite>(dt, rec->m_strName);
    FUZZ_CHECK(back, show(rec->m_strName));
    FUZZ_CHECK(back->m_strMd5 == rec->m_strMd5 && back->m_strRemark == rec->m_strRemark &&
                   back->m_vecUserIds == rec->m_vecUserIds && back->m_vecBlackList == rec->m_vecBlackList &&
                   back->m_mapRunInfo.empty(),
               show(rec->m_strName));

    rec->m_vecBlackList = texts(fdp);
    FUZZ_CHECK(operate(dt, OPERATE_FORCE_STOP, rec).isSuccess(), show(rec->m_strName));
    back = find<CFrameWorkWhite>(dt, rec->m_strName);
    FUZZ_CHECK(back && back->m_vecBlackList == rec->m_vecBlackList, show(rec->m_strName));

    FUZZ_CHECK(operate(dt, OPERATE_DELETE, rec).isSuccess(), show(rec->m_strName));
    FUZZ_CHECK(!find<CFrameWorkWhite>(dt, rec->m_strName) && all<CFrameWorkWhite>(dt).size() == before,
               show(rec->m_strName));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    store();
    FuzzedDataProvider fdp(data, size);
    if (fdp.ConsumeBool())
        module(fdp);
    else
        network(fdp);
    return 0;
}
