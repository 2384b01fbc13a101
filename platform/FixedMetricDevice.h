#pragma once
// A text device with made-up, exact metrics for tests: every character of a font is
// equally wide, the width following the point size only, so measured layouts are the
// same on every machine. Drawing calls are recorded, not drawn.
#include <string>
#include <vector>

#include "platform/TextDevice.h"

namespace kv {

class FixedMetricDevice : public TextDevice {
public:
    // charWidthPercent: a character's width as a percentage of the point size (60 gives
    // 6 units at 10 points); zoom only changes the mapping to device pixels.
    explicit FixedMetricDevice(int charWidthPercent = 60, int dotsPerInch = 96, double zoom = 1.0);

    bool SelectFont(const FontDescription& font) override;
    void SelectStockFont() override;
    FontMetrics Metrics() const override;

    TextExtent Extent(std::string_view text) const override;
    void PartialExtents(std::string_view text, std::vector<int>& widths) const override;
    int HorizontalResolution() const override { return m_dotsPerInch; }

    DevicePoint LayoutToDevice(DevicePoint p) const override;
    DevicePoint DeviceToLayout(DevicePoint p) const override;

    void SetTextColor(DeviceColor color) override { m_textColor = color; }
    void SetBackgroundColor(DeviceColor color) override { m_backColor = color; }
    void DrawText(DevicePoint at, std::string_view text, const DeviceRect* opaque = nullptr) override;
    void FillRect(const DeviceRect& rect, DeviceColor color) override;
    void DrawHorizontalLine(int x1, int x2, int y, LineStyle style) override;
    void DrawIcon(DevicePoint at, int iconId) override;

    // The width of one character at the current font.
    int CharWidth() const;
    const FontDescription& CurrentFont() const { return m_font; }
    // Fonts whose face has this name cannot be made (to test the fall-back paths).
    std::string refusedFace;
    int fontSelections = 0;

    struct Drawn {
        enum class Kind { Text, Fill, Line, Icon } kind;
        DeviceRect where;       // a point in left/top for text and icons
        std::string text;       // the text, or the icon id
        DeviceColor color = 0;
    };
    std::vector<Drawn> drawn;

private:
    int PointSize() const;
    int m_charWidthPercent;
    int m_dotsPerInch;
    double m_zoom;
    FontDescription m_font;
    DeviceColor m_textColor = 0;
    DeviceColor m_backColor = 0xFFFFFF;
};

// The stock fixed-pitch font: Courier New, 10 points.
FontDescription StockFixedFont();

} // namespace kv
