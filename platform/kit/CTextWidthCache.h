#pragma once

#include "PlatformExport.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <memory>

namespace UW {

// Width of one-line texts in a font from a cache of per-character advances, so that measuring
// a text costs a table look-up per character instead of shaping it. Characters outside the
// basic plane (surrogate pairs) fall back to full shaping. The result is rounded up; kerning
// only ever makes the shaped text narrower.
class ITSM_PLATFORM_EXPORT CTextWidthCache
{
public:
    explicit CTextWidthCache(const QFont& font);
    ~CTextWidthCache();
    CTextWidthCache(const CTextWidthCache&) = delete;
    CTextWidthCache& operator=(const CTextWidthCache&) = delete;

    const QFont& font() const { return m_font; }
    int width(const QString& text);
    qreal advance(QChar c);

private:
    static const int kPageBits = 8;
    static const int kPageSize = 1 << kPageBits;
    static const int kPages = 0x10000 >> kPageBits;

    float measure(ushort u);

    QFont m_font;
    QFontMetricsF m_metrics;
    // Lazily allocated pages of advances for the basic plane; < 0 means not measured yet.
    std::unique_ptr<float[]> m_pages[kPages];
};

} // namespace UW
