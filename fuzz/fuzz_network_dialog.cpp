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
// decimal part above 255 is refused, and a plain dotted quad (inet_pton's form, spaces around it
// aside) is taken. Other texts (signs, letters, inner blanks, odd white space) are left to the
// dialog. numbers gets the four values of a plain quad.
Verdict addressVerdict(const QString& text, std::string& numbers)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return Invalid;
    for (const QString& part : parts) {
        if (part.trimmed().isEmpty())
            return Invalid;
        const std::string p = part.toStdString();
        if (p.find_first_not_of("0123456789") == std::string::npos) {
            unsigned long long v = 0;
            const auto r = std::from_chars(p.data(), p.data() + p.size(), v);
            if (r.ec == std::errc::result_out_of_range || v > 255)
                return Invalid;
        }
    }
    std::string plain = text.toStdString();
    plain.erase(0, plain.find_first_not_of(' '));
    plain.erase(plain.find_last_not_of(' ') + 1);
    in_addr a;
    if (plain.find('\0') != std::string::npos || inet_pton(AF_INET, plain.c_str(), &a) != 1)
        return Either;
    char buf[INET_ADDRSTRLEN];
    numbers = inet_ntop(AF_INET, &a, buf, sizeof buf);
    return Valid;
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

// The port's number as text ("0443" is 443).
std::string portNumber(const QString& port)
{
    const std::string p = port.toStdString();
    unsigned long v = 0;
    std::from_chars(p.data(), p.data() + p.size(), v);
    return std::to_string(v);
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

    // Endpoints equal as typed are taken; others may also be, once brought to one form.
    const bool sameEndpoint = address.toUtf8() == existingAddress.toUtf8() && typedPort.toUtf8() == existingPort.toUtf8();
    std::string numbers;
    const Verdict verdict = addressVerdict(address, numbers);
    const QString detail = QStringLiteral("name=%1 address=%2 port=%3 edit=%4 custom=%5 message=%6")
                               .arg(name, address, typedPort)
                               .arg(editMode)
                               .arg(custom)
                               .arg(message);
    const QString noUsers = QStringLiteral("请选择应用用户");
    // What may follow once name and address pass.
    auto laterChecks = [&](bool addressTaken) {
        QStringList allowed;
        if (!editMode && !typedPort.isEmpty() && addressTaken)
            return QStringList{ENDPOINT_TAKEN};
        // No connection has port 0: a new entry with it is refused like any invalid port.
        if (!editMode && !typedPort.isEmpty() && portNumber(typedPort) == "0")
            return QStringList{QStringLiteral("连接端口无效")};
        if (!editMode && !typedPort.isEmpty())
            allowed << ENDPOINT_TAKEN;
        if (!editMode && typedPort.isEmpty())
            return QStringList{PORT_MISSING};
        allowed << QString() << PORT_MISSING;
        if (custom)
            allowed << noUsers;
        return allowed;
    };
    if (name.isEmpty()) {
        FUZZ_CHECK(message == NAME_MISSING, detail);
    } else if (!editMode && name.toUtf8() == existingName.toUtf8()) {
        FUZZ_CHECK(message == NAME_TAKEN, detail);
    } else if (address.isEmpty()) {
        FUZZ_CHECK(message == ADDRESS_MISSING, detail);
    } else if (verdict == Invalid) {
        FUZZ_CHECK(message == ADDRESS_INVALID, detail);
    } else if (verdict == Valid) {
        QStringList allowed = laterChecks(sameEndpoint);
        if (!editMode && !typedPort.isEmpty() && !sameEndpoint)
            allowed.removeAll(PORT_MISSING);
        FUZZ_CHECK(allowed.contains(message), detail);
        if (!custom && !editMode && !typedPort.isEmpty() && portNumber(typedPort) != "0" && existingAddress.isEmpty())
            FUZZ_CHECK(message.isEmpty(), detail);
    } else {
        FUZZ_CHECK(message == ADDRESS_INVALID || laterChecks(sameEndpoint).contains(message), detail);
    }
    const bool accepted = dlg->result() == QDialog::Accepted;
    FUZZ_CHECK(accepted == message.isEmpty(), detail);

    if (accepted) {
        // What the panel sends is what was typed: name and remark byte for byte, the address and
        // port as typed or in their plain numeric form.
        boost::shared_ptr<rkservice::CNetworkConnectWhite> rec;
        dlg->getData(rec);
        FUZZ_CHECK(rec, detail);
        FUZZ_CHECK(rec->m_strName == name.toUtf8().toStdString(), detail);
        if (verdict == Valid)
            FUZZ_CHECK(rec->m_strAddress == address.toUtf8().toStdString() || rec->m_strAddress == numbers, detail);
        if (!typedPort.isEmpty())
            FUZZ_CHECK(rec->m_strPort == typedPort.toUtf8().toStdString() || rec->m_strPort == portNumber(typedPort), detail);
        FUZZ_CHECK(rec->m_strRemark == remarkEdit->text().toUtf8().toStdString(), detail);
        // No user was ticked, so either scope stores no user ids.
        FUZZ_CHECK(rec->m_vecUserIds.empty(), detail);
        dlg->show();
    }
    return 0;
}
