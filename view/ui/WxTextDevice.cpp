#include "view/ui/WxTextDevice.h"

#include <wx/brush.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/Cp1252.h"
#include "platform/FixedMetricDevice.h"

namespace {

constexpr int kLayoutPerInch = 72;
// Measuring pixels per layout unit: fine enough that rounding to whole units does not
// depend on the size a glyph happens to get at one zoom.
constexpr int kMeasureScale = 4;
constexpr int kDefaultPoints = 10;

// Not through the toolkit's converter: the system's iconv refuses the bytes the code
// page leaves undefined, and a word holding one would come out empty.
wxString FromCp1252(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text) wide += static_cast<wchar_t>(kv::Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return wxString(wide);
}

wxColour ToColour(kv::DeviceColor c) {
    return wxColour(static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>((c >> 8) & 0xFF),
                    static_cast<unsigned char>((c >> 16) & 0xFF));
}

int Points(const kv::FontDescription& font) {
    const int h = std::abs(font.height);
    return h == 0 ? kDefaultPoints : h;
}

// pixelsPerPoint100: device pixels per point, times 100; ppi: the context's own
// resolution, at which the toolkit renders point sizes.
wxFont MakeFont(const kv::FontDescription& font, int pixelsPerPoint100, int ppi) {
    const double pixels = std::max(1.0, Points(font) * pixelsPerPoint100 / 100.0);
    // A negative height is the character (em) height, a positive one the cell height.
    wxFontInfo info = font.height > 0 ? wxFontInfo(wxSize(0, static_cast<int>(std::lround(pixels))))
                                      : wxFontInfo(pixels * 72.0 / (ppi > 0 ? ppi : 96));
    wxFontFamily family = wxFONTFAMILY_DEFAULT;
    switch (font.pitchAndFamily & 0xF0) {
    case 0x10: family = wxFONTFAMILY_ROMAN; break;
    case 0x20: family = wxFONTFAMILY_SWISS; break;
    case 0x30: family = wxFONTFAMILY_TELETYPE; break;
    default: break;
    }
    info.Family(family);
    if (!font.faceName.empty()) info.FaceName(wxString::FromUTF8(font.faceName.c_str()));
    info.Weight(font.weight == 0 ? 400 : font.weight);
    info.Italic(font.italic != 0);
    info.Underlined(font.underline != 0);
    info.Strikethrough(font.strikeOut != 0);
    return wxFont(info);
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

// Words repeat: a section of 20 MB has a few hundred thousand distinct tokens.
constexpr std::size_t kWidthCacheMax = 1u << 20;

// Lets the width table be searched with the measured bytes themselves, so that a hit
// builds no string.
struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

} // namespace

struct WxTextDevice::FontEntry {
    kv::FontDescription description;
    wxFont measure;
    kv::FontMetrics metrics;
    std::unordered_map<std::string, int, BytesHash, std::equal_to<>> widths;
    bool measured = false;
};

// A document uses a few dozen fonts at most: a short list searched in order is
// cheaper than building a key for each change of font.
static std::vector<std::unique_ptr<WxTextDevice::FontEntry>>& FontCache() {
    static std::vector<std::unique_ptr<WxTextDevice::FontEntry>> cache;
    return cache;
}

static WxTextDevice::FontEntry& CachedFont(const kv::FontDescription& font) {
    auto& cache = FontCache();
    for (const auto& entry : cache)
        if (entry->description == font) return *entry;
    cache.push_back(std::make_unique<WxTextDevice::FontEntry>());
    cache.back()->description = font;
    return *cache.back();
}

// Bumped when the cache is cleared: a device's font from before is gone then.
static unsigned& CacheGeneration() {
    static unsigned generation = 0;
    return generation;
}

void WxTextDevice::ClearMeasureCache() {
    FontCache().clear();
    ++CacheGeneration();
}

WxTextDevice::WxTextDevice(wxDC& dc, int zoomedResolution)
    : m_dc(dc), m_zoomedResolution(zoomedResolution > 0 ? zoomedResolution : 96),
      m_measureBitmap(1, 1), m_measure(std::make_unique<wxMemoryDC>(m_measureBitmap)) {
    SelectStockFont();
}

WxTextDevice::WxTextDevice(std::unique_ptr<wxDC> dc, int zoomedResolution)
    : m_owned(std::move(dc)), m_dc(*m_owned), m_zoomedResolution(zoomedResolution > 0 ? zoomedResolution : 96),
      m_measureBitmap(1, 1), m_measure(std::make_unique<wxMemoryDC>(m_measureBitmap)) {
    SelectStockFont();
}

WxTextDevice::~WxTextDevice() {
    if (m_measure) m_measure->SelectObject(wxNullBitmap);
}

void WxTextDevice::ApplyFont(const kv::FontDescription& font) {
    // Layout selects a font at every styled tag, mostly the one already selected.
    if (m_font && m_fontGeneration == CacheGeneration() && font == m_description) return;
    if (m_fontGeneration != CacheGeneration()) m_measureFont = nullptr;
    m_fontGeneration = CacheGeneration();
    FontEntry& entry = CachedFont(font);
    if (!entry.measure.IsOk()) entry.measure = MakeFont(font, kMeasureScale * 100, m_measure->GetPPI().y);
    m_font = &entry;
    m_description = font;
    m_drawFontValid = false;
    if (!m_font->measured) {
        UseMeasureFont();
        const wxFontMetrics fm = m_measure->GetFontMetrics();
        auto units = [](int px) { return (px + kMeasureScale / 2) / kMeasureScale; };
        kv::FontMetrics& m = m_font->metrics;
        m.ascent = units(fm.ascent);
        m.descent = units(fm.descent);
        m.height = m.ascent + m.descent;
        m.averageCharWidth = units(fm.averageWidth);
        m.externalLeading = units(fm.externalLeading);
        m_font->measured = true;
    }
    m_metrics = m_font->metrics;
}

// The measuring context takes the font only when something is measured there: most
// words are known already.
void WxTextDevice::UseMeasureFont() const {
    if (m_measureFont == m_font) return;
    m_measure->SetFont(m_font->measure);
    m_measureFont = m_font;
}

// The zoomed font is made only when something is drawn: layout only measures.
void WxTextDevice::EnsureDrawFont() {
    if (m_drawFontValid) {
        // Another device on the same context may have drawn in its own font since.
        if (!m_dc.GetFont().IsSameAs(m_drawFont)) m_dc.SetFont(m_drawFont);
        return;
    }
    m_drawFont = MakeFont(m_description, m_zoomedResolution * 100 / kLayoutPerInch, m_dc.GetPPI().y);
    m_dc.SetFont(m_drawFont);
    m_drawFontValid = true;
}

bool WxTextDevice::SelectFont(const kv::FontDescription& font) {
    ApplyFont(font);
    return m_font && m_font->measure.IsOk();
}

void WxTextDevice::SelectStockFont() { ApplyFont(kv::StockFixedFont()); }

kv::FontMetrics WxTextDevice::Metrics() const { return m_metrics; }

kv::TextExtent WxTextDevice::Extent(std::string_view text) const {
    if (text.empty()) return {0, m_metrics.height};
    auto& widths = m_font->widths;
    if (auto it = widths.find(text); it != widths.end()) return {it->second, m_metrics.height};
    UseMeasureFont();
    wxCoord w = 0, h = 0;
    m_measure->GetTextExtent(FromCp1252(text), &w, &h);
    const int width = (w + kMeasureScale / 2) / kMeasureScale;
    if (widths.size() >= kWidthCacheMax) widths.clear();
    widths.emplace(std::string(text), width);
    return {width, m_metrics.height};
}

void WxTextDevice::PartialExtents(std::string_view text, std::vector<int>& widths) const {
    widths.assign(text.size(), 0);
    if (text.empty()) return;
    wxArrayInt px;
    UseMeasureFont();
    const wxString s = FromCp1252(text);
    if (!m_measure->GetPartialTextExtents(s, px)) return;
    // One windows-1252 byte is one character.
    const std::size_t n = std::min(widths.size(), static_cast<std::size_t>(px.size()));
    for (std::size_t i = 0; i < n; ++i) widths[i] = (px[i] + kMeasureScale / 2) / kMeasureScale;
    for (std::size_t i = n; i < widths.size(); ++i) widths[i] = n > 0 ? widths[n - 1] : 0;
}

int WxTextDevice::HorizontalResolution() const {
    const wxSize ppi = m_dc.GetPPI();
    return ppi.x > 0 ? ppi.x : 96;
}

kv::DevicePoint WxTextDevice::LayoutToDevice(kv::DevicePoint p) const {
    const double scale = static_cast<double>(m_zoomedResolution) / kLayoutPerInch;
    return {Round(p.x * scale) + m_originX, Round(p.y * scale) + m_originY};
}

kv::DevicePoint WxTextDevice::DeviceToLayout(kv::DevicePoint p) const {
    const double scale = static_cast<double>(kLayoutPerInch) / m_zoomedResolution;
    return {Round((p.x - m_originX) * scale), Round((p.y - m_originY) * scale)};
}

wxRect WxTextDevice::ToDevice(const kv::DeviceRect& r) const {
    const kv::DevicePoint a = LayoutToDevice({r.left, r.top});
    const kv::DevicePoint b = LayoutToDevice({r.right, r.bottom});
    return wxRect(wxPoint(a.x, a.y), wxPoint(b.x - 1, b.y - 1));
}

void WxTextDevice::SetTextColor(kv::DeviceColor color) {
    m_textColor = color;
    m_dc.SetTextForeground(ToColour(color));
}

void WxTextDevice::SetBackgroundColor(kv::DeviceColor color) {
    m_backColor = color;
    m_dc.SetTextBackground(ToColour(color));
}

void WxTextDevice::DrawText(kv::DevicePoint at, std::string_view text, const kv::DeviceRect* opaque) {
    if (opaque) FillRect(*opaque, m_backColor);
    EnsureDrawFont();
    m_dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const kv::DevicePoint p = LayoutToDevice(at);
    m_dc.DrawText(FromCp1252(text), p.x, p.y);
}

void WxTextDevice::FillRect(const kv::DeviceRect& rect, kv::DeviceColor color) {
    const wxRect r = ToDevice(rect);
    if (r.width <= 0 || r.height <= 0) return;
    m_dc.SetPen(*wxTRANSPARENT_PEN);
    m_dc.SetBrush(wxBrush(ToColour(color)));
    m_dc.DrawRectangle(r);
}

void WxTextDevice::DrawHorizontalLine(int x1, int x2, int y, kv::LineStyle style) {
    wxPen pen(*wxBLACK, 1, style == kv::LineStyle::Solid ? wxPENSTYLE_SOLID : wxPENSTYLE_USER_DASH);
    if (style == kv::LineStyle::DashDotDot) {
        static const wxDash dashes[] = {6, 2, 1, 2, 1, 2};
        pen.SetDashes(6, dashes);
    }
    m_dc.SetPen(pen);
    const kv::DevicePoint a = LayoutToDevice({x1, y});
    const kv::DevicePoint b = LayoutToDevice({x2, y});
    m_dc.DrawLine(a.x, a.y, b.x, b.y);
}

// The one icon the view draws is the note mark of the left margin: a small folded
// yellow sheet, 10 units square.
void WxTextDevice::DrawIcon(kv::DevicePoint at, int /*iconId*/) {
    const wxRect r = ToDevice({at.x + 1, at.y + 1, at.x + 11, at.y + 11});
    if (r.width <= 0 || r.height <= 0) return;
    m_dc.SetPen(wxPen(wxColour(128, 128, 0)));
    m_dc.SetBrush(wxBrush(wxColour(255, 255, 128)));
    m_dc.DrawRectangle(r);
    const int fold = std::max(2, r.width / 3);
    m_dc.DrawLine(r.GetRight() - fold, r.GetTop(), r.GetRight(), r.GetTop() + fold);
}
