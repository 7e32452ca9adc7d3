#pragma once

#include "PlatformExport.h"

#include <QColor>
#include <QString>

namespace UW {

// The one theme table of colour keys.
class ITSM_PLATFORM_EXPORT CTheme
{
public:
    // "clr_global_rise" (warning red), "clr_text_default", "clr_lineedit_empty_hint" (grey), ...
    // An unknown key gives the default text colour.
    static QColor color(const QString& key);
    static bool hasColor(const QString& key);
};

} // namespace UW
