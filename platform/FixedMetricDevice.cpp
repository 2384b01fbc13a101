/*
 * Computes text measurements from the selected font's point size and a width percentage alone, and
 * records drawing calls in a list. PointSize feeds CharWidth and Metrics, which in turn give the
 * extents and the rectangles recorded for text, so selecting a font changes later measurements but
 * not what is already recorded. Resolution and zoom enter only in the two mapping functions.
 */
#include "platform/FixedMetricDevice.h"

#include <cmath>
#include <cstdlib>

namespace kv {

namespace {
constexpr int kLayoutPerInch = 72;
constexpr int kDefaultPoints = 10;
} // namespace

FontDescription StockFixedFont() {
    FontDescription f;
    f.height = -kDefaultPoints;
    f.weight = 400;
    f.faceName = "Courier New";
    return f;
}

FixedMetricDevice::FixedMetricDevice(int charWidthPercent, int dotsPerInch, double zoom)
    : m_charWidthPercent(charWidthPercent > 0 ? charWidthPercent : 60),
      m_dotsPerInch(dotsPerInch > 0 ? dotsPerInch : 96),
      m_zoom(zoom > 0 ? zoom : 1.0),
      m_font(StockFixedFont()) {}

bool FixedMetricDevice::SelectFont(const FontDescription& font) {
    // A refusal leaves the current font and the counter as they were. An empty refusedFace turns
    // the check off, so a font without a face name is still accepted.
    if (!refusedFace.empty() && font.faceName == refusedFace) return false;
    m_font = font;
    ++fontSelections;
    return true;
}

void FixedMetricDevice::SelectStockFont() { m_font = StockFixedFont(); }

// LOGFONT heights: negative is the character height in points, positive the cell
// height; both read as points here, 0 as the default size.
int FixedMetricDevice::PointSize() const {
    const int h = std::abs(m_font.height);
    return h == 0 ? kDefaultPoints : h;
}

int FixedMetricDevice::CharWidth() const {
    // Adding 50 rounds to the nearest unit: 11 points at 60 percent is 660, then 710 / 100 = 7.
    const int w = (PointSize() * m_charWidthPercent + 50) / 100;
    return w > 0 ? w : 1;
}

// Integer divisions round descent and leading up: 10 points give ascent 10, descent 2, height 12
// and leading 1.
FontMetrics FixedMetricDevice::Metrics() const {
    FontMetrics m;
    const int points = PointSize();
    m.ascent = points;
    m.descent = (points + 4) / 5;
    m.height = m.ascent + m.descent;
    m.averageCharWidth = CharWidth();
    m.externalLeading = (points + 9) / 10;
    return m;
}

TextExtent FixedMetricDevice::Extent(std::string_view text) const {
    return {static_cast<int>(text.size()) * CharWidth(), Metrics().height};
}

void FixedMetricDevice::PartialExtents(std::string_view text, std::vector<int>& widths) const {
    widths.resize(text.size());
    const int w = CharWidth();
    // Each entry is the width up to and including that character, so the last one equals the width
    // from Extent.
    for (std::size_t i = 0; i < text.size(); ++i) widths[i] = static_cast<int>(i + 1) * w;
}

DevicePoint FixedMetricDevice::LayoutToDevice(DevicePoint p) const {
    const double scale = m_dotsPerInch * m_zoom / kLayoutPerInch;
    return {static_cast<int>(std::lround(p.x * scale)), static_cast<int>(std::lround(p.y * scale))};
}

DevicePoint FixedMetricDevice::DeviceToLayout(DevicePoint p) const {
    // Both mappings round to whole units, so a round trip can shift a point: at 96 dots and zoom
    // 1, device 2 becomes layout 2, which maps back to 3.
    const double scale = kLayoutPerInch / (m_dotsPerInch * m_zoom);
    return {static_cast<int>(std::lround(p.x * scale)), static_cast<int>(std::lround(p.y * scale))};
}

void FixedMetricDevice::DrawText(DevicePoint at, std::string_view text, const DeviceRect* opaque) {
    Drawn d{Drawn::Kind::Text, {at.x, at.y, at.x + Extent(text).width, at.y + Metrics().height}, std::string(text),
            m_textColor};
    drawn.push_back(std::move(d));
    if (opaque) drawn.push_back({Drawn::Kind::Fill, *opaque, {}, m_backColor});
}

void FixedMetricDevice::FillRect(const DeviceRect& rect, DeviceColor color) {
    drawn.push_back({Drawn::Kind::Fill, rect, {}, color});
}

void FixedMetricDevice::DrawHorizontalLine(int x1, int x2, int y, LineStyle style) {
    drawn.push_back({Drawn::Kind::Line, {x1, y, x2, y + 1}, style == LineStyle::Solid ? "solid" : "dashdotdot", 0});
}

void FixedMetricDevice::DrawIcon(DevicePoint at, int iconId) {
    drawn.push_back({Drawn::Kind::Icon, {at.x, at.y, at.x, at.y}, std::to_string(iconId), 0});
}

} // namespace kv
