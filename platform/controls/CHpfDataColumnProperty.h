#pragma once

#include "PlatformExport.h"

#include <QString>

namespace KDS {

// Description of a column added to a data table: heading, value kind, alignment (Qt::Alignment
// bits; the default 0x84 is centred) and two flags.
class ITSM_PLATFORM_EXPORT CHpfDataColumnProperty
{
public:
    enum EValueKind { VALUE_NONE = 0, VALUE_TEXT = 10 };

    explicit CHpfDataColumnProperty(const QString& heading = QString(), int valueKind = VALUE_NONE, int alignment = 0x84,
                                    bool sortable = false, bool fixedWidth = false)
        : m_strHeading(heading), m_nValueKind(valueKind), m_nAlignment(alignment), m_bSortable(sortable),
          m_bFixedWidth(fixedWidth)
    {
    }

    QString m_strHeading;
    int m_nValueKind;
    int m_nAlignment;
    bool m_bSortable;
    bool m_bFixedWidth;
};

} // namespace KDS
