/*
 * Resolves theme colour keys against one fixed table shared by both lookups. A request goes
 * through table(), which hands out the same constant hash each time, and an unknown key falls back
 * to the entry for default text. Callers therefore get a usable colour even for a mistyped key;
 * hasColor is the way to tell a real entry from that fallback.
 */
#include "kit/CTheme.h"

#include <QHash>

namespace UW {

namespace {

const QHash<QString, QColor>& table()
{
    // Built on the first call and constant afterwards, so the returned reference stays valid until
    // static destruction at exit.
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("clr_text_default"), QColor(0x33, 0x33, 0x33)},
        {QStringLiteral("clr_global_rise"), QColor(0xE5, 0x32, 0x2D)},   // warning red
        {QStringLiteral("clr_global_fall"), QColor(0x1A, 0xA3, 0x4A)},   // green
        {QStringLiteral("clr_lineedit_empty_hint"), QColor(0xA0, 0xA0, 0xA0)},
        {QStringLiteral("clr_link"), QColor(0x1E, 0x6F, 0xD9)},
        {QStringLiteral("clr_text_disabled"), QColor(0xB0, 0xB0, 0xB0)},
        {QStringLiteral("clr_background"), QColor(0xFC, 0xFC, 0xFC)},
        {QStringLiteral("clr_table_header_bg"), QColor(0xF0, 0xF2, 0xF5)},
        {QStringLiteral("clr_table_grid"), QColor(0xE3, 0xE5, 0xE8)},
        {QStringLiteral("clr_table_selected_bg"), QColor(0xDC, 0xEB, 0xFF)},
        {QStringLiteral("clr_table_button_bg"), QColor(0xF7, 0xF9, 0xFC)},
        {QStringLiteral("clr_table_button_pressed_bg"), QColor(0xD6, 0xE4, 0xF7)},
        {QStringLiteral("clr_table_button_border"), QColor(0xB4, 0xC3, 0xD8)},
        {QStringLiteral("clr_table_button_text"), QColor(0x1E, 0x6F, 0xD9)},
        {QStringLiteral("clr_dialog_border"), QColor(0xC0, 0xC4, 0xCC)},
        {QStringLiteral("clr_dialog_title_bg"), QColor(0xEE, 0xF1, 0xF5)},
        {QStringLiteral("clr_dialog_bg"), QColor(0xFF, 0xFF, 0xFF)},
        {QStringLiteral("clr_combobox_border"), QColor(0xB8, 0xBE, 0xC7)},
        {QStringLiteral("clr_mask_bg"), QColor(0xFF, 0xFF, 0xFF, 0xB4)},  // translucent
        {QStringLiteral("clr_mask_text"), QColor(0x33, 0x33, 0x33)},
    };
    return colors;
}

} // namespace

QColor CTheme::color(const QString& key)
{
    const QHash<QString, QColor>& t = table();
    auto it = t.constFind(key);
    if (it != t.constEnd())
        return it.value();
    // The fallback is itself a table entry: if that key were removed, value() would return an
    // invalid QColor here.
    return t.value(QStringLiteral("clr_text_default"));
}

bool CTheme::hasColor(const QString& key)
{
    return table().contains(key);
}

} // namespace UW
