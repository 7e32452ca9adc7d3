// The run detail dialog's run entries: arbitrary keys ("user:address:more") and blacklists. The
// rows shown and the force stop sent must match the split computed here on its own.
#include "FuzzSupport.h"

#include "CFakeStore.h"
#include "CModalDriver.h"
#include "CTestEnvironment.h"

#include "kit/CStandardSimpleTable.h"
#include "kit/StringConv.h"
#include "monitor/CRunDetailDialog.h"
#include "records/DataTypes.h"

#include <algorithm>

namespace {

// Splits at every ':', empty parts kept.
std::vector<std::string> split(const std::string& key)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t colon; (colon = key.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(key.substr(start, colon - start));
    parts.push_back(key.substr(start));
    return parts;
}

struct Fixture
{
    Fixture()
    {
        fuzzsupport::initApplication();
        CTestEnvironment::initProcess();
        env.reset(new CTestEnvironment());
        env->setRights({12534});
        driver.reset(new CModalDriver()); // closes the box that reports a force stop
        dialog = new KDS::CRunDetailDialog(nullptr);
        runs = dialog->findChild<UW::CStandardSimpleTable*>();
    }
    std::unique_ptr<CTestEnvironment> env;
    std::unique_ptr<CModalDriver> driver;
    KDS::CRunDetailDialog* dialog = nullptr;
    UW::CStandardSimpleTable* runs = nullptr;
};

std::string text(FuzzedDataProvider& fdp, size_t max)
{
    // Valid UTF-8, so that what the table shows can be compared with the key's parts.
    return fuzzsupport::consumeText(fdp, max).toUtf8().toStdString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture f;
    FuzzedDataProvider fdp(data, size);
    boost::shared_ptr<rkservice::CFrameWorkWhite> record(new rkservice::CFrameWorkWhite());
    record->m_strName = "mdl_basket";
    for (int n = fdp.ConsumeIntegralInRange(0, 4); n > 0; --n)
        record->m_vecBlackList.push_back(text(fdp, 8));
    while (fdp.remaining_bytes() > 0 && record->m_mapRunInfo.size() < 8) {
        const std::string key = text(fdp, 40);
        record->m_mapRunInfo[key] = text(fdp, 20);
    }
    f.env->centre().clearRequests();
    f.dialog->setData(record);
    CTestEnvironment::settle();

    // Expected: in key order, entries of three parts or more; a barred user's run is stopped, not listed.
    struct Row
    {
        QString user, address, started;
    };
    std::vector<Row> rows;
    bool stop = false;
    for (const auto& run : record->m_mapRunInfo) {
        const std::vector<std::string> parts = split(run.first);
        if (parts.size() < 3)
            continue;
        const std::vector<std::string>& barred = record->m_vecBlackList;
        if (std::find(barred.begin(), barred.end(), parts[0]) != barred.end()) {
            stop = true;
            continue;
        }
        rows.push_back({UW::sToQs(parts[0]), UW::sToQs(parts[1]), UW::sToQs(run.second)});
    }
    QString detail = QStringLiteral("keys:");
    for (const auto& run : record->m_mapRunInfo)
        detail += QStringLiteral(" [%1]").arg(UW::sToQs(run.first));
    FUZZ_CHECK(f.runs->rowCount() == int(rows.size()), detail);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int row = int(r);
        FUZZ_CHECK(f.runs->itemText(row, 0) == rows[r].user && f.runs->itemText(row, 1) == rows[r].address &&
                       f.runs->itemText(row, 2) == rows[r].started,
                   detail + QStringLiteral(" row %1: %2 %3").arg(row).arg(f.runs->itemText(row, 0), f.runs->itemText(row, 1)));
    }
    // A barred user still running is stopped at once, with the record as it stands.
    const std::vector<CFakeStore::Request> sent = f.env->centre().operations(rkservice::DATA_TYPE_FRAMEWORK_WHITE);
    FUZZ_CHECK(sent.size() == (stop ? 1u : 0u), detail);
    if (stop)
        FUZZ_CHECK(sent[0].operate.m_nOperateType == rkservice::OPERATE_FORCE_STOP, detail);
    return 0;
}
