/*
 * Tests the stored layout of the main window: the frame rectangle, the buttons of the tags bar,
 * the file dialog filter and the list column widths. Placement and tags bar go through AppIni into
 * kvsgml.ini and are read back, while clamping to the screen is a separate step after the read.
 * The remaining checks call plain functions without a file.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "shell/AppIni.h"
#include "shell/FrameLayout.h"

namespace {

struct IniFixture {
    ScopedUserHome home;
    // Without a settings library there is no configured folder to load, so the constructor sets
    // the INI folder by hand.
    AppIni ini{nullptr};
    IniFixture() {
        ini.SetIniFolder(home.Dir().Path());
        // A copy in the INI folder takes the writes too.
        Write("");
    }
    void Write(std::string_view text) { home.Dir().Write("kvsgml.ini", text); }
    std::string Read() const { return home.Dir().Read("kvsgml.ini"); }
};

TEST(FramePlacement, DefaultsAndClamping) {
    // The INI file is empty here, so the rectangle below consists of defaults only.
    IniFixture f;
    const FramePlacement none = ClampFramePlacement(ReadFramePlacement(f.ini), 1280, 1000);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_EQ(none.width, 750);
    EXPECT_EQ(none.height, 520);
    EXPECT_FALSE(none.maximize);

    struct Case {
        FramePlacement in;
        int x, y, w, h;
    };
    // On a 1280 by 1000 screen an x of 2000 is pulled back to 1270 and a y of 1200 to 990, ten
    // short of the edge, while values equal to the limits stay. A size of -1 becomes 600 by 300,
    // and 5000 is cut to the screen size.
    const Case cases[] = {
        {{2000, 10, 800, 600, false}, 1270, 10, 800, 600},
        {{10, 1200, 800, 600, false}, 10, 990, 800, 600},
        {{1280, 1000, 1280, 1000, false}, 1280, 1000, 1280, 1000},
        {{5, 5, -1, -1, false}, 5, 5, 600, 300},
        {{5, 5, 5000, 5000, false}, 5, 5, 1280, 1000},
    };
    for (const Case& c : cases) {
        const FramePlacement p = ClampFramePlacement(c.in, 1280, 1000);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
    }
}

TEST(FramePlacement, MaximizeIgnoresTheSavedRectangle) {
    IniFixture f;
    f.Write("[WRKEDIT]\nEDITOR-X=40\nEDITOR-Y=50\nEDITOR-W=300\nEDITOR-H=200\nMAXIMIZE=1\n");
    const FramePlacement p = ClampFramePlacement(ReadFramePlacement(f.ini), 1280, 1000);
    EXPECT_TRUE(p.maximize);
    // The saved 40 and 300 must not come through: with MAXIMIZE set, position and width are
    // negative even after clamping.
    EXPECT_LT(p.x, 0);
    EXPECT_LT(p.width, 0);
}

TEST(FramePlacement, WrittenPlacementReadsBack) {
    IniFixture f;
    ASSERT_TRUE(WriteFramePlacement(f.ini, 12, -3, 640, 480, true));
    const FramePlacement p = ReadFramePlacement(f.ini);
    EXPECT_EQ(p.x, 12);
    // The negative y survives because reading alone does not clamp.
    EXPECT_EQ(p.y, -3);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_TRUE(p.maximize);
    EXPECT_NE(f.Read().find("MAXIMIZE=1"), std::string::npos);
}

TEST(TagsBarLayout, DefaultLayout) {
    const auto layout = DefaultTagsBarLayout();
    ASSERT_EQ(layout.size(), static_cast<std::size_t>(kTagButtonCount));
    // Buttons are addressed by id; 32767 is index 0, so 32778 is index 11.
    auto at = [&](int id) { return layout[static_cast<std::size_t>(id - kFirstTagButton)]; };
    // Part, Subpart, Title | Text ...; Reference Organization hidden.
    EXPECT_TRUE(at(32767).shown);
    EXPECT_FALSE(at(32767).separatorBefore);
    EXPECT_TRUE(at(32770).separatorBefore);
    EXPECT_FALSE(at(32778).shown);
    EXPECT_FALSE(at(32778).separatorBefore);
    EXPECT_TRUE(at(32797).shown && at(32797).separatorBefore);
    EXPECT_EQ(DefaultTagsBarValue(32770), 3);
    EXPECT_EQ(DefaultTagsBarValue(32791), 0);
}

TEST(TagsBarLayout, StoredValues) {
    struct Case {
        int id, value;
        bool shown, separator;
    };
    // 3 and 5 mean shown with a separator, 2 hidden with a separator, 0 hidden without one, and 1
    // and -1 shown without one. The first button, 32767, loses its separator even for 3.
    const Case cases[] = {
        {32778, 3, true, true},   {32778, 5, true, true},  {32778, 2, false, true}, {32778, 0, false, false},
        {32778, 1, true, false},  {32778, -1, true, false}, {32767, 3, true, false},
    };
    for (const Case& c : cases) {
        const TagButtonState s = TagsBarStateFromValue(c.id, c.value);
        EXPECT_EQ(s.shown, c.shown) << c.id << "=" << c.value;
        EXPECT_EQ(s.separatorBefore, c.separator) << c.id << "=" << c.value;
    }
}

TEST(TagsBarLayout, FirstButtonNeverGetsASeparatorWritten) {
    IniFixture f;
    auto layout = DefaultTagsBarLayout();
    layout[0].separatorBefore = true;
    layout[11].shown = true;   // Reference Organization
    layout[11].separatorBefore = true;
    ASSERT_TRUE(WriteTagsBarLayout(f.ini, layout));
    const std::string ini = f.Read();
    // The separator was set on the first button, yet it is stored as 1 and not as 3.
    EXPECT_NE(ini.find("32767=1"), std::string::npos);
    EXPECT_NE(ini.find("32778=3"), std::string::npos);
    const auto back = ReadTagsBarLayout(f.ini);
    EXPECT_FALSE(back[0].separatorBefore);
    EXPECT_TRUE(back[11].shown && back[11].separatorBefore);
}

TEST(FileDialogFilter, SeparatorOfTheFilterAndDefault) {
    // Each "!" becomes "|", and the closing one is dropped.
    EXPECT_EQ(FileDialogFilter("Text (*.txt)!*.txt!"), "Text (*.txt)|*.txt");
    const std::string def = FileDialogFilter({});
    EXPECT_EQ(def.rfind("KV Section Files (*.sec,*.prn)|*.sec;*.prn|", 0), 0u);
    EXPECT_NE(def.back(), '|');
    // A filter of 301 characters is not used; the default takes its place.
    EXPECT_EQ(FileDialogFilter(std::string(301, 'x')), def);
}

TEST(ListColumnWidths, PercentOfTheClientWidth) {
    // The two widths add up to 500, which is 35 less than the client width, and 45 percent of 500
    // is 225. Percentages of 0 and 96 are treated as 30.
    EXPECT_EQ(ListColumnWidths(535, 45), std::make_pair(225, 275));
    EXPECT_EQ(ListColumnWidths(535, 0), ListColumnWidths(535, 30));
    EXPECT_EQ(ListColumnWidths(535, 96), ListColumnWidths(535, 30));
    EXPECT_EQ(ListColumnWidths(0, 50), std::make_pair(0, 0));
}

} // namespace
