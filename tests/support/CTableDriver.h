#pragma once

namespace UW {
class CStandardTable;
}

// Clicks in a kit table where a person would.
class CTableDriver
{
public:
    // Clicks the painted button `buttonId` of `row` in the buttons column `column`.
    // False when the row shows no such button.
    static bool clickRowButton(UW::CStandardTable* table, int row, int column, int buttonId);
    // Clicks the middle of a cell.
    static void clickCell(UW::CStandardTable* table, int row, int column);
};
