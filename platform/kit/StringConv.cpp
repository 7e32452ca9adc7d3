/*
 * Passes the length explicitly, so embedded zero bytes are kept.
 */
#include "kit/StringConv.h"

namespace UW {

QString sToQs(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace UW
