/*
 * Passes its arguments unchanged to the small button and sets the font to 13 pixels.
 */
#include "kit/CMediumNormalButton.h"

namespace UW {

CMediumNormalButton::CMediumNormalButton(int id, bool flag, int buttonType, QWidget* parent)
    : CSmallNormalButton(id, flag, buttonType, parent)
{
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

CMediumNormalButton::~CMediumNormalButton() = default;

} // namespace UW
