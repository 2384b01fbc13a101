#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "TestSupport.h"
#include "platform/FontconfigCatalog.h"

namespace {

constexpr const char* kLiberationFolder = "/usr/share/fonts/truetype/liberation2";

bool HasFace(const kv::FontCatalog& catalog, std::string_view name) {
    for (const auto& f : catalog.Faces())
        if (f.faceName == name) return true;
    return false;
}

bool HasLiberationFaces(const kv::FontCatalog& catalog) {
    return HasFace(catalog, "Liberation Mono") && HasFace(catalog, "Liberation Sans") &&
           HasFace(catalog, "Liberation Serif");
}

// Fontconfig set up as on a bare machine: only the Liberation faces, with the system's
// rules (the metric aliases among them). The previous set-up comes back at the end.
class LiberationOnlyFontconfig {
public:
    LiberationOnlyFontconfig() {
        if (const char* old = std::getenv("FONTCONFIG_FILE")) m_old = old;
        std::string conf = m_dir.Write("fonts.conf",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
            "  <dir>" + std::string(kLiberationFolder) + "</dir>\n"
            "  <cachedir>" + m_dir.File("cache") + "</cachedir>\n"
            "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n");
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        FcInitReinitialize();
    }
    ~LiberationOnlyFontconfig() {
        if (m_old) setenv("FONTCONFIG_FILE", m_old->c_str(), 1);
        else unsetenv("FONTCONFIG_FILE");
        FcInitReinitialize();
    }

private:
    TempDir m_dir;
    std::optional<std::string> m_old;
};

// The Windows face names keep the name asked for (so that a FONTS value written back
// reads the same) and take the metrics of their Liberation face; an unknown name gets
// the first installed face under that face's own name.
void ExpectWindowsFacesFound(const kv::FontCatalog& catalog) {
    struct Case { const char* asked; const char* face; std::uint8_t pitch; };
    const Case cases[] = {{"Courier New", "Courier New", 0x01},
                          {"Arial", "Arial", 0x02},
                          {"Times New Roman", "Times New Roman", 0x02},
                          {"courier new", "courier new", 0x01},
                          {"No Such Face At All", nullptr, 0}};
    for (const auto& c : cases) {
        auto font = catalog.FindLogFont(c.asked);
        ASSERT_TRUE(font) << c.asked;
        if (!c.face) {
            EXPECT_EQ(*font, catalog.Faces().front()) << c.asked;
            continue;
        }
        EXPECT_EQ(font->faceName, c.face);
        EXPECT_EQ(font->pitchAndFamily & 0x03, c.pitch) << c.asked;
        EXPECT_EQ(font->weight, 400);
    }
}

} // namespace

TEST(FontconfigCatalog, WindowsFaceNamesFindTheirMetricCompatibleFaces) {
    kv::FontconfigCatalog catalog;
    if (!HasLiberationFaces(catalog)) GTEST_SKIP() << "the Liberation faces are not installed";
    ExpectWindowsFacesFound(catalog);
}

TEST(FontconfigCatalog, WindowsFaceNamesFindTheirFacesWithOnlyTheLiberationFacesInstalled) {
    if (!std::filesystem::is_directory(kLiberationFolder)) GTEST_SKIP() << "the Liberation faces are not installed";
    LiberationOnlyFontconfig fonts;
    kv::FontconfigCatalog catalog;
    ASSERT_TRUE(HasLiberationFaces(catalog));
    for (const auto& f : catalog.Faces()) EXPECT_EQ(f.faceName.rfind("Liberation ", 0), 0u) << f.faceName;
    ExpectWindowsFacesFound(catalog);
}

TEST(FontconfigCatalog, UnknownFaceGivesTheFirstInstalledFace) {
    kv::FontconfigCatalog catalog;
    if (catalog.Faces().empty()) GTEST_SKIP() << "no outline faces installed";
    auto font = catalog.FindLogFont("No Such Face At All");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->faceName, catalog.Faces().front().faceName);
}
