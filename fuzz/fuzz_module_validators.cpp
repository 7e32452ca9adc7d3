// The module entry dialog's name and MD5 edits typed key by key (characters and editing keys):
// each edit must end up holding what a model of its rule computes here, and save must judge it.
#include "FuzzSupport.h"

#include "kit/CLineEdit.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "module/COperatorStrengthenTradeDialog.h"

#include <QtTest>

using fuzzsupport::byId;

namespace {

// Characters worth trying; a byte picks one, or an editing key.
const QString kAlphabet = QStringLiteral(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHXYZ0123456789 -_()[]{}!@#$%^&+=,;'\"|~`"
    ".\\/:*?<>)"                         // refused in a name
    "一龥中丁乀"                         // U+4E00, U+9FA5 and between: refused
    "㐀鿦龦〇々"                         // outside U+4E00..U+9FA5: allowed
    "？。、：“”《》"                     // full-width punctuation refused in a name
    "（）！，；·éßЖ€😀");

// typeInto turns a number from 1 to 6 into a Key, so Char must stay first and exactly six editing
// keys must follow it.
enum Key { Char, Backspace, Delete, Left, Right, Home, End };

// An edit as its validator lets it change: a change that breaks the rule is undone.
struct Model
{
    QString text;
    // Counted in UTF-16 units, as QString indexes them, and kept within 0..text.size().
    int cursor = 0;
    bool (*allowed)(const QString&);

    // Works on copies and commits text and cursor together at the end, so a refused change moves
    // neither. New editing keys must treat a surrogate pair as one character, as the cases here
    // do.
    void apply(Key key, const QString& c)
    {
        QString next = text;
        int pos = cursor;
        switch (key) {
        case Char: next.insert(pos, c); pos += c.size(); break;
        case Backspace:
            if (pos > 0) {
                // A character outside the BMP takes two units: with the cursor at 2 just after an
                // emoji, n is 2 and both halves go. Removing one unit would leave a lone
                // surrogate. The pos > 1 test keeps at(pos - 2) in range.
                const int n = pos > 1 && next.at(pos - 1).isLowSurrogate() && next.at(pos - 2).isHighSurrogate() ? 2 : 1;
                next.remove(pos - n, n);
                pos -= n;
            }
            break;
        case Delete:
            if (pos < next.size()) {
                const int n = pos + 1 < next.size() && next.at(pos).isHighSurrogate() && next.at(pos + 1).isLowSurrogate() ? 2 : 1;
                next.remove(pos, n);
            }
            break;
        case Left:
            if (pos > 0)
                pos -= pos > 1 && next.at(pos - 1).isLowSurrogate() && next.at(pos - 2).isHighSurrogate() ? 2 : 1;
            break;
        case Right:
            if (pos < next.size())
                pos += pos + 1 < next.size() && next.at(pos).isHighSurrogate() && next.at(pos + 1).isLowSurrogate() ? 2 : 1;
            break;
        case Home: pos = 0; break;
        case End: pos = next.size(); break;
        }
        // A pure cursor move leaves next equal to text and so never asks the rule.
        if (next != text && !allowed(next))
            return;
        text = next;
        cursor = pos;
    }
};

// Both ends of the range are refused, so 龥 (U+9FA5) fails while 龦 (U+9FA6) passes. Empty text
// passes too; save is what rejects it.
bool nameAllowed(const QString& s)
{
    static const QString refused = QStringLiteral(".\\/:*?<>)？。、：“”《》");
    for (const QChar c : s)
        if (refused.contains(c) || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5))
            return false;
    return true;
}

// Only an upper limit, because every shorter text is a step on the way to 32 digits. The exact
// length is judged at save.
bool md5Allowed(const QString& s)
{
    if (s.size() > 32)
        return false;
    for (const QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    return true;
}

void press(QWidget* w, Key key, const QString& c)
{
    switch (key) {
    case Char:
        // keyClick takes a single char, so only ASCII goes that way. Other characters travel as
        // the text of one key event, a surrogate pair included, which matches the model inserting
        // c whole.
        if (c.size() == 1 && c.at(0).unicode() < 0x80)
            QTest::keyClick(w, c.at(0).toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, c, Qt::NoModifier);
        break;
    case Backspace: QTest::keyClick(w, Qt::Key_Backspace); break;
    case Delete: QTest::keyClick(w, Qt::Key_Delete); break;
    case Left: QTest::keyClick(w, Qt::Key_Left); break;
    case Right: QTest::keyClick(w, Qt::Key_Right); break;
    case Home: QTest::keyClick(w, Qt::Key_Home); break;
    case End: QTest::keyClick(w, Qt::Key_End); break;
    }
}

// Characters of the alphabet, by code point (a surrogate pair is one character).
QStringList alphabet()
{
    QStringList out;
    // Going through UCS-4 keeps surrogate pairs together, so an entry may be a QString of size 2.
    const QVector<uint> points = kAlphabet.toUcs4();
    for (uint p : points)
        out << QString::fromUcs4(&p, 1);
    return out;
}

// Compares edit and model after every key, so a mismatch is reported at the key that caused it.
// Both must start out equal. The loop ends when the input does, since an exhausted provider yields
// zeros, which would read as endless Backspaces.
void typeInto(UW::CLineEdit* edit, Model& model, FuzzedDataProvider& fdp, size_t keys)
{
    static const QStringList chars = alphabet();
    for (size_t i = 0; i < keys && fdp.remaining_bytes() > 0; ++i) {
        const uint8_t b = fdp.ConsumeIntegral<uint8_t>();
        const int n = chars.size();
        Key key = Char;
        QString c;
        // Bytes 0..23 give each editing key four times: 8 becomes 1 + 8 % 6 = 3, which is Left.
        // Larger bytes wrap around the alphabet.
        if (b < 6 * 4) // a few editing keys among many characters
            key = Key(1 + b % 6);
        else
            c = chars.at(b % n);
        press(edit, key, c);
        model.apply(key, c);
        FUZZ_CHECK(edit->text() == model.text, QStringLiteral("edit [%1] model [%2]").arg(edit->text(), model.text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once and reused by every later input, so whatever one input leaves behind must be
    // reset below.
    static KDS::COperatorStrengthenTradeDialog* dlg = [] {
        fuzzsupport::initApplication();
        auto* d = new KDS::COperatorStrengthenTradeDialog(nullptr);
        d->show();
        return d;
    }();
    FuzzedDataProvider fdp(data, size);
    const bool editMode = fdp.ConsumeBool();
    std::map<std::string, boost::shared_ptr<rkservice::CFrameWorkWhite>> existing;
    // One known name is enough to reach the duplicate check, which applies only outside edit mode.
    existing["mdl_basket"].reset(new rkservice::CFrameWorkWhite());
    dlg->setExistModuleNames(existing, editMode);
    dlg->clearData();
    // Without this, an Accepted left by the previous input would pass for the result of this one.
    // The show that follows brings back a dialog that closed on accept.
    dlg->setResult(0);
    dlg->show();

    UW::CLineEdit* name = byId<UW::CLineEdit>(dlg, 2);
    UW::CLineEdit* md5 = byId<UW::CLineEdit>(dlg, 3);
    // Empty text and cursor 0 match the edits only because clearData has already run.
    Model nameModel{QString(), 0, nameAllowed};
    Model md5Model{QString(), 0, md5Allowed};
    const size_t nameKeys = fdp.ConsumeIntegralInRange<size_t>(0, 40);
    typeInto(name, nameModel, fdp, nameKeys);
    // 48 keys leave room to run past the limit of 32 even when some of them are editing keys.
    typeInto(md5, md5Model, fdp, 48);
    byId<UW::CSmallNormalButton>(dlg, 0)->click();

    // Stays empty when no text widget has this colour key, which is read below as no complaint.
    QString message;
    for (UW::CSimpleTextWidget* w : dlg->findChildren<UW::CSimpleTextWidget*>())
        if (w->colorKey() == QLatin1String("clr_global_rise"))
            message = w->text();
    // The order matters, as only the first broken rule is reported: an empty name with a 5-digit
    // MD5 expects the name message. The length test suffices for the MD5, since md5Allowed has
    // already kept out anything but hex digits.
    QString expected;
    if (nameModel.text.isEmpty())
        expected = QStringLiteral("请输入功能扩展模块名称");
    else if (!editMode && nameModel.text == QLatin1String("mdl_basket"))
        expected = QStringLiteral("该功能扩展模块名称在白名单中已存在");
    else if (md5Model.text.isEmpty())
        expected = QStringLiteral("请输入md5值");
    else if (md5Model.text.size() != 32)
        expected = QStringLiteral("md5值请输入32位16进制数");
    const QString detail = QStringLiteral("name [%1] md5 [%2] message [%3]").arg(nameModel.text, md5Model.text, message);
    FUZZ_CHECK(message == expected, detail);
    FUZZ_CHECK((dlg->result() == QDialog::Accepted) == expected.isEmpty(), detail);
    // Only an accepted dialog is read back, and its record must hold the UTF-8 bytes of the typed
    // text, with the case of the MD5 digits unchanged.
    if (expected.isEmpty()) {
        boost::shared_ptr<rkservice::CFrameWorkWhite> rec(new rkservice::CFrameWorkWhite());
        dlg->getData(rec);
        FUZZ_CHECK(rec->m_strName == nameModel.text.toUtf8().toStdString(), detail);
        FUZZ_CHECK(rec->m_strMd5 == md5Model.text.toUtf8().toStdString(), detail);
    }
    return 0;
}
