/*
 * Formats a row number into one shared static string.
 */
#include "common/CRowKeyText.h"

namespace KDS {

const QString& CRowKeyText::of(int row)
{
    static QString key;
    if (row < 0) {
        key = QString::number(row);
        return key;
    }
    // Ten digits hold the largest 32-bit int, 2147483647.
    ushort digits[10];
    int n = 0;
    do {
        // Lowest digit first: 120 is stored as 0, 2, 1 and reversed below.
        digits[n++] = ushort('0' + row % 10);
        row /= 10;
    } while (row > 0);
    key.resize(n);
    QChar* d = key.data();
    for (int i = 0; i < n; ++i)
        d[i] = QChar(digits[n - 1 - i]);
    return key;
}

} // namespace KDS
