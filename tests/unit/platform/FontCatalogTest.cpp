/*
 * Checks the fixed font catalog: its three standard faces, and the lookup that tries the name
 * itself, then a substitute, then the first face.
 */
#include <gtest/gtest.h>

#include "platform/FontCatalog.h"

namespace {

// Supplies substitutes through the protected hook, which the standard catalog leaves without an
// answer for Helvetica.
class MappingCatalog : public kv::FixedFontCatalog {
public:
    using FixedFontCatalog::FixedFontCatalog;
protected:
    std::string Substitute(std::string_view name) const override {
        // The lower-case answer shows that the substitute is also looked up without regard to
        // case. An empty string means there is none.
        if (name == "Helvetica") return "arial";
        if (name == "Ghost") return "Not Installed";
        return {};
    }
};

TEST(FontCatalogTest, StandardFaces) {
    auto cat = kv::FixedFontCatalog::Standard();
    ASSERT_EQ(cat->Faces().size(), 3u);
    EXPECT_EQ(cat->Faces()[0].faceName, "Courier New");
    EXPECT_EQ(cat->Faces()[1].faceName, "Arial");
    EXPECT_EQ(cat->Faces()[2].faceName, "Times New Roman");
    for (const auto& f : cat->Faces()) {
        EXPECT_EQ(f.weight, 400);
        EXPECT_FALSE(f.IsBold());
    }
    EXPECT_EQ(cat->Faces()[0].pitchAndFamily & 0x03, 1);   // fixed pitch
    EXPECT_EQ(cat->Faces()[1].pitchAndFamily & 0x03, 2);
}

TEST(FontCatalogTest, FindLogFont) {
    auto standard = kv::FixedFontCatalog::Standard();
    MappingCatalog cat(standard->Faces());
    EXPECT_EQ(cat.FindLogFont("times new ROMAN")->faceName, "Times New Roman");
    // Through the substitute: its metrics, under the name asked for.
    auto helvetica = cat.FindLogFont("Helvetica");
    EXPECT_EQ(helvetica->faceName, "Helvetica");
    EXPECT_EQ(helvetica->pitchAndFamily, standard->Faces()[1].pitchAndFamily);
    EXPECT_EQ(cat.FindLogFont("Ghost")->faceName, "Courier New");        // substitute not installed
    EXPECT_EQ(cat.FindLogFont("Wingdings")->faceName, "Courier New");    // first face
    // The same request without the mapping falls through to the first face.
    EXPECT_EQ(standard->FindLogFont("Helvetica")->faceName, "Courier New");
    // An empty catalog has no first face to fall back on, so the result is empty.
    EXPECT_EQ(kv::FixedFontCatalog({}).FindLogFont("Arial"), std::nullopt);
}

} // namespace
