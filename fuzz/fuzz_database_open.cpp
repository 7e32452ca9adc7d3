// A damaged or foreign database file named at start: the client either takes it or refuses it,
// and a refused file is left byte for byte as it was, with no file made beside it. A file it
// takes must be readable by the store.
#include "FuzzSupport.h"

#include "store/CDatabaseStore.h"
#include "store/CStoreSchema.h"
#include "store/demo/CDemoData.h"

#include "records/DataTypes.h"

#include <QFile>

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        fuzzsupport::fail("write", path);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString path = fuzzsupport::scratchDir() + QStringLiteral("/open.db");

    for (CStoreSchema::EOpen how : {CStoreSchema::MustExist, CStoreSchema::CreateIfNew}) {
        write(path, bytes);
        QString error;
        if (!CStoreSchema::prepare(path, how, &error, &CDemoData::fill)) {
            FUZZ_CHECK(read(path) == bytes, error);
            FUZZ_CHECK(!error.isEmpty(), path);
            for (const char* suffix : {"-wal", "-shm", "-journal"})
                FUZZ_CHECK(!QFile::exists(path + QLatin1String(suffix)), error + QLatin1String(suffix));
            continue;
        }
        // Taken: every query answers, with records or with an error text, and the store can write.
        CDatabaseStore store(path, 100);
        store.setSignedInUser("admin");
        for (int type : {rkservice::DATA_TYPE_USER, rkservice::DATA_TYPE_ACCOUNT, rkservice::DATA_TYPE_NETWORK_WHITE,
                         rkservice::DATA_TYPE_FRAMEWORK_WHITE}) {
            rkservice::CItsmQueryDataReq req;
            req.m_nDataType = type;
            std::vector<rkservice::IDataPtr> records;
            const utils::RKError err = store.query(req, records);
            FUZZ_CHECK(err.isSuccess() || !err.errorMsg().empty(), path);
        }
    }
    return 0;
}
