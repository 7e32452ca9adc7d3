#pragma once

#include "PlatformExport.h"

#include <QString>

class QObject;

namespace UW {

// Event codes a kit widget reports through handleEvent.
enum EKitEvent {
    EVT_BUTTON_CLICKED = 5,
    EVT_RADIO_CHOSEN = 93,
    EVT_LINEEDIT_ENTER = 100,
    EVT_LINEEDIT_FINISHED = 102,
    EVT_TABLE_TEXT_CLICKED = 226,
    EVT_TABLE_BUTTON_CLICKED = 227
};

// Calls handleEvent on the nearest enclosing target of `source` (its parent chain, not itself).
// Returns that target's answer, false when there is none.
ITSM_PLATFORM_EXPORT bool deliverEvent(const QObject* source, int event, int id, int sub,
                                       const QString& text, void* data = nullptr);

} // namespace UW
