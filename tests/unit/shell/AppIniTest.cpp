/*
 * Exercises AppIni, which maps a bare INI file name to a real file and then reads or writes
 * strings, integers, key lists and whole sections there. A copy in the INI folder wins over the
 * one in the korvane folder below the user's config directory. The tests prepare files and
 * settings directly through TempDir, IniFile or SettingsStore and check them through AppIni, or
 * write through AppIni and inspect the files. The INI folder has to be loaded or set before a name
 * can be redirected to it.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "libs/InProcessModules.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "shell/AppIni.h"
#include "shell/SettingsLibrary.h"

namespace {

class AppIniTest : public ::testing::Test {
protected:
    // The cache is cleared through a static call and is not tied to one fixture, so without this a
    // test could be served file contents cached by the test before it.
    void SetUp() override { kv::IniFile::ClearCache(); }
    std::string DefaultFolder() const { return home.ConfigDir() + "/korvane/"; }

    // Declared first, so the home exists before the other members are built and is torn down after
    // them.
    ScopedUserHome home;
    TempDir iniFolder;
    SettingsLibrary settings{InProcessPathkit()};
};

TEST_F(AppIniTest, IniFolderComesFromTheSettingsAndGetsATrailingSeparator) {
    kv::SettingsStore store;
    ASSERT_TRUE(store.Write("FrontEnd\\Settings", "Ini Files Path", iniFolder.Path()));
    AppIni ini(&settings);
    ini.LoadIniFilesPath();
    EXPECT_EQ(ini.IniFolder(), iniFolder.Path() + "/");

    ASSERT_TRUE(store.Write("FrontEnd\\Settings", "Ini Files Path", iniFolder.Path() + "/"));
    ini.LoadIniFilesPath();
    EXPECT_EQ(ini.IniFolder(), iniFolder.Path() + "/");

    // A folder that does not exist is not accepted, and the path from the previous load is dropped
    // rather than kept.
    ASSERT_TRUE(store.Write("FrontEnd\\Settings", "Ini Files Path", iniFolder.Path() + "/missing"));
    ini.LoadIniFilesPath();
    EXPECT_EQ(ini.IniFolder(), "");
}

TEST_F(AppIniTest, WithoutTheSettingsLibraryNoFolderIsKnown) {
    AppIni ini(nullptr);
    ini.LoadIniFilesPath();
    EXPECT_EQ(ini.IniFolder(), "");
    EXPECT_FALSE(ini.GetMasterFolder("Main"));
    EXPECT_FALSE(ini.GetDefaultMaster(true));
}

TEST_F(AppIniTest, BareNameReadsTheDefaultPlaceUntilACopyIsCreatedInTheIniFolder) {
    ASSERT_TRUE(kv::MakeFolders(DefaultFolder()));
    // Only the default folder holds the file at first, so the reads below have to fall back to it.
    ASSERT_TRUE(kv::IniFile::WriteString(DefaultFolder() + "kvsgml.ini", "KVEditor", "ZOOM", "100"));
    AppIni ini(&settings);
    ini.SetIniFolder(iniFolder.Path());

    EXPECT_EQ(ini.GetIniString("KVEditor", "ZOOM", "", 10, "kvsgml.ini"), "100");
    // Without the create flag the write goes where the file already is.
    ASSERT_TRUE(ini.WriteIniString("KVEditor", "ZOOM", "120", "kvsgml.ini", false));
    EXPECT_FALSE(kv::FileExists(iniFolder.File("kvsgml.ini")));
    EXPECT_EQ(ini.GetIniString("KVEditor", "ZOOM", "", 10, "kvsgml.ini"), "120");

    // With the create flag the value goes to a file in the INI folder, and from then on that file
    // answers the reads.
    ASSERT_TRUE(ini.WriteIniString("KVEditor", "ZOOM", "150", "kvsgml.ini", true));
    EXPECT_TRUE(kv::FileExists(iniFolder.File("kvsgml.ini")));
    EXPECT_EQ(ini.GetIniString("KVEditor", "ZOOM", "", 10, "kvsgml.ini"), "150");
    // The default file still holds 120 from the earlier write, which proves that 150 went to the
    // new copy alone.
    EXPECT_EQ(kv::IniFile::GetString(DefaultFolder() + "kvsgml.ini", "KVEditor", "ZOOM"), "120");
}

TEST_F(AppIniTest, BareNameMatchesTheIniFolderCopyIgnoringCase) {
    iniFolder.Write("Section.ini", "[CODES]\r\nSEC=Section File\r\n");
    AppIni ini(&settings);
    ini.SetIniFolder(iniFolder.Path());
    EXPECT_EQ(ini.MapIniFile("SECTION.INI"), iniFolder.File("Section.ini"));
    EXPECT_EQ(ini.GetIniString("CODES", "SEC", "", 255, "SECTION.INI"), "Section File");
    // A name that holds a folder is never redirected.
    EXPECT_FALSE(ini.MapIniFile("sub/SECTION.INI"));
    // A path with a folder comes back as it was given, even though neither the folder x nor the
    // file exists; only backslashes are turned into slashes, as the next check shows.
    EXPECT_EQ(ini.ResolveForRead(iniFolder.File("x/y.ini")), iniFolder.File("x/y.ini"));
    EXPECT_EQ(ini.ResolveForRead("a\\b.ini"), "a/b.ini");
}

TEST_F(AppIniTest, ValuesWithOuterBlanksAreQuotedAndComeBackWhole) {
    AppIni ini(&settings);
    ini.SetIniFolder(iniFolder.Path());
    struct Case { const char* value; const char* stored; };
    // Quotes are added only for a blank at either end: an inner blank stays bare. The empty value
    // is stored as "K=" and must come back empty, not as the default "def", because the key
    // exists.
    const Case cases[] = {
        {" lead", "\" lead\""}, {"trail ", "\"trail \""}, {"in side", "in side"}, {"", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ini.WriteIniString("S", "K", c.value, "test.ini", true));
        EXPECT_EQ(ini.GetIniString("S", "K", "def", 100, "test.ini"), c.value) << c.value;
        // Reading the raw file catches what the round trip would hide, namely the quotes on disk
        // and the CR LF line end.
        std::string raw = iniFolder.Read("test.ini");
        EXPECT_NE(raw.find(std::string("K=") + c.stored + "\r\n"), std::string::npos) << raw;
    }
}

TEST_F(AppIniTest, ReadLimitsDefaultsAndIntegers) {
    AppIni ini(&settings);
    ini.SetIniFolder(iniFolder.Path());
    iniFolder.Write("t.ini", "[S]\r\nLONG=abcdefghij\r\nN=42\r\nNEG=-7\r\nJUNK=x1\r\nPART=12ab\r\n"
                             "HUGE=99999999999\r\nA=1\r\nBB=2\r\nCCC=3\r\n");
    // The size counts a terminator, so 5 leaves room for four characters. The default is cut in
    // the same way, "fallback" to "fall", and a size of 0 gives an empty string.
    EXPECT_EQ(ini.GetIniString("S", "LONG", "", 5, "t.ini"), "abcd");
    EXPECT_EQ(ini.GetIniString("S", "NONE", "fallback", 5, "t.ini"), "fall");
    EXPECT_EQ(ini.GetIniString("S", "LONG", "", 0, "t.ini"), "");
    EXPECT_EQ(ini.GetIniInt("S", "N", 0, "t.ini"), 42);
    EXPECT_EQ(ini.GetIniInt("S", "NEG", 0, "t.ini"), -7);
    // The default stands in for a missing key or file, not for text without digits: "x1" gives 0,
    // while "12ab" gives its leading 12. 99999999999 does not fit a 32-bit int and falls back to
    // the default 5.
    EXPECT_EQ(ini.GetIniInt("S", "JUNK", 5, "t.ini"), 0);
    EXPECT_EQ(ini.GetIniInt("S", "PART", 5, "t.ini"), 12);
    EXPECT_EQ(ini.GetIniInt("S", "HUGE", 5, "t.ini"), 5);
    EXPECT_EQ(ini.GetIniInt("S", "NONE", 9, "t.ini"), 9);
    EXPECT_EQ(ini.GetIniInt("S", "N", 9, "missing.ini"), 9);
    // Key list cut to what fits: "LONG N NEG JUNK" = 5+2+4+5 plus the final terminator.
    auto keys = ini.GetIniKeys("S", 17, "t.ini");
    EXPECT_EQ(keys, (std::vector<std::string>{"LONG", "N", "NEG", "JUNK"}));
    EXPECT_EQ(ini.GetIniKeys("S", 1000, "t.ini").size(), 9u);
    // A size of 1 is used up by the final terminator, so no key fits.
    EXPECT_TRUE(ini.GetIniKeys("S", 1, "t.ini").empty());
}

TEST_F(AppIniTest, IntegersAndSectionsWriteThroughTheSameRedirection) {
    AppIni ini(&settings);
    ini.SetIniFolder(iniFolder.Path());
    ASSERT_TRUE(ini.WriteIniInt("S", "N", -12, "w.ini", true));
    EXPECT_EQ(ini.GetIniInt("S", "N", 0, "w.ini"), -12);
    ASSERT_TRUE(ini.WriteIniSection("T", kv::IniPairs{{"A", "1"}, {"B", "2"}}, "w.ini", true));
    EXPECT_EQ(ini.GetIniKeys("T", 100, "w.ini"), (std::vector<std::string>{"A", "B"}));
    // Passing no value removes the section, and in the string write below it removes the key, so
    // the integer read returns its default 3.
    ASSERT_TRUE(ini.WriteIniSection("T", std::nullopt, "w.ini", true));
    EXPECT_TRUE(ini.GetIniKeys("T", 100, "w.ini").empty());
    ASSERT_TRUE(ini.WriteIniString("S", "N", std::nullopt, "w.ini", true));
    EXPECT_EQ(ini.GetIniInt("S", "N", 3, "w.ini"), 3);
}

TEST_F(AppIniTest, MastersKeepTheCaseOfTheirFolders) {
    kv::SettingsStore store;
    // Only the part before the comma is the folder; its capitals must survive the lookup.
    ASSERT_TRUE(store.Write("FrontEnd\\Masters", "Main", "/Data/Masters/Main,extra"));
    ASSERT_TRUE(store.Write("FrontEnd\\Masters", "Default Master", "Main"));
    AppIni ini(&settings);
    EXPECT_EQ(ini.GetMasterFolder("Main"), "/Data/Masters/Main");
    EXPECT_FALSE(ini.GetMasterFolder(""));
    EXPECT_FALSE(ini.GetMasterFolder("Other"));

    auto master = ini.GetDefaultMaster(true, "/master.ref");
    ASSERT_TRUE(master);
    EXPECT_EQ(master->name, "Main");
    EXPECT_EQ(master->folder, "/Data/Masters/Main/master.ref");
    // A folder that fills the output leaves the suffix off but still succeeds.
    master = ini.GetDefaultMaster(true, "/master.ref", 25);
    ASSERT_TRUE(master);
    // The folder has 18 characters and the suffix 11, so the 29 together exceed the limit of 25.
    // The suffix is then dropped whole, not cut.
    EXPECT_EQ(master->folder, "/Data/Masters/Main");
    // Without the folder request the master is still found, but its folder stays empty.
    EXPECT_EQ(ini.GetDefaultMaster(false)->folder, "");
}

} // namespace
