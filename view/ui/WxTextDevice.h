#pragma once
// The text device over a wxDC. Text is measured with a font made at a fixed reference
// scale on a memory context of its own, so measured widths in layout units (points)
// do not depend on the zoom and a zoom change never moves a line break; drawing uses
// the same font made for the zoomed resolution on the target context.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/bitmap.h>

#include "platform/TextDevice.h"

class WxTextDevice : public kv::TextDevice {
public:
    // Layout units per inch are 72; zoomedResolution device pixels per inch.
    WxTextDevice(wxDC& dc, int zoomedResolution);
    // Owns the context (a client context made for one operation).
    WxTextDevice(std::unique_ptr<wxDC> dc, int zoomedResolution);
    ~WxTextDevice() override;

    bool SelectFont(const kv::FontDescription& font) override;
    void SelectStockFont() override;
    kv::FontMetrics Metrics() const override;

    kv::TextExtent Extent(std::string_view text) const override;
    void PartialExtents(std::string_view text, std::vector<int>& widths) const override;
    int HorizontalResolution() const override;

    kv::DevicePoint LayoutToDevice(kv::DevicePoint p) const override;
    kv::DevicePoint DeviceToLayout(kv::DevicePoint p) const override;

    void SetTextColor(kv::DeviceColor color) override;
    void SetBackgroundColor(kv::DeviceColor color) override;
    void DrawText(kv::DevicePoint at, std::string_view text, const kv::DeviceRect* opaque = nullptr) override;
    void FillRect(const kv::DeviceRect& rect, kv::DeviceColor color) override;
    void DrawHorizontalLine(int x1, int x2, int y, kv::LineStyle style) override;
    void DrawIcon(kv::DevicePoint at, int iconId) override;

    // Device pixels of the origin of layout unit (0, 0): the scrolled position.
    void SetDeviceOrigin(int x, int y) { m_originX = x; m_originY = y; }

    // Measured widths are kept per font and text for the program's run (user-interface
    // thread only); tests and zoom changes never need them cleared.
    static void ClearMeasureCache();
    // One font of the cache: its measuring font, metrics and measured widths.
    struct FontEntry;

private:
    void ApplyFont(const kv::FontDescription& font);
    void UseMeasureFont() const;
    void EnsureDrawFont();
    wxRect ToDevice(const kv::DeviceRect& r) const;

    std::unique_ptr<wxDC> m_owned;
    wxDC& m_dc;
    int m_zoomedResolution;
    int m_originX = 0;
    int m_originY = 0;
    // The measuring context and its font at the reference scale.
    wxBitmap m_measureBitmap;
    std::unique_ptr<wxMemoryDC> m_measure;
    FontEntry* m_font = nullptr;        // in the program-wide cache
    mutable const FontEntry* m_measureFont = nullptr;   // the one set on m_measure
    unsigned m_fontGeneration = 0;      // of the cache when m_font was taken
    kv::FontDescription m_description;
    wxFont m_drawFont;
    bool m_drawFontValid = false;
    kv::FontMetrics m_metrics;
    kv::DeviceColor m_textColor = 0;
    kv::DeviceColor m_backColor = 0xFFFFFF;
};
