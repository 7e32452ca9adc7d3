/*
 * Fills a rectangle with one theme colour, looked up by its key at each paint. Setting another key
 * requests no repaint, so it shows at the next one.
 */
#include "kit/CJiuGongBackgroundPainter.h"

#include "kit/CTheme.h"

#include <QPainter>

namespace UW {

CJiuGongBackgroundPainter::CJiuGongBackgroundPainter() : m_strColorKey(QStringLiteral("clr_background")) {}

CJiuGongBackgroundPainter::~CJiuGongBackgroundPainter() = default;

void CJiuGongBackgroundPainter::setBackgroundColorKey(const QString& key)
{
    m_strColorKey = key;
}

void CJiuGongBackgroundPainter::paintBackground(QPainter& painter, const QRect& rect) const
{
    painter.fillRect(rect, CTheme::color(m_strColorKey));
}

} // namespace UW
