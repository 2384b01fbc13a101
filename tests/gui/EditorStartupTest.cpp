// Runs the built editor under the virtual X server, each time with its own home and
// settings folder, and reads what it reports of itself (KV_TEST_REPORT): the messages
// it showed and its main window's title.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EditorRun.h"
#include "TestSupport.h"

// The tests run the editor as a separate process in a fresh temporary home and judge it by its
// exit status, its report and the files it leaves there. Helpers put a fixture document or a
// trimmed copy of the program into that home and read back the settings. The report and settings
// are read from disk, so a check on a finished run has to come after Run or Wait. The test of a
// shared document instead starts one editor, holds it open and runs a second one against it.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kApp = KV_APP_PATH;
const std::string kModuleDir = KV_MODULE_DIR;
const std::string kFixtures = std::string(KV_SOURCE_DIR) + "/tests/fixtures/documents";

using Report = gui::EditorReport;
using gui::EditorRun;

// The cast to unsigned char matters for paths with bytes above 0x7F: a negative char passed to
// tolower is undefined.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The content is the same fixture whatever the name; the name sets only where the copy lies and
// its extension. Binary mode keeps the CR LF line ends as they are.
std::string Fixture(const TempDir& dir, const std::string& name) {
    std::ifstream in(kFixtures + "/doctype-crlf.sec", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return dir.Write(name, ss.str());
}

// A settings file that does not exist reads as an empty string, so a search for text in it finds
// nothing.
std::string ConfigFile(const TempDir& home, const std::string& name) {
    std::ifstream in(home.File("config/korvane/" + name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ConfigExists(const TempDir& home, const std::string& name) {
    return fs::exists(home.File("config/korvane/" + name));
}

// A copy of the program folder, without the named modules.
std::string CopyProgramFolder(const TempDir& into, const std::vector<std::string>& leaveOut) {
    // The copy lies inside the test's own home and goes with it. copy_file throws when the target
    // exists, so a home can take one such copy.
    const std::string folder = into.File("bin");
    fs::create_directories(folder);
    fs::copy_file(kApp, folder + "/kveditor");
    for (const char* module : {"pathkit.so", "tagops.so", "pubrun.so", "KvFetch.so", "KvGuide.so", "spellengine.so"}) {
        // The names must match the list exactly, as in "pathkit.so"; a name that is not in the
        // list leaves nothing out.
        if (std::find(leaveOut.begin(), leaveOut.end(), module) != leaveOut.end()) continue;
        fs::copy_file(kModuleDir + "/" + module, folder + "/" + module);
    }
    return folder + "/kveditor";
}

// Each assert becomes a failure of its own with its whole report line, and the test goes on to its
// other checks.
void ExpectNoAsserts(const Report& r) {
    for (const std::string& a : r.asserts) ADD_FAILURE() << a;
}

TEST(EditorStartup, OpensTheFileNamedInTheTitleAndEndsCleanly) {
    TempDir home;
    const std::string path = Fixture(home, "spec-a.sec");
    EditorRun run(home, "report.txt");
    EXPECT_EQ(run.Run({path}), 0);
    const Report r = run.Result();
    ExpectNoAsserts(r);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.messages.empty()) << r.messages.front().first << ": " << r.messages.front().second;
    // ASSERT ends the test here if the count is wrong, which keeps titles[0] below within range.
    ASSERT_EQ(r.titles.size(), 1u);
    // The title names the document by its path, lower-cased.
    EXPECT_EQ(r.titles[0], "KVEditor - " + Lower(path));

    // The placement and the tags-bar layout are kept for the next start, and the file
    // heads the recent-file list.
    const std::string ini = ConfigFile(home, "kvsgml.ini");
    EXPECT_NE(ini.find("[WRKEDIT]"), std::string::npos);
    EXPECT_NE(ini.find("EDITOR-W="), std::string::npos);
    EXPECT_NE(ini.find("32770=3"), std::string::npos);
    // The recent-file list keeps the path as it was given, unlike the lower-cased title.
    EXPECT_NE(ConfigFile(home, "registry.ini").find("File1=" + path), std::string::npos);
}

TEST(EditorStartup, ReadOnlyWhenRequestedOrWhenAnotherEditorHoldsTheFile) {
    TempDir home;
    const std::string path = Fixture(home, "shared.sec");
    {
        // This run has ended before the next editor starts, so the read-only title here comes from
        // /v alone.
        EditorRun viewOnly(home, "view-only.txt");
        EXPECT_EQ(viewOnly.Run({path, "/v"}), 0);
        const Report r = viewOnly.Result();
        ASSERT_EQ(r.titles.size(), 1u);
        EXPECT_EQ(r.titles[0], "KVEditor - " + Lower(path) + " (READ ONLY)");
        EXPECT_TRUE(r.messages.empty());
    }

    // Only the path is formed here. The file is written near the end of the test, and until then
    // the first editor is held open.
    const std::string release = home.File("release-first");
    EditorRun first(home, "first.txt");
    first.Start({path}, release);
    // Start returns at once. Without this wait the second editor could reach the document first
    // and the two would swap roles.
    ASSERT_TRUE(first.WaitForTitle());
    EXPECT_EQ(first.Result().titles[0], "KVEditor - " + Lower(path));

    // Both editors share one home, so each needs its own report name to keep the reports apart.
    EditorRun second(home, "second.txt");
    EXPECT_EQ(second.Run({path}), 0);
    const Report r = second.Result();
    ExpectNoAsserts(r);
    ASSERT_EQ(r.titles.size(), 1u);
    EXPECT_EQ(r.titles[0], "KVEditor - " + Lower(path) + " (READ ONLY)");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].first, "File Open");
    EXPECT_NE(r.messages[0].second.find("This file has already been opened."), std::string::npos);

    // The release has to come before Wait, which would otherwise run into the time limit, kill the
    // first editor and return -1.
    home.Write("release-first", "");
    EXPECT_EQ(first.Wait(), 0);
    ExpectNoAsserts(first.Result());
}

TEST(EditorStartup, MissingModuleIsReportedOnceAndTheProgramStillStarts) {
    TempDir home;
    const std::string path = Fixture(home, "spec-b.sec");
    const std::string program = CopyProgramFolder(home, {"pathkit.so"});
    EditorRun run(home, "report.txt", program);
    EXPECT_EQ(run.Run({path}), 0);
    const Report r = run.Result();
    ExpectNoAsserts(r);
    // Exactly one message: a second report of the same missing module would fail here.
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].first, "File Unavailable");
    EXPECT_EQ(r.messages[0].second, "Unable to load Korvane file pathkit.so.  Please contact Korvane support.");
    ASSERT_EQ(r.titles.size(), 1u);
    EXPECT_EQ(r.titles[0], "KVEditor - " + Lower(path));
}

TEST(EditorStartup, MissingHelpModuleSaysHelpIsUnavailable) {
    TempDir home;
    const std::string program = CopyProgramFolder(home, {"KvGuide.so"});
    EditorRun run(home, "report.txt", program);
    EXPECT_EQ(run.Run({}), 0);
    const Report r = run.Result();
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].second, "Unable to load Korvane file KvGuide.so.  Editor help will not be available.");
    ASSERT_EQ(r.titles.size(), 1u);
    // With no document named, the title is the bare program name, without the dash and path.
    EXPECT_EQ(r.titles[0], "KVEditor");
}

TEST(EditorStartup, SwitchesOnlyOpenNothing) {
    TempDir home;
    EditorRun run(home, "report.txt");
    EXPECT_EQ(run.Run({"/e"}), 0);
    const Report r = run.Result();
    ExpectNoAsserts(r);
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(r.titles.size(), 1u);
    // A switch taken for a file name would show up as a path in this title.
    EXPECT_EQ(r.titles[0], "KVEditor");
}

TEST(EditorStartup, NamedFileThatDoesNotExistOpensAsNewDocumentOfItsKind) {
    struct Case {
        const char* name;
        const char* iniWritten;
        const char* iniNotWritten;
    };
    // .toc belongs to the document kind like .rpt and .doc.
    for (const Case& c : {Case{"new-one.sec", "SECTION.INI", "DOCUMENT.INI"},
                          Case{"contents.toc", "DOCUMENT.INI", "SECTION.INI"},
                          Case{"list.ref", "DOCUMENT.INI", "SECTION.INI"},
                          Case{"misc.oth", "OTHER.INI", "DOCUMENT.INI"}}) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh home: the SECTION.INI written for new-one.sec would otherwise
        // still be there for contents.toc, which expects none.
        TempDir home;
        const std::string path = home.File(c.name);
        EditorRun run(home, "report.txt");
        EXPECT_EQ(run.Run({path}), 0);
        const Report r = run.Result();
        ExpectNoAsserts(r);
        EXPECT_TRUE(r.messages.empty());
        ASSERT_EQ(r.titles.size(), 1u);
        EXPECT_EQ(r.titles[0], "KVEditor - " + Lower(path));
        // The tag table of its kind was loaded (and written from the built-in set).
        EXPECT_TRUE(ConfigExists(home, c.iniWritten));
        EXPECT_FALSE(ConfigExists(home, c.iniNotWritten));
        // Nothing is written under the name until the user saves.
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(EditorStartup, ExistingFileThatCannotBeReadGivesAMessageNotAnEmptyDocument) {
    TempDir home;
    std::vector<std::string> paths;
    // A folder exists under the name but cannot be read as a file, and this holds for root too.
    fs::create_directories(home.File("folder.sec"));
    paths.push_back(home.File("folder.sec"));
    // Root may read a file whatever its mode bits, so the locked file is a case only for other
    // users.
    if (geteuid() != 0) {
        const std::string locked = Fixture(home, "locked.sec");
        chmod(locked.c_str(), 0);
        paths.push_back(locked);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // The count is the same for both paths; the file name keeps the reports apart, as in
        // report-2folder.sec and report-2locked.sec.
        EditorRun run(home, "report-" + std::to_string(paths.size()) + fs::path(path).filename().string());
        EXPECT_NE(run.Run({path}), 0);
        const Report r = run.Result();
        ExpectNoAsserts(r);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].first, "File Open");
        EXPECT_EQ(r.messages[0].second, "Unable to read file " + path + ".");
        // The run ends before any main window has reported a title.
        EXPECT_TRUE(r.titles.empty());
    }
}

TEST(EditorStartup, BrokenFileIsRefusedWithAMessage) {
    TempDir home;
    const std::string path = home.Write("broken.sec", "no header here, just <TXT>text</TXT>\r\n");
    EditorRun run(home, "report.txt");
    EXPECT_NE(run.Run({path}), 0);
    const Report r = run.Result();
    ExpectNoAsserts(r);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].first, "File Open");
    EXPECT_TRUE(r.titles.empty());
    // Refusing the document must leave its content on disk as it was.
    EXPECT_EQ(home.Read("broken.sec"), "no header here, just <TXT>text</TXT>\r\n");
}

TEST(EditorStartup, HiddenBatchRunShowsNothingAndKeepsNoPlacement) {
    TempDir home;
    const std::string path = Fixture(home, "batch.sec");
    // A missing module is not reported either.
    const std::string program = CopyProgramFolder(home, {"KvFetch.so"});
    EditorRun run(home, "report.txt", program);
    EXPECT_EQ(run.Run({path, "/s"}), 0);
    const Report r = run.Result();
    ExpectNoAsserts(r);
    EXPECT_TRUE(r.messages.empty()) << r.messages.front().second;
    EXPECT_TRUE(r.titles.empty());
    // This also holds when the run wrote no kvsgml.ini at all, since ConfigFile then returns an
    // empty string.
    EXPECT_EQ(ConfigFile(home, "kvsgml.ini").find("[WRKEDIT]"), std::string::npos);
    // The file was saved (in the XML form that saved files take).
    const std::string saved = home.Read("batch.sec");
    // rfind from position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(saved.rfind("<?xml", 0), 0u) << saved;
    EXPECT_NE(saved.find("<SEC"), std::string::npos) << saved;
    EXPECT_NE(saved.find("First line ends in abc"), std::string::npos) << saved;

    // A file that does not open fails the run without a word; so does a run without a file.
    fs::create_directories(home.File("folder.sec"));
    // The three cases are a path that cannot be read, a path that does not exist and a switch with
    // no path.
    for (const std::vector<std::string>& args : {std::vector<std::string>{home.File("folder.sec"), "/y"},
                                                 std::vector<std::string>{home.File("absent.sec"), "/s"},
                                                 std::vector<std::string>{"/z"}}) {
        SCOPED_TRACE(args.front());
        // Only the last part of the argument goes into the name, since a slash would point into
        // another folder: "/z" gives failing-1z.
        EditorRun failing(home, "failing-" + std::to_string(args.size()) + fs::path(args.front()).filename().string());
        EXPECT_NE(failing.Run(args), 0);
        const Report f = failing.Result();
        ExpectNoAsserts(f);
        EXPECT_TRUE(f.messages.empty());
        EXPECT_TRUE(f.titles.empty());
    }
    // In a visible run a missing name opens as a new document; in a hidden run it is an error and
    // nothing is created.
    EXPECT_FALSE(fs::exists(home.File("absent.sec")));
}

TEST(EditorStartup, SavedPlacementOutsideTheScreenIsBroughtBack) {
    TempDir home;
    // The height is valid while the x position and the width are negative, so the checks below can
    // tell a replaced value from one that is kept.
    home.Write("config/korvane/kvsgml.ini", "[WRKEDIT]\r\nEDITOR-X=-50\r\nEDITOR-Y=20\r\nEDITOR-W=-5\r\nEDITOR-H=400\r\n");
    EditorRun run(home, "report.txt");
    EXPECT_EQ(run.Run({}), 0);
    // Read after the run has ended, because the editor writes its placement back to the same
    // settings that were seeded above.
    const std::string ini = ConfigFile(home, "kvsgml.ini");
    // A negative width comes back as 600.
    EXPECT_NE(ini.find("EDITOR-W=600"), std::string::npos) << ini;
    EXPECT_NE(ini.find("EDITOR-H=400"), std::string::npos) << ini;
}

} // namespace
