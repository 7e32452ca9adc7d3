#pragma once

#include "kit/CBaseWidget.h"

class QScrollArea;

namespace UW {

// A vertically scrolling container of one widget (normally a vertical CWidgetList). Kit events
// from inside reach this container's enclosing target as if there were no scroll area between.
class ITSM_PLATFORM_EXPORT CVScrollWidgetList : public CBaseWidget
{
    Q_OBJECT
public:
    enum EFlags {
        FLAG_FIT_WIDTH = 1 // the content takes the viewport's width: no horizontal scrolling
    };

    explicit CVScrollWidgetList(int flags, QWidget* parent = nullptr);
    ~CVScrollWidgetList() override;

    // The container takes the widget (and its ownership); a previous one is deleted.
    void setInnerWidget(QWidget* widget);
    QWidget* innerWidget() const;
    int flags() const { return m_nFlags; }
    QScrollArea* scrollArea() const { return m_pArea; }

private:
    int m_nFlags;
    QScrollArea* m_pArea = nullptr;
};

} // namespace UW
