#pragma once

#include "PlatformExport.h"

class QTableView;

namespace UW {

// The look and behaviour every kit table gives its view: row selection, no editing, fixed row
// height, interactive column widths, the theme's colours.
class ITSM_PLATFORM_EXPORT CTableViewSetup
{
public:
    // The height of every kit table's rows; delegates size their items to it.
    static constexpr int kRowHeight = 30;

    static void apply(QTableView* view, bool simple, int rowHeight, int minColumnWidth);
};

} // namespace UW
