#include "kit/CIntValidator.h"

namespace UW {

CIntValidator::CIntValidator(int bottom, int top, QObject* parent) : QIntValidator(bottom, top, parent) {}

QValidator::State CIntValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos)
    if (input.isEmpty())
        return Intermediate;
    for (const QChar c : qAsConst(input)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid; // signs, spaces, separators and non-ASCII digits are refused
    }
    bool ok = false;
    const qlonglong value = input.toLongLong(&ok);
    if (!ok || value > top())
        return Invalid; // more digits can only make it larger
    if (value < bottom())
        return Intermediate; // more digits may still reach the range
    return Acceptable;
}

} // namespace UW
