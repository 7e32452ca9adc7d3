#pragma once

#include <QString>

// What the entry dialogs let through, for entries that come from a file instead: the empty text
// when the field is acceptable, else the dialog's own message.
class CWhitelistRules
{
public:
    // Four dot-separated decimal parts of at most 255.
    static QString addressError(const QString& address);
    // Decimal, 1 to 65535.
    static QString portError(const QString& port);
    // 32 hexadecimal digits.
    static QString md5Error(const QString& md5);
    // None of the characters the module dialog refuses in a name.
    static QString moduleNameError(const QString& name);
};
