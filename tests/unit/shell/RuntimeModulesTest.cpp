/*
 * Checks how a set of shared libraries is loaded from one folder and how calls behave when some or
 * all are absent. Constructing RuntimeModules tries the libraries and records failures in load
 * order; the wrappers it holds then pass calls on or return fixed failure values. One helper
 * checks those values both for a set that was never loaded and for one that was released, so the
 * two states must look alike to callers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "shell/RuntimeModules.h"

namespace {

namespace fs = std::filesystem;

const std::string kModuleDir = KV_MODULE_DIR;
// The order is part of the check: entry i has to match failure i, so pathkit.so is failure 0 and
// KvGuide.so is failure 5.
const std::vector<std::string> kLoadOrder = {"pathkit.so", "tagops.so", "pubrun.so",
                                             "KvFetch.so", "spellengine.so", "KvGuide.so"};

// The in-out arguments start with telltale values: text and block must come back unchanged, while
// replacement must be cleared, so that a caller can't take an old suggestion for a new one.
void ExpectAllFail(RuntimeModules& m) {
    EXPECT_FALSE(m.settings.ReadRegistryString("FrontEnd", "Settings", "Ini Files Path"));
    std::string text = "<A>x</A>";
    m.text.StripTags(text);
    EXPECT_EQ(text, "<A>x</A>");
    EXPECT_FALSE(m.fetch.DownloadURLToFileDialog("https://example.invalid/a.zip", "/tmp/a.zip"));
    EXPECT_FALSE(m.fetch.ExtractZipFile("/tmp/a.zip", "/tmp"));
    EXPECT_FALSE(m.help.KvCallRoboHelp(nullptr, "/tmp", HelpLibrary::kTopicCommand, 34902, 1));
    EXPECT_EQ(m.spell.GetSid(), SpellEngine::kUnavailable);
    EXPECT_EQ(m.spell.SetRegTreeName("KVEditor\\SSCE"), SpellEngine::kUnavailable);
    std::string replacement = "stale";
    EXPECT_EQ(m.spell.CheckWord(1, "wrod", replacement), SpellEngine::kUnavailable);
    EXPECT_EQ(replacement, "");
    std::string block = "wrod";
    EXPECT_EQ(m.spell.CheckBlockDlg(nullptr, block), SpellEngine::kUnavailable);
    EXPECT_EQ(block, "wrod");
    EXPECT_EQ(m.spell.OptionsDlg(nullptr), SpellEngine::kOptionsUnavailable);
    EXPECT_EQ(m.spell.GetMainLexPath(), "");
    m.spell.SetDialogOrigin(10, 10);
}

TEST(RuntimeModules, ProgramFolderIsTheFolderOfThisProgram) {
    const std::string folder = RuntimeModules::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::exists(fs::read_symlink("/proc/self/exe")));
    // Joining with an empty name gives the parent folder a final slash; without it the two paths
    // would differ in their last, empty element.
    EXPECT_EQ(fs::path(folder).lexically_normal(), (fs::read_symlink("/proc/self/exe").parent_path() / "").lexically_normal());
}

TEST(RuntimeModules, AllModulesOfTheBuildLoad) {
    RuntimeModules m(kModuleDir);
    EXPECT_TRUE(m.Failures().empty());
    EXPECT_TRUE(m.settings.IsLoaded());
    EXPECT_TRUE(m.text.IsLoaded());
    EXPECT_TRUE(m.pubrun.IsLoaded());
    EXPECT_TRUE(m.fetch.IsLoaded());
    EXPECT_TRUE(m.spell.IsLoaded());
    EXPECT_TRUE(m.help.IsLoaded());
    // The download and spelling modules answer "not available" for now.
    EXPECT_FALSE(m.fetch.DownloadURLToFileDialog("https://example.invalid/a.zip", "/tmp/a.zip"));
    EXPECT_FALSE(m.fetch.ExtractZipFile("/tmp/a.zip", "/tmp"));
    EXPECT_LT(m.spell.GetSid(), 0);
    m.ReleaseAll();
    EXPECT_FALSE(m.settings.IsLoaded());
    EXPECT_FALSE(m.help.IsLoaded());
    // Released modules give the failure values, not a call into freed code.
    ExpectAllFail(m);
}

TEST(RuntimeModules, HelpIsAvailableOnlyForAnExistingPage) {
    RuntimeModules m(kModuleDir);
    TempDir dir;
    const std::string page = dir.Write("WebHelp/kv4.htm", "<html></html>");
    EXPECT_TRUE(m.help.KvCallRoboHelp(nullptr, page, HelpLibrary::kTopicCommand, 34902, 1));
    EXPECT_TRUE(m.help.KvCallRoboHelp(nullptr, page, HelpLibrary::kContentsCommand, 0, 1));
    EXPECT_FALSE(m.help.KvCallRoboHelp(nullptr, dir.File("WebHelp/none.htm"), HelpLibrary::kTopicCommand, 1, 1));
    EXPECT_FALSE(m.help.KvCallRoboHelp(nullptr, dir.File("WebHelp"), HelpLibrary::kTopicCommand, 1, 1));
    EXPECT_FALSE(m.help.KvCallRoboHelp(nullptr, "WebHelp/kv4.htm", HelpLibrary::kTopicCommand, 1, 1));
    EXPECT_FALSE(m.help.KvCallRoboHelp(nullptr, page, HelpLibrary::kTopicCommand, -1, 1));
    // The part before the zero byte names an existing page, so a check that stopped at that byte
    // would accept the path.
    EXPECT_FALSE(m.help.KvCallRoboHelp(nullptr, std::string(page) + std::string(1, '\0') + "x",
                                       HelpLibrary::kTopicCommand, 1, 1));
}

TEST(RuntimeModules, MissingModulesAreNotedInLoadOrderAndEveryCallFails) {
    TempDir empty;
    for (const std::string& folder : {empty.Path(), std::string()}) {
        SCOPED_TRACE(folder);
        RuntimeModules m(folder);
        // Stops here on a wrong count, since the indexing below could otherwise run past the end
        // of the failures.
        ASSERT_EQ(m.Failures().size(), kLoadOrder.size());
        for (std::size_t i = 0; i < kLoadOrder.size(); ++i) EXPECT_EQ(m.Failures()[i].file, kLoadOrder[i]);
        EXPECT_EQ(m.Failures()[0].message, "Unable to load Korvane file pathkit.so.  Please contact Korvane support.");
        EXPECT_EQ(m.Failures()[5].message,
                  "Unable to load Korvane file KvGuide.so.  Editor help will not be available.");
        ExpectAllFail(m);
    }
}

TEST(RuntimeModules, OneMissingModuleLeavesTheOthersBound) {
    TempDir dir;
    for (const std::string& file : kLoadOrder)
        if (file != "pathkit.so") fs::copy_file(kModuleDir + "/" + file, dir.File(file));
    // With pathkit.so left out, the other five must still load, here from a folder name given with
    // a final slash.
    RuntimeModules m(dir.Path() + "/");
    ASSERT_EQ(m.Failures().size(), 1u);
    EXPECT_EQ(m.Failures()[0].file, "pathkit.so");
    EXPECT_FALSE(m.Failures()[0].reason.empty());
    EXPECT_FALSE(m.settings.IsLoaded());
    EXPECT_TRUE(m.text.IsLoaded());
    // The tags go but the outer spaces stay, so ten characters become three.
    std::string text = " <A>x</A> ";
    m.text.StripTags(text);
    EXPECT_EQ(text, " x ");
}

} // namespace
