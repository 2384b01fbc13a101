#pragma once
// The one surface through which layout, painting, caret placement, printing and the
// document writer select fonts, measure text and draw. Coordinates and sizes are layout
// units (points, 72 to the inch) whatever the zoom: the device maps them onto its own
// pixels, so a zoom change never moves a line break. The wx layer implements it over a
// wxDC; tests use FixedMetricDevice.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/FontCatalog.h"

namespace kv {

// 0x00BBGGRR, as the tag-definition INI files store colours.
using DeviceColor = std::uint32_t;

struct DevicePoint {
    int x = 0;
    int y = 0;
    bool operator==(const DevicePoint&) const = default;
};

struct DeviceRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const DeviceRect&) const = default;
};

struct TextExtent {
    int width = 0;
    int height = 0;
    bool operator==(const TextExtent&) const = default;
};

struct FontMetrics {
    int height = 0;             // ascent + descent
    int ascent = 0;
    int descent = 0;
    int averageCharWidth = 0;
    int externalLeading = 0;
};

enum class LineStyle { Solid, DashDotDot };

class TextDevice {
public:
    virtual ~TextDevice() = default;

    // --- Fonts -----------------------------------------------------------------------
    // Makes the described font current. False when no such font can be made: the font
    // selected before stays current.
    virtual bool SelectFont(const FontDescription& font) = 0;
    // The stock fixed-pitch font, always available.
    virtual void SelectStockFont() = 0;
    virtual FontMetrics Metrics() const = 0;

    // --- Measuring (current font) -----------------------------------------------------
    virtual TextExtent Extent(std::string_view text) const = 0;
    // widths[i] = width of the first i + 1 characters; as many entries as characters.
    virtual void PartialExtents(std::string_view text, std::vector<int>& widths) const = 0;
    // Device dots per inch across; does not follow the zoom.
    virtual int HorizontalResolution() const = 0;

    // --- Mapping between layout units and device pixels ---------------------------------
    virtual DevicePoint LayoutToDevice(DevicePoint p) const = 0;
    virtual DevicePoint DeviceToLayout(DevicePoint p) const = 0;

    // --- Drawing (layout units) ---------------------------------------------------------
    virtual void SetTextColor(DeviceColor color) = 0;
    virtual void SetBackgroundColor(DeviceColor color) = 0;
    // Transparent text at a point, or opaque text over a rectangle in the background
    // colour when opaque is given.
    virtual void DrawText(DevicePoint at, std::string_view text, const DeviceRect* opaque = nullptr) = 0;
    virtual void FillRect(const DeviceRect& rect, DeviceColor color) = 0;
    // A one-unit horizontal black line from x1 to x2.
    virtual void DrawHorizontalLine(int x1, int x2, int y, LineStyle style) = 0;
    virtual void DrawIcon(DevicePoint at, int iconId) = 0;
};

} // namespace kv
