#pragma once

#include "PlatformExport.h"

#include <QString>

class QPainter;
class QRect;

namespace UW {

// Background painting shared by kit widgets that draw their own background: a widget derives
// from it and calls paintBackground() first in its paintEvent. The background is the theme's
// colour of one key, the whole rectangle.
class ITSM_PLATFORM_EXPORT CJiuGongBackgroundPainter
{
public:
    CJiuGongBackgroundPainter();
    virtual ~CJiuGongBackgroundPainter();

    void setBackgroundColorKey(const QString& key);
    QString backgroundColorKey() const { return m_strColorKey; }

protected:
    virtual void paintBackground(QPainter& painter, const QRect& rect) const;

private:
    QString m_strColorKey;
};

} // namespace UW
