#pragma once

#include <QString>

namespace UW {

// A button a tab may carry beside its title (none is drawn by this kit).
struct TabCustomBtnInfo
{
    int id = 0;
    QString text;
};

} // namespace UW
