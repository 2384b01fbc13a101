/*
 * Checks the text measuring device whose character width depends on the point size alone, and its
 * mapping from layout units to pixels. Calls build on each other: the selected font stays in force
 * until the next successful selection.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/FixedMetricDevice.h"

TEST(FixedMetricDeviceTest, WidthsFollowThePointSizeOnly) {
    kv::FixedMetricDevice device;   // 60 % of the point size
    EXPECT_EQ(device.CurrentFont().faceName, "Courier New");
    // Four characters of 6 units each.
    EXPECT_EQ(device.Extent("abcd").width, 24);
    kv::FontDescription big = kv::StockFixedFont();
    big.height = -20;
    big.faceName = "Arial";
    ASSERT_TRUE(device.SelectFont(big));
    EXPECT_EQ(device.Extent("abcd"), (kv::TextExtent{48, device.Metrics().height}));
    std::vector<int> widths;
    device.PartialExtents("abc", widths);
    // Running totals, not single widths: 60 % of 20 is 12, then 24 and 36.
    EXPECT_EQ(widths, (std::vector<int>{12, 24, 36}));
    const kv::FontMetrics m = device.Metrics();
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_EQ(m.averageCharWidth, 12);

    // A font that cannot be made leaves the current one; the stock font is always there.
    device.refusedFace = "Nowhere";
    kv::FontDescription missing = big;
    missing.faceName = "Nowhere";
    missing.height = -8;
    EXPECT_FALSE(device.SelectFont(missing));
    EXPECT_EQ(device.CharWidth(), 12);
    device.SelectStockFont();
    EXPECT_EQ(device.CharWidth(), 6);
}

TEST(FixedMetricDeviceTest, ZoomChangesOnlyTheMappingToPixels) {
    kv::FixedMetricDevice normal(60, 96, 1.0), zoomed(60, 96, 2.0);
    EXPECT_EQ(normal.Extent("word").width, zoomed.Extent("word").width);
    // 72 units make an inch, so at 96 pixels per inch 72 becomes 96 and 36 becomes 48. Zoom 2
    // doubles both.
    EXPECT_EQ(normal.LayoutToDevice({72, 36}), (kv::DevicePoint{96, 48}));
    EXPECT_EQ(zoomed.LayoutToDevice({72, 36}), (kv::DevicePoint{192, 96}));
    EXPECT_EQ(zoomed.DeviceToLayout({192, 96}), (kv::DevicePoint{72, 36}));
    EXPECT_EQ(zoomed.HorizontalResolution(), 96);

    zoomed.DrawText({1, 2}, "hi");
    zoomed.FillRect({0, 0, 5, 5}, 0xFF);
    // The device records each call as one entry, in call order.
    ASSERT_EQ(zoomed.drawn.size(), 2u);
    EXPECT_EQ(zoomed.drawn[0].text, "hi");
    EXPECT_EQ(zoomed.drawn[1].color, 0xFFu);
}
