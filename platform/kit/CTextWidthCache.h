#pragma once

#include "PlatformExport.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <memory>

class QPaintDevice;

namespace UW {

// Width of one-line texts in a font from a cache of per-character advances, so that measuring
// a text costs a table look-up per character instead of shaping it. Measure for the device the
// text is painted on (a widget): its logical DPI can differ from the default one (QTest sets
// AA_Use96Dpi while the offscreen screen has 100 dpi; a Windows host may run at 120 or 144).
// Characters outside the basic plane (surrogate pairs) fall back to full shaping. The result is
// rounded up; kerning only ever makes the shaped text narrower.
class ITSM_PLATFORM_EXPORT CTextWidthCache
{
public:
    explicit CTextWidthCache(const QFont& font, const QPaintDevice* device = nullptr);
    ~CTextWidthCache();
    CTextWidthCache(const CTextWidthCache&) = delete;
    CTextWidthCache& operator=(const CTextWidthCache&) = delete;

    const QFont& font() const { return m_font; }
    int dpi() const { return m_nDpi; } // the device's logical DPI, -1 without a device
    // Whether this cache measures `font` as on `device`.
    bool matches(const QFont& font, const QPaintDevice* device) const;
    int width(const QString& text);
    qreal advance(QChar c);
    // Advances of the ASCII characters, by code: for callers that walk texts of their own encoding.
    const float* asciiAdvances() const { return m_ascii; }

private:
    static constexpr int kPageBits = 8;
    static constexpr int kPageSize = 1 << kPageBits;
    static constexpr int kPages = 0x10000 >> kPageBits;

    float measure(ushort u);
    int measureText(const QString& text);

    float m_ascii[128]; // advances of ASCII, measured up front
    QFont m_font;
    int m_nDpi;
    QFontMetricsF m_metrics;
    // Lazily allocated pages of advances for the basic plane; < 0 means not measured yet.
    std::unique_ptr<float[]> m_pages[kPages];
    // Widths of literal texts (static, immutable data: "-", "全局", ...), which tables write into
    // every row, by the address of their data.
    static constexpr int kLiterals = 16;
    const void* m_literalData[kLiterals] = {};
    int m_literalWidth[kLiterals] = {};
};

} // namespace UW
