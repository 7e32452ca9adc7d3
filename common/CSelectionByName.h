#pragma once

#include <QStringList>

namespace UW {
class CStandardTable;
}

namespace KDS {

// The selected rows and the current row of a table, by the text of its name column, kept across
// a reload that clears and refills it (rows come back at other indices, or not at all).
class CSelectionByName
{
public:
    // The names of the selected rows, the current row's first; empty when nothing is selected.
    static QStringList take(const UW::CStandardTable* table, int column);
    // Selects the rows that show these names again; the first one found is current. Costs
    // nothing when `names` is empty.
    static void restore(UW::CStandardTable* table, int column, const QStringList& names);
};

} // namespace KDS
