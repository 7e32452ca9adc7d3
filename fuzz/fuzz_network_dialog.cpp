// The network entry dialog's save path: fields typed in, save clicked, the message line and
// the record read back checked against the address rule computed here on its own.
#include "FuzzSupport.h"

#include "kit/CLineEdit.h"
#include "kit/CRadioButton.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "network/COperatorNetworkConnectDialog.h"

#include <arpa/inet.h>
#include <charconv>

using fuzzsupport::byId;

namespace {

const QString NAME_MISSING = QStringLiteral("请输入网络连接名称");
const QString NAME_TAKEN = QStringLiteral("该网络连接名称在白名单中已经存在");
const QString ADDRESS_MISSING = QStringLiteral("请输入连接地址");
const QString ADDRESS_INVALID = QStringLiteral("连接地址无效");
const QString ENDPOINT_TAKEN = QStringLiteral("该网络连接地址和端口在白名单中已存在");
const QString PORT_MISSING = QStringLiteral("请输入连接端口");

enum Verdict { Valid, Invalid, Either };

// What any sound reading of the rule must say: four non-empty dotted parts are needed, a plain
// decimal part above 255 is refused, and an address inet_pton takes is accepted. Other parts
// (signs, letters, inner spaces) are left to the dialog.
Verdict addressVerdict(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QStringList parts = trimmed.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return Invalid;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return Invalid;
        const std::string p = part.toStdString();
        if (p.find_first_not_of("0123456789") == std::string::npos) {
            unsigned long long v = 0;
            const auto r = std::from_chars(p.data(), p.data() + p.size(), v);
            if (r.ec == std::errc::result_out_of_range || v > 255)
                return Invalid;
        }
    }
    in_addr a;
    if (inet_pton(AF_INET, trimmed.toStdString().c_str(), &a) == 1)
        return Valid;
    return Either;
}

// The port edit holds only what its validator let through: digits, 0..65535.
bool portTextPlausible(const QString& port)
{
    if (port.isEmpty())
        return true;
    const std::string p = port.toStdString();
    unsigned long v = 0;
    const auto r = std::from_chars(p.data(), p.data() + p.size(), v);
    return r.ptr == p.data() + p.size() && r.ec == std::errc() && v <= 65535;
}

KDS::COperatorNetworkConnectDialog* dialog()
{
    // One dialog, prepared before each use, as the panel keeps it.
    static KDS::COperatorNetworkConnectDialog* d = [] {
        fuzzsupport::initApplication();
        auto* dlg = new KDS::COperatorNetworkConnectDialog(nullptr);
        dlg->show();
        return dlg;
    }();
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    KDS::COperatorNetworkConnectDialog* dlg = dialog();

    const bool editMode = fdp.ConsumeBool();
    const bool custom = fdp.ConsumeBool();
    const QString existingName = fuzzsupport::consumeText(fdp, 16);
    const QString existingAddress = fuzzsupport::consumeText(fdp, 24);
    const QString existingPort = fuzzsupport::consumeText(fdp, 8);
    const QString name = fuzzsupport::consumeText(fdp, 32);
    const QString address = fuzzsupport::consumeText(fdp, 40);
    const QString port = fuzzsupport::consumeText(fdp, 10);
    const std::string rest = fdp.ConsumeRemainingBytesAsString();
    const QString remark = QString::fromUtf8(rest.data(), int(rest.size()));

    KDS::COperatorNetworkConnectDialog::RecordMap existing;
    boost::shared_ptr<rkservice::CNetworkConnectWhite> old(new rkservice::CNetworkConnectWhite());
    old->m_strName = existingName.toUtf8().toStdString();
    old->m_strAddress = existingAddress.toUtf8().toStdString();
    old->m_strPort = existingPort.toUtf8().toStdString();
    existing[old->m_strName] = old;
    dlg->setExistRecords(existing, editMode);
    dlg->clearData();
    dlg->setResult(0);

    UW::CLineEdit* nameEdit = byId<UW::CLineEdit>(dlg, 2);
    UW::CLineEdit* addressEdit = byId<UW::CLineEdit>(dlg, 3);
    UW::CLineEdit* portEdit = byId<UW::CLineEdit>(dlg, 4);
    UW::CLineEdit* remarkEdit = byId<UW::CLineEdit>(dlg, 9);
    nameEdit->setText(name);
    addressEdit->setText(address);
    fuzzsupport::type(portEdit, port);
    remarkEdit->setText(remark);
    byId<UW::CRadioButton>(dlg, custom ? 8 : 7)->click();
    byId<UW::CSmallNormalButton>(dlg, 0)->click();

    QString message;
    for (UW::CSimpleTextWidget* w : dlg->findChildren<UW::CSimpleTextWidget*>())
        if (w->colorKey() == QLatin1String("clr_global_rise"))
            message = w->text();

    const QString typedPort = portEdit->text();
    FUZZ_CHECK(portTextPlausible(typedPort), typedPort);
    FUZZ_CHECK(nameEdit->text() == name && addressEdit->text() == address, name + QLatin1Char('|') + address);

    const bool endpointTaken = !editMode && !typedPort.isEmpty() && address.toUtf8() == existingAddress.toUtf8() &&
                               typedPort.toUtf8() == existingPort.toUtf8();
    const Verdict verdict = addressVerdict(address);
    const QString detail = QStringLiteral("name=%1 address=%2 port=%3 message=%4").arg(name, address, typedPort, message);
    if (name.isEmpty()) {
        FUZZ_CHECK(message == NAME_MISSING, detail);
    } else if (!editMode && name.toUtf8() == existingName.toUtf8()) {
        FUZZ_CHECK(message == NAME_TAKEN, detail);
    } else if (address.isEmpty()) {
        FUZZ_CHECK(message == ADDRESS_MISSING, detail);
    } else if (verdict == Invalid) {
        FUZZ_CHECK(message == ADDRESS_INVALID, detail);
    } else if (verdict == Valid) {
        if (endpointTaken)
            FUZZ_CHECK(message == ENDPOINT_TAKEN, detail);
        else if (typedPort.isEmpty())
            FUZZ_CHECK(message == PORT_MISSING, detail);
        else
            FUZZ_CHECK(message.isEmpty(), detail);
    } else {
        FUZZ_CHECK(message.isEmpty() || message == ADDRESS_INVALID || message == ENDPOINT_TAKEN ||
                       message == PORT_MISSING,
                   detail);
    }
    const bool accepted = dlg->result() == QDialog::Accepted;
    FUZZ_CHECK(accepted == message.isEmpty(), detail);

    if (accepted) {
        // What the panel sends is what was typed, byte for byte.
        boost::shared_ptr<rkservice::CNetworkConnectWhite> rec;
        dlg->getData(rec);
        FUZZ_CHECK(rec, detail);
        FUZZ_CHECK(rec->m_strName == name.toUtf8().toStdString(), detail);
        FUZZ_CHECK(rec->m_strAddress == address.toUtf8().toStdString(), detail);
        FUZZ_CHECK(rec->m_strPort == typedPort.toUtf8().toStdString(), detail);
        FUZZ_CHECK(rec->m_strRemark == remarkEdit->text().toUtf8().toStdString(), detail);
        // No user was ticked, so either scope stores no user ids.
        FUZZ_CHECK(rec->m_vecUserIds.empty(), detail);
        dlg->show();
    }
    return 0;
}
