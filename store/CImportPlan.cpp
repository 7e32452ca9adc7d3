/*
 * Renders an import plan as text: counts for a summary line, and a tab-separated table whose cells
 * come from the same action names and field texts.
 */
#include "CImportPlan.h"

#include <QStringList>

QString CImportPlan::modeName(EMode mode)
{
    return mode == Merge ? QStringLiteral("合并") : QStringLiteral("替换");
}

QString CImportPlan::actionName(EAction action)
{
    switch (action) {
    case Add: return QStringLiteral("添加");
    case Change: return QStringLiteral("修改");
    case Remove: return QStringLiteral("删除");
    case Refused: return QStringLiteral("拒绝");
    default: return QStringLiteral("不变");
    }
}

int CImportPlan::count(EAction action) const
{
    // Unchanged entries are not in items, so a scan would give 0 for them.
    if (action == Unchanged)
        return unchanged;
    int n = 0;
    for (const Item& item : items)
        n += item.action == action ? 1 : 0;
    return n;
}

QString CImportPlan::summary() const
{
    QStringList parts;
    for (EAction a : {Add, Change, Remove, Refused, Unchanged})
        parts << QStringLiteral("%1 %2").arg(actionName(a)).arg(count(a));
    return parts.join(QStringLiteral(", "));
}

QString CImportPlan::fieldsText(const Item& item)
{
    QStringList parts;
    // A refused entry is shown as what it asked for: a refused change still reads "before ->
    // after", a refused removal lists the old values.
    const EAction a = item.action == Refused ? item.wanted : item.action;
    for (const Field& f : item.fields) {
        // One arg() call with all values fills the places in a single pass, so a "%2" inside a
        // value stays as it is.
        if (a == Change)
            parts << QStringLiteral("%1: %2 -> %3").arg(f.name, f.before, f.after);
        else
            parts << QStringLiteral("%1: %2").arg(f.name, a == Remove ? f.before : f.after);
    }
    return parts.join(QStringLiteral("; "));
}

QStringList CImportPlan::lines() const
{
    QStringList out{QStringLiteral("action\tkind\tname\tfields\treason")};
    for (const Item& item : items) {
        QStringList cells{actionName(item.action), CWhitelistFile::kindName(item.kind), item.name, fieldsText(item),
                          item.reason};
        // Keeps an item at five cells on one line; "a\r\nb" becomes "a", two spaces, "b".
        for (QString& c : cells)
            c.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        out << cells.join(QLatin1Char('\t'));
    }
    return out;
}
