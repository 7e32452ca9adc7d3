/*
 * Measures texts in one font by adding up the advances of their characters, each asked of the font
 * metrics once and then kept. ASCII is filled in by the constructor, other characters page by page
 * as they first come. width() also keeps whole results for string literals, and a text with
 * surrogates is measured whole by the metrics.
 */
#include "kit/CTextWidthCache.h"

#include <QPaintDevice>
#include <QtMath>

namespace UW {

namespace {
// -1 stands for no device, so a cache made without one matches only requests without one.
int dpiOf(const QPaintDevice* device)
{
    return device ? device->logicalDpiY() : -1;
}
QFontMetricsF metricsFor(const QFont& font, const QPaintDevice* device)
{
    return device ? QFontMetricsF(font, const_cast<QPaintDevice*>(device)) : QFontMetricsF(font);
}
} // namespace

CTextWidthCache::CTextWidthCache(const QFont& font, const QPaintDevice* device)
    : m_font(font), m_nDpi(dpiOf(device)), m_metrics(metricsFor(font, device))
{
    for (int i = 0; i < 128; ++i)
        m_ascii[i] = float(m_metrics.horizontalAdvance(QChar(i)));
}

bool CTextWidthCache::matches(const QFont& font, const QPaintDevice* device) const
{
    return m_nDpi == dpiOf(device) && m_font == font;
}

CTextWidthCache::~CTextWidthCache() = default;

float CTextWidthCache::measure(ushort u)
{
    // The high bits of u choose the page, the low bits the slot in it. A new page is filled with
    // -1, meaning not measured yet; an advance of 0 counts as measured.
    std::unique_ptr<float[]>& page = m_pages[u >> kPageBits];
    if (!page) {
        page.reset(new float[kPageSize]);
        for (int i = 0; i < kPageSize; ++i)
            page[i] = -1.0f;
    }
    float& slot = page[u & (kPageSize - 1)];
    if (slot < 0)
        slot = float(m_metrics.horizontalAdvance(QChar(u)));
    return slot;
}

qreal CTextWidthCache::advance(QChar c)
{
    if (c.isSurrogate())
        return m_metrics.horizontalAdvance(QString(c));
    if (c.unicode() < 128)
        return m_ascii[c.unicode()];
    return measure(c.unicode());
}

int CTextWidthCache::width(const QString& text)
{
    const QString::DataPtr data = const_cast<QString&>(text).data_ptr();
    // Static data, as QStringLiteral makes it, is neither freed nor changed, so its address can
    // stand for the text. The address of heap data may later hold another text, so those are
    // measured each time.
    if (!data->ref.isStatic())
        return measureText(text);
    const int slot = int((quintptr(data) >> 4) % kLiterals);
    // Two literals may share a slot; comparing the pointer keeps one from getting the other's
    // width, and the later one takes the slot.
    if (m_literalData[slot] != data) {
        m_literalWidth[slot] = measureText(text);
        m_literalData[slot] = data;
    }
    return m_literalWidth[slot];
}

int CTextWidthCache::measureText(const QString& text)
{
    const int n = text.size();
    if (n == 0)
        return 0;
    const QChar* d = text.constData();
    // The advance of one character, or -1 for half of a surrogate pair.
    const auto advanceOf = [this](ushort u) -> float {
        if (u < 128)
            return m_ascii[u];
        // Reads a page already there directly and calls measure() only for a character not met
        // before.
        const float* page = m_pages[u >> kPageBits].get();
        const float a = page ? page[u & (kPageSize - 1)] : -1.0f;
        if (a >= 0)
            return a;
        return QChar::isSurrogate(u) ? -1.0f : measure(u);
    };
    // Two sums, so that an addition need not wait for the one before it.
    double even = 0, odd = 0;
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const float a = advanceOf(d[i].unicode());
        const float b = advanceOf(d[i + 1].unicode());
        // Half a surrogate pair has no width of its own, so the sums so far are dropped and the
        // metrics measure the whole text.
        if (a < 0 || b < 0)
            return qCeil(m_metrics.horizontalAdvance(text));
        even += a;
        odd += b;
    }
    // The last character of an odd length: of 5, the loop adds 0 to 3 and this adds 4.
    if (i < n) {
        const float a = advanceOf(d[i].unicode());
        if (a < 0)
            return qCeil(m_metrics.horizontalAdvance(text));
        even += a;
    }
    // The small deduction keeps rounding noise from costing a pixel: 42.0001 gives 42, while 42.3
    // still gives 43.
    return qCeil(even + odd - 1e-3);
}

} // namespace UW
