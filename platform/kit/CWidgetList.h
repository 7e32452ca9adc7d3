#pragma once

#include "kit/CBaseWidget.h"

class QBoxLayout;
class QSpacerItem;

namespace UW {

enum EWidgetAnchor {
    ANCHOR_NONE = 0,    // fill the cross direction
    ANCHOR_LEADING = 1, // centred across, at the start (labels)
    ANCHOR_TRAILING = 2,
    ANCHOR_CENTER = 3   // centred across
};

// A row (Qt::Horizontal) or column (Qt::Vertical) of widgets.
class ITSM_PLATFORM_EXPORT CWidgetList : public CBaseWidget
{
    Q_OBJECT
public:
    CWidgetList(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~CWidgetList() override;

    void setSpacing(int spacing);
    void setMargin(int left, int top, int right, int bottom);
    void addFixedWidget(QWidget* widget, EWidgetAnchor anchor, bool visible = true);
    void addStretchWidget(QWidget* widget, int stretch, EWidgetAnchor anchor, bool visible = true);
    void addFixedSpace(int size);
    void addStretchSpace(int stretch);
    void setWidgetVisible(QWidget* widget, bool visible);

    Qt::Orientation orientation() const { return m_orientation; }

private:
    int insertIndex() const;
    void dropTail();

    Qt::Orientation m_orientation;
    QBoxLayout* m_pLayout = nullptr;
    QSpacerItem* m_pTail = nullptr; // packs fixed items at the start until a stretch item is added
};

} // namespace UW
