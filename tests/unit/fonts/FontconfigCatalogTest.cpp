#include <gtest/gtest.h>

#include "platform/FontconfigCatalog.h"

namespace {

bool HasFace(const kv::FontCatalog& catalog, std::string_view name) {
    for (const auto& f : catalog.Faces())
        if (f.faceName == name) return true;
    return false;
}

} // namespace

TEST(FontconfigCatalog, WindowsFaceNamesFindTheirMetricCompatibleFaces) {
    kv::FontconfigCatalog catalog;
    if (!HasFace(catalog, "Liberation Mono") || !HasFace(catalog, "Liberation Sans") ||
        !HasFace(catalog, "Liberation Serif"))
        GTEST_SKIP() << "the Liberation faces are not installed";

    struct Case { const char* asked; std::uint8_t pitch; };
    const Case cases[] = {{"Courier New", 0x01}, {"Arial", 0x02}, {"Times New Roman", 0x02},
                          {"courier new", 0x01}};
    for (const auto& c : cases) {
        auto font = catalog.FindLogFont(c.asked);
        ASSERT_TRUE(font) << c.asked;
        // The name asked for is kept, so that a FONTS value written back reads the same.
        EXPECT_EQ(font->faceName, c.asked);
        EXPECT_EQ(font->pitchAndFamily & 0x03, c.pitch) << c.asked;
        EXPECT_EQ(font->weight, 400);
    }
}

TEST(FontconfigCatalog, UnknownFaceGivesTheFirstInstalledFace) {
    kv::FontconfigCatalog catalog;
    if (catalog.Faces().empty()) GTEST_SKIP() << "no outline faces installed";
    auto font = catalog.FindLogFont("No Such Face At All");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->faceName, catalog.Faces().front().faceName);
}
