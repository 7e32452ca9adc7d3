// Stored user ids of both entry dialogs: a record with arbitrary id texts is loaded and saved again.
// Every listed user whose id one of the texts names (read here on its own) is kept, and nothing
// that no text names comes back.
#include "FuzzSupport.h"

#include "kit/CRadioButton.h"
#include "module/COperatorStrengthenTradeDialog.h"
#include "network/COperatorNetworkConnectDialog.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace {

// Leading white space and a sign are allowed, reading stops at the first non-digit; a text
// without digits, or with a value beyond int, names no user.
bool namedId(const std::string& text, int& id)
{
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    // An empty text, or one of white space alone, ends here before text[i] is read.
    if (i == std::string::npos)
        return false;
    std::string digits;
    if (text[i] == '+' || text[i] == '-')
        digits += text[i++];
    // std::from_chars accepts a leading minus but no plus, so a plus is dropped: "+5" becomes "5",
    // while "-5" stays as it is.
    if (digits == "+")
        digits.clear();
    // The search starts behind the sign, so " 12ab" gives "12", and "+-5" gives no digits at all,
    // which from_chars then refuses.
    const size_t end = text.find_first_not_of("0123456789", i);
    digits += text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    long long v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v < INT_MIN || v > INT_MAX)
        return false;
    id = int(v);
    return true;
}

template <class Dialog>
Dialog* dialog()
{
    // One dialog per template type, built at the first call and reused by every later input, so
    // each input meets whatever state the last one left. The application is initialised first
    // because Qt widgets need one.
    static Dialog* d = [] {
        fuzzsupport::initApplication();
        return new Dialog(nullptr);
    }();
    return d;
}

template <class Dialog, class Record>
std::set<int> ticked(const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users,
                     const std::vector<std::string>& ids, bool& custom)
{
    Dialog* dlg = dialog<Dialog>();
    // The users go in before the record, so that its ids are not matched against the previous
    // input's list.
    dlg->setUserList(users);
    boost::shared_ptr<Record> stored(new Record());
    stored->m_strName = "entry";
    stored->m_vecUserIds = ids;
    dlg->setData(stored);
    custom = false;
    for (UW::CRadioButton* r : dlg->template findChildren<UW::CRadioButton*>())
        if (r->text() == QStringLiteral("自定义"))
            custom = r->isChecked();
    boost::shared_ptr<Record> out(new Record());
    dlg->getData(out);
    std::set<int> result;
    // std::stoi throws on a text that does not start with a number, which ends the run; the set
    // drops repeats.
    for (const std::string& t : out->m_vecUserIds)
        result.insert(std::stoi(t));
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    const bool moduleDialog = fdp.ConsumeBool();
    std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>> users;
    std::set<int> userIds;
    for (int n = fdp.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        boost::shared_ptr<rkservice::CItsmUserInfo> u(new rkservice::CItsmUserInfo());
        // Ids span the whole int range, so negative and repeated ones can occur.
        u->m_nUserId = fdp.ConsumeIntegral<int>();
        u->m_strUserName = "user" + std::to_string(u->m_nUserId);
        users.push_back(u);
        userIds.insert(u->m_nUserId);
    }
    std::vector<std::string> texts;
    std::set<int> offered, named;
    while (fdp.remaining_bytes() > 0 && texts.size() < 8) {
        texts.push_back(fdp.ConsumeRandomLengthString(24));
        int id = 0;
        // With users 5 and 9 and the texts "5x" and "7", named becomes {5, 7} and offered {5}.
        if (namedId(texts.back(), id)) {
            named.insert(id);
            if (userIds.count(id))
                offered.insert(id);
        }
    }

    bool custom = false;
    const std::set<int> got = moduleDialog
                                  ? ticked<KDS::COperatorStrengthenTradeDialog, rkservice::CFrameWorkWhite>(users, texts, custom)
                                  : ticked<KDS::COperatorNetworkConnectDialog, rkservice::CNetworkConnectWhite>(users, texts, custom);
    QString detail = moduleDialog ? QStringLiteral("module dialog; texts:") : QStringLiteral("network dialog; texts:");
    for (const std::string& t : texts)
        detail += QStringLiteral(" [%1]").arg(QString::fromUtf8(t.data(), int(t.size())));
    detail += QStringLiteral("; ticked:");
    for (int id : got)
        detail += QStringLiteral(" %1").arg(id);
    // The custom choice must be on whenever the record has id texts, even when none of them names
    // a user.
    FUZZ_CHECK(custom == !texts.empty(), detail);
    // std::includes needs sorted ranges, which std::set gives. Together the two checks bound the
    // result: for offered {5} and named {5, 7}, both {5} and {5, 7} pass while {5, 9} fails.
    FUZZ_CHECK(std::includes(got.begin(), got.end(), offered.begin(), offered.end()), detail);
    FUZZ_CHECK(std::includes(named.begin(), named.end(), got.begin(), got.end()), detail);
    return 0;
}
