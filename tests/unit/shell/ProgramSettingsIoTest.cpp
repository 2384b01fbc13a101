/*
 * Tests loading and saving of the editor's settings in the KVEditor section of kvsgml.ini. Loading
 * does more than read: when no reference list has been chosen it picks one, from the kdax file or
 * the default master, and writes that choice back, so a load can change the file. Saving takes a
 * mask of groups and writes the keys of those groups alone. The tests seed keys and masters
 * directly, run a load or save, and compare both the struct and the stored text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "libs/InProcessModules.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/ProgramSettingsIo.h"
#include "shell/SettingsLibrary.h"

namespace {

class ProgramSettingsIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::IniFile::ClearCache();
        // The folder must exist before the helpers write kvsgml.ini into it.
        ASSERT_TRUE(kv::MakeFolders(Folder()));
    }
    std::string Folder() const { return home.ConfigDir() + "/korvane/"; }
    std::string IniPath() const { return Folder() + "kvsgml.ini"; }
    // Writes past AppIni, straight into the default file. The fixture sets no INI folder, so
    // AppIni reads the same file. A failing ASSERT leaves only this helper, and the calling test
    // runs on.
    void Key(const char* key, const char* value) {
        ASSERT_TRUE(kv::IniFile::WriteString(IniPath(), "KVEditor", key, value));
    }
    std::optional<std::string> Stored(const char* key) const {
        return kv::IniFile::GetString(IniPath(), "KVEditor", key);
    }
    void Master(const char* name, const char* value) { ASSERT_TRUE(store.Write("FrontEnd\\Masters", name, value)); }
    std::string KdaxList() const { return Folder() + "kdax/kdax.ref"; }
    // The entry serves to bring the file into being; the tests look at the path of the list, not
    // at its contents.
    void MakeKdaxList() {
        ASSERT_TRUE(kv::MakeFolders(Folder() + "kdax"));
        ASSERT_TRUE(kv::IniFile::WriteString(KdaxList(), "X", "Y", "1"));
    }
    // Starts from a newly built struct each time, so nothing from an earlier load can pass for a
    // value that was read.
    ProgramSettings Load(bool hidden = false) {
        ProgramSettings p;
        LoadProgramSettings(ini, &settings, p, hidden);
        return p;
    }

    ScopedUserHome home;
    kv::SettingsStore store;
    SettingsLibrary settings{InProcessPathkit()};
    // Holds a pointer to settings, so it must be declared after it.
    AppIni ini{&settings};
};

TEST_F(ProgramSettingsIoTest, FreshInstallationReadsTheDefaultsOfTheRead) {
    const ProgramSettings p = Load();
    EXPECT_EQ(p.preloadRefList, 1);
    EXPECT_EQ(p.refListOpt, 0);
    EXPECT_EQ(p.refListName, "");
    EXPECT_EQ(p.refListPath, "");
    // Not the constructor's start values.
    EXPECT_EQ(p.autoBackupInt, 1);
    EXPECT_EQ(p.stripHiddenTai, 1);
    EXPECT_TRUE(p.saveAllTableCells);
    EXPECT_DOUBLE_EQ(p.indentToggle, -0.33);
    EXPECT_EQ(p.slowHilight, 10);
    EXPECT_TRUE(p.useXmlFormat && p.convertHex14ForXml && p.convertBlSpaces);
    EXPECT_FALSE(p.xmlUseXsl);
    EXPECT_EQ(p.alternateDisplay, "https://www.korvane.example/kvdownloads/6/kvxformdef/kvDisplay.xsl");
    // Nothing was chosen, so nothing was written.
    EXPECT_FALSE(Stored("Preload Reference Opt"));
}

TEST_F(ProgramSettingsIoTest, FirstRunTakesTheKdaxListAndWritesTheChoice) {
    MakeKdaxList();
    Master("Default Master", "Main");
    // A usable default master is present as well, so the test also shows that the kdax list is
    // preferred.
    Master("Main", "/srv/masters/main,x");
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        // Removing the section makes each pass a first run. Otherwise the second pass would find
        // the option stored by the first and choose nothing.
        ASSERT_TRUE(kv::IniFile::WriteSection(IniPath(), "KVEditor", std::nullopt));
        const ProgramSettings p = Load(hidden);
        EXPECT_EQ(p.refListOpt, 1);
        EXPECT_EQ(p.refListName, "Tovary Master Reference List");
        EXPECT_EQ(p.refListPath, KdaxList());
        // A batch run loads no list, but the choice is written all the same.
        EXPECT_EQ(p.preloadRefList, hidden ? 0 : 1);
        EXPECT_EQ(Stored("Master Reference File To Load"), "Tovary Master Reference List");
        EXPECT_EQ(Stored("Reference File Path To Load"), KdaxList());
        EXPECT_EQ(Stored("Preload Reference Opt"), "1");
        EXPECT_EQ(Stored("Preload Reference File"), "1");
    }
}

TEST_F(ProgramSettingsIoTest, WithoutKdaxTheDefaultMastersListIsTakenAndFollowedAtEveryStart) {
    Master("Default Master", "Main");
    // The slash before the comma must not be doubled when "/master.ref" is added.
    Master("Main", "/srv/masters/main/,x");
    // Choosing a list turns preloading on, so this 0 is replaced by 1 both in the struct and in
    // the file.
    Key("Preload Reference File", "0");
    ProgramSettings p = Load();
    EXPECT_EQ(p.refListOpt, 2);
    EXPECT_EQ(p.preloadRefList, 1);
    EXPECT_EQ(p.refListName, "Main");
    EXPECT_EQ(p.refListPath, "/srv/masters/main/master.ref");
    EXPECT_EQ(Stored("Preload Reference Opt"), "2");
    EXPECT_EQ(Stored("Preload Reference File"), "1");
    EXPECT_EQ(Stored("Reference File Path To Load"), "/srv/masters/main/master.ref");

    // Another default master at the next start: option 2 follows it.
    Master("Default Master", "Other");
    // This master has no comma part and uses backslashes; the resulting path has forward slashes
    // throughout.
    Master("Other", "D:\\masters\\other");
    p = Load();
    EXPECT_EQ(p.refListOpt, 2);
    EXPECT_EQ(p.refListName, "Other");
    EXPECT_EQ(p.refListPath, "D:/masters/other/master.ref");
    EXPECT_EQ(Stored("Master Reference File To Load"), "Other");
}

TEST_F(ProgramSettingsIoTest, ANamedListsPathFollowsTheSettingsNotTheStoredPath) {
    struct Case {
        const char* name;
        std::string path;
    };
    // The master now lives elsewhere than the stored path says, so an unchanged stored path would
    // be noticed.
    Master("Main", "/new/place/main,x");
    // "Main" is looked up among the masters, while the next two names stand for fixed places below
    // the korvane folder. The kdax path is returned although its file was not created here. An
    // unknown or empty name keeps option 1 but gets an empty path.
    const Case cases[] = {
        {"Main", "/new/place/main/master.ref"},
        {"supplemental reference list", Folder() + "supplemental.ref"},
        {"Tovary Master Reference List", KdaxList()},
        {"Unknown Master", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Option 1 keeps the chosen name, unlike option 2, which follows the default master; only
        // the path is worked out anew.
        Key("Preload Reference Opt", "1");
        Key("Master Reference File To Load", c.name);
        Key("Reference File Path To Load", "/old/place/master.ref");
        const ProgramSettings p = Load();
        EXPECT_EQ(p.refListOpt, 1);
        EXPECT_EQ(p.refListName, c.name);
        EXPECT_EQ(p.refListPath, c.path);
    }
}

TEST_F(ProgramSettingsIoTest, ReadValuesAreClampedOrConvertedAsRead) {
    struct Case {
        const char* slow;
        int slowRead;
        const char* indent;
        double indentRead;
    };
    // The speed is limited to 1 through 100: 0 and -3 become 1, and 250 becomes 100. The indent is
    // read up to the first character that does not fit, so "1,5" gives 1.0 and "abc" gives 0. Of
    // "-0.3333333" only -0.333 remains. The two columns are independent and merely share the loop.
    for (const Case& c : {Case{"0", 1, "0.5", 0.5}, Case{"250", 100, "1,5", 1.0}, Case{"-3", 1, "abc", 0.0},
                          Case{"42", 42, " +0.25", 0.25}, Case{"7", 7, "-0.3333333", -0.333}}) {
        SCOPED_TRACE(c.slow);
        Key("SLOWHILIGHT", c.slow);
        Key("INDENTTOGGLE", c.indent);
        const ProgramSettings p = Load();
        EXPECT_EQ(p.slowHilight, c.slowRead);
        EXPECT_DOUBLE_EQ(p.indentToggle, c.indentRead);
    }
}

TEST_F(ProgramSettingsIoTest, XmlSettingsCountOnlyWithTheXmlForm) {
    Key("CONVERTBLSPACES", "0");
    Key("CONVERTHEX14FORXML", "0");
    Key("XMLUSEXSL", "1");
    Key("Alternate Display", "https://x.example/a.xsl");
    Key("USEXMLFORMAT", "0");
    ProgramSettings p = Load();
    // The stored XMLUSEXSL=1 is ignored while the XML form is off.
    EXPECT_FALSE(p.useXmlFormat || p.convertHex14ForXml || p.xmlUseXsl);
    // Unlike the other XML switches, this one falls back to true, although 0 is stored.
    EXPECT_TRUE(p.convertBlSpaces);
    EXPECT_EQ(p.alternateDisplay, "");

    Key("USEXMLFORMAT", "1");
    p = Load();
    EXPECT_TRUE(p.useXmlFormat && p.xmlUseXsl);
    EXPECT_FALSE(p.convertBlSpaces || p.convertHex14ForXml);
    EXPECT_EQ(p.alternateDisplay, "https://x.example/a.xsl");
}

// Builds settings that stand apart from what a fresh load returns, for example 17 against 1 for
// autoBackupInt and 33 against 10 for slowHilight. A key that was not written then shows up as a
// difference; a new field needs a distinct value here too.
ProgramSettings Changed() {
    ProgramSettings p;
    p.preloadRefList = 0;
    p.checkForNewKdax = false;
    p.refListName = "Main";
    p.refListPath = "/srv/m/master.ref";
    p.refListOpt = 1;
    p.skipHiLines = -1;
    p.skipHiSpaces = -1;
    p.indentToggle = 0.5;
    p.adjustHiliSpeed = false;
    p.slowHilight = 33;
    p.useRefDlg = false;
    p.pauseCursorForTags = false;
    p.displayMouseHints = false;
    p.useLastRevisionView = true;
    p.ieHelpOptions = 5;
    p.doAutoBackup = false;
    p.autoBackupInt = 17;
    p.validate = false;
    p.stripHiddenTai = 2;
    p.stripEmptyWhite = false;
    p.stripLines = true;
    return p;
}

TEST_F(ProgramSettingsIoTest, EachGroupWritesItsOwnKeysOnly) {
    const ProgramSettings saved = Changed();
    Key("Preload Reference Opt", "1");   // a named list, so the load keeps it
    Key("Preload Reference File", "0");
    // Loaded rather than default-constructed, because the load's defaults differ from the struct's
    // start values.
    const ProgramSettings defaults = Load();
    for (int group : {SETTINGS_SAVE, SETTINGS_EDIT, SETTINGS_REF_CHECKING, SETTINGS_REF_LIST}) {
        SCOPED_TRACE(group);
        // Clears the keys of the previous group, which would otherwise be loaded again and hide a
        // group that writes too much or too little. The two preload keys must be put back, or the
        // next load would find no option and could choose a list itself.
        ASSERT_TRUE(kv::IniFile::WriteSection(IniPath(), "KVEditor", std::nullopt));
        Key("Preload Reference Opt", "1");
        Key("Preload Reference File", "0");
        // Gives the name "Main" a folder, since the load derives the list path from the masters.
        Master("Main", "/srv/m,x");
        ASSERT_TRUE(SaveProgramSettings(ini, saved, group));
        const ProgramSettings p = Load();
        const bool save = group == SETTINGS_SAVE, edit = group == SETTINGS_EDIT;
        const bool checking = group == SETTINGS_REF_CHECKING, list = group == SETTINGS_REF_LIST;
        // The same pattern is used for each group: its fields must equal the saved values when it
        // was written, and the defaults in all other passes.
        const ProgramSettings& want1 = save ? saved : defaults;
        EXPECT_EQ(p.doAutoBackup, want1.doAutoBackup);
        EXPECT_EQ(p.autoBackupInt, want1.autoBackupInt);
        EXPECT_EQ(p.validate, want1.validate);
        EXPECT_EQ(p.stripHiddenTai, want1.stripHiddenTai);
        EXPECT_EQ(p.stripEmptyWhite, want1.stripEmptyWhite);
        EXPECT_EQ(p.stripLines, want1.stripLines);
        const ProgramSettings& want2 = edit ? saved : defaults;
        EXPECT_EQ(p.skipHiLines, want2.skipHiLines);
        EXPECT_EQ(p.skipHiSpaces, want2.skipHiSpaces);
        EXPECT_DOUBLE_EQ(p.indentToggle, want2.indentToggle);
        EXPECT_EQ(p.adjustHiliSpeed, want2.adjustHiliSpeed);
        EXPECT_EQ(p.slowHilight, want2.slowHilight);
        EXPECT_EQ(p.useRefDlg, want2.useRefDlg);
        EXPECT_EQ(p.pauseCursorForTags, want2.pauseCursorForTags);
        EXPECT_EQ(p.displayMouseHints, want2.displayMouseHints);
        EXPECT_EQ(p.useLastRevisionView, want2.useLastRevisionView);
        EXPECT_EQ(p.ieHelpOptions, want2.ieHelpOptions);
        const ProgramSettings& want4 = checking ? saved : defaults;
        EXPECT_EQ(p.checkForNewKdax, want4.checkForNewKdax);
        // The list group writes name, path and option; the path is worked out again.
        EXPECT_EQ(Stored("Master Reference File To Load").has_value(), list);
        // Both keys may exist only after the list group was saved; the load with option 1 does not
        // add them.
        EXPECT_EQ(Stored("Reference File Path To Load").has_value(), list);
        if (list) {
            EXPECT_EQ(p.refListPath, "/srv/m/master.ref");
        }
        // Never written by the program.
        EXPECT_FALSE(Stored("ADDTEXTLINEBREAKS"));
        EXPECT_FALSE(Stored("USEXMLFORMAT"));
    }
}

TEST_F(ProgramSettingsIoTest, AllGroupsAreWrittenInTheirOrderAndTheIndentInTheCLocaleForm) {
    ProgramSettings p = Changed();
    // A third decimal shows the rounding on save: -0.333 is stored as "-0.33", with a point as
    // decimal sign.
    p.indentToggle = -0.333;
    ASSERT_TRUE(SaveProgramSettings(ini, p, SETTINGS_SAVE | SETTINGS_EDIT | SETTINGS_REF_CHECKING | SETTINGS_REF_LIST));
    // The section did not exist before this save, so the key order in the file is the order of
    // writing.
    const std::vector<std::string> keys = kv::IniFile::GetKeys(IniPath(), "KVEditor");
    // The reference keys come first, then the edit keys and the save keys, whatever the order of
    // the flags in the mask. A key added to the save has to be added here at its place.
    const std::vector<std::string> expected = {
        "Preload Reference File", "CHECKFORNEWKDAX", "Master Reference File To Load", "Reference File Path To Load",
        "Preload Reference Opt", "SKIPHILINES", "SKIPHISPACES", "INDENTTOGGLE", "ADJUSTHILISPEED", "SLOWHILIGHT",
        "USEREFDLG", "PAUSECURSORFORTAGS", "DISPLAYMOUSEHINTS", "USELASTREVISIONVIEW", "IEHELPOPTIONS",
        "DOAUTOBACKUP", "AUTOBACKUPINT", "VALIDATE", "STRIPHIDDENTAI", "STRIPEMPTYWHITE", "STRIPLINES"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(Stored("INDENTTOGGLE"), "-0.33");
    EXPECT_EQ(Stored("AUTOBACKUPINT"), "17");
    EXPECT_EQ(Stored("SKIPHILINES"), "-1");
    EXPECT_EQ(Stored("Preload Reference File"), "0");
}

} // namespace
