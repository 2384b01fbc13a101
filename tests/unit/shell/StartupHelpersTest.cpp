/*
 * Checks startup steps that turn stored settings into icon ids, build a help page path and fill
 * the list of recent files. Where settings are involved, they are written first under a
 * ScopedUserHome, then the helper runs and its result or the stored entries are read back. For the
 * import, what is stored beforehand decides how much is taken over from the ini file.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "libs/InProcessModules.h"
#include "platform/SettingsStore.h"
#include "shell/AppIni.h"
#include "shell/SettingsLibrary.h"
#include "shell/StartupHelpers.h"

namespace {

TEST(IconColors, ValuePlus160WithinRange) {
    struct Case {
        std::optional<std::string> value;
        int id;
    };
    // The sum is used when it lies from 186 to 192: 26 gives 186 and 32 gives 192, while 25 gives
    // 185 and 33 gives 193, so those two fall back to 190. A missing value, text that is no number
    // and a number too large for an int fall back too.
    const Case cases[] = {{"25", 190}, {"26", 186}, {"32", 192}, {"33", 190}, {" 27", 187},
                          {"abc", 190}, {std::nullopt, 190}, {"-200", 190}, {"99999999999", 190}};
    for (const Case& c : cases) EXPECT_EQ(IconIdForColorValue(c.value, 190), c.id) << c.value.value_or("(none)");
}

TEST(IconColors, ReadFromTheSuiteSettings) {
    ScopedUserHome home;
    SettingsLibrary settings(InProcessPathkit());
    ASSERT_TRUE(settings.WriteRegistryString("FrontEnd", "IconColors", "Sections", "27"));
    // 40 would give 200, which is out of range, so this icon stays at 190; the table of contents,
    // never written, stays at 189.
    ASSERT_TRUE(settings.WriteRegistryString("FrontEnd", "IconColors", "OtherDocs", "40"));
    const DocumentIcons icons = LoadIconColors(&settings);
    EXPECT_EQ(icons.section, 187);
    EXPECT_EQ(icons.tableContents, 189);
    EXPECT_EQ(icons.otherDocs, 190);
    const DocumentIcons none = LoadIconColors(nullptr);
    EXPECT_EQ(none.section, 186);
}

TEST(HelpPath, EntryPageBelowTheProgramFolder) {
    EXPECT_EQ(HelpPathFor("/opt/kv/bin/"), "/opt/kv/bin/WebHelp/kv4.htm");
    EXPECT_EQ(HelpPathFor("/opt/kv/bin"), "/opt/kv/bin/WebHelp/kv4.htm");
}

// Member order matters: the home is set up before the settings are used, and ini is given a
// pointer to settings, so it has to be built after it and destroyed before it.
struct RecentFixture {
    ScopedUserHome home;
    SettingsLibrary settings{InProcessPathkit()};
    AppIni ini{&settings};
    RecentFixture() {
        ini.SetIniFolder(home.Dir().Path());
        home.Dir().Write("kvsgml.ini", "[PREVFILE]\nPREV0=/jobs/a.sec\nPREV1=/jobs/b.sec\nPREV2=/jobs/c.sec\n");
    }
    std::optional<std::string> Entry(const char* name) {
        return kv::SettingsStore().Read(kRecentFileSection, name);
    }
};

TEST(RecentFiles, ImportedOnceWhileTheListIsEmpty) {
    RecentFixture f;
    ImportRecentFiles(&f.settings, f.ini);
    EXPECT_EQ(f.Entry("File1"), "/jobs/a.sec");
    EXPECT_EQ(f.Entry("File2"), "/jobs/b.sec");
    EXPECT_EQ(f.Entry("File3"), "/jobs/c.sec");
    EXPECT_FALSE(f.Entry("File4"));
}

TEST(RecentFiles, ExistingEntriesStopTheImport) {
    {
        RecentFixture f;
        kv::SettingsStore().Write(kRecentFileSection, "File1", "/mine.sec");
        ImportRecentFiles(&f.settings, f.ini);
        EXPECT_EQ(f.Entry("File1"), "/mine.sec");
        EXPECT_FALSE(f.Entry("File2"));
    }
    {
        // File1 is filled and File2 kept, yet File3 stays missing, as when the import ends at the
        // first entry already there.
        RecentFixture f;
        kv::SettingsStore().Write(kRecentFileSection, "File2", "/second.sec");
        ImportRecentFiles(&f.settings, f.ini);
        EXPECT_EQ(f.Entry("File1"), "/jobs/a.sec");
        EXPECT_EQ(f.Entry("File2"), "/second.sec");
        EXPECT_FALSE(f.Entry("File3"));
    }
    {
        // Without the settings library nothing is imported.
        RecentFixture f;
        ImportRecentFiles(nullptr, f.ini);
        EXPECT_FALSE(f.Entry("File1"));
    }
}

TEST(RecentFiles, SavedListReplacesTheOldOne) {
    ScopedUserHome home;
    kv::SettingsStore store;
    ASSERT_TRUE(SaveRecentFiles(store, {"/a.sec", "/b.sec", "/c.sec"}));
    EXPECT_EQ(LoadRecentFiles(store), (std::vector<std::string>{"/a.sec", "/b.sec", "/c.sec"}));
    ASSERT_TRUE(SaveRecentFiles(store, {"/z.sec"}));
    EXPECT_EQ(LoadRecentFiles(store), (std::vector<std::string>{"/z.sec"}));
    // Reads the key itself, as a shorter loaded list alone would not show that the old second
    // entry is gone.
    EXPECT_FALSE(store.Read(kRecentFileSection, "File2"));
    // Only six are kept.
    ASSERT_TRUE(SaveRecentFiles(store, {"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(LoadRecentFiles(store).size(), 6u);
}

} // namespace
