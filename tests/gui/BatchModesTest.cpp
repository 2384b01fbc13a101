// Runs the built editor in its hidden batch modes under the virtual X server, each time
// with its own home and settings folder: the texts and options of the calling tool go
// into the settings store, the result is read back from it, and the report
// (KV_TEST_REPORT) names every window shown and every message. A run that waits for a
// hidden dialog is killed at the time limit and fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EditorRun.h"
#include "TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(KV_SOURCE_DIR) + "/tests/fixtures/documents";
// The exit status of a batch run that failed; a run killed at the limit gives -1.
constexpr int kFailed = 1;

const std::string kHeader = "<!DOCTYPE SEC SYSTEM \"SECTION.INI\"><SEC>\r\n";
const std::string kFooter = "\r\n</SEC>\r\n";

using Report = gui::EditorReport;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One user's home: the editor's settings (kvsgml.ini, with line breaks as the file has
// them) and the settings store that the calling tool shares with it.
class BatchHome {
public:
    BatchHome() {
        fs::create_directories(ConfigFolder());
        m_dir.Write("config/korvane/kvsgml.ini", "[KVEditor]\r\nADDTEXTLINEBREAKS=0\r\n");
    }
    const TempDir& Dir() const { return m_dir; }
    std::string ConfigFolder() const { return m_dir.File("config/korvane"); }

    // The values of FrontEnd\Settings, as the calling tool leaves them.
    void SetSearch(std::map<std::string, std::string> values) {
        std::string text = "[FrontEnd\\Settings]\r\n";
        for (const auto& [name, value] : values) text += name + "=" + value + "\r\n";
        m_dir.Write("config/korvane/registry.ini", text);
    }
    std::optional<std::string> SearchResult() const {
        std::ifstream in(ConfigFolder() + "/registry.ini", std::ios::binary);
        std::string line;
        bool inSection = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.front() == '[') {
                inSection = line == "[FrontEnd\\Settings]";
                continue;
            }
            if (inSection && line.rfind("SearchResult=", 0) == 0) return line.substr(13);
        }
        return std::nullopt;
    }
    std::string Section(const std::string& name, const std::string& body) const {
        return m_dir.Write(name, kHeader + body + kFooter);
    }

private:
    TempDir m_dir;
};

// A run of the editor in the home's folder.
class EditorRun : public gui::EditorRun {
public:
    EditorRun(const BatchHome& home, std::string reportName) : gui::EditorRun(home.Dir(), std::move(reportName)) {}
};

// A hidden run shows no window and no message.
void ExpectNothingShown(const Report& r) {
    for (const std::string& a : r.asserts) ADD_FAILURE() << a;
    for (const std::string& w : r.shown) ADD_FAILURE() << "window shown: " << w;
    for (const std::string& t : r.titles) ADD_FAILURE() << "window shown: (title) " << t;
    for (const auto& [title, text] : r.messages) ADD_FAILURE() << "message: " << title << ": " << text;
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(BatchModes, SaveRewritesTheFileInTheWritersFormWithoutAWindow) {
    BatchHome home;
    home.SetSearch({{"SearchResult", "1"}});
    // A file in the writer's own form comes back byte for byte, as a new file.
    const std::string own = ReadBytes(kFixtures + "/write-own.xml");
    const std::string path = home.Dir().Write("own.sec", own);
    const ino_t before = Inode(path);
    EditorRun run(home, "report.txt");
    EXPECT_EQ(run.Run({path, "/s"}), 0);
    ExpectNothingShown(run.Result());
    EXPECT_EQ(ReadBytes(path), own);
    EXPECT_NE(Inode(path), before);
    // "/s" alone leaves the search result alone.
    EXPECT_EQ(home.SearchResult(), "1");

    // A file of the older form is rewritten in the XML form.
    const std::string old = home.Dir().Write("old.sec", ReadBytes(kFixtures + "/doctype-crlf.sec"));
    EditorRun second(home, "second.txt");
    EXPECT_EQ(second.Run({old, "/s"}), 0);
    ExpectNothingShown(second.Result());
    const std::string saved = ReadBytes(old);
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"windows-1252\"?><SEC", 0), 0u) << saved;
    EXPECT_NE(saved.find("First line ends in abc"), std::string::npos) << saved;
}

TEST(BatchModes, ReplaceChangesEveryHitMarksRevisionsWhenAskedAndSaves) {
    struct Case {
        const char* mark;
        const char* expected;
    };
    for (const Case& c : {Case{"0", "<TXT>dog, dogdog and dogs</TXT>"},
                          Case{"1", "<TXT><DEL>cat</DEL><ADD>dog</ADD>, <DEL>cat</DEL><ADD>dog</ADD><DEL>cat</DEL>"
                                    "<ADD>dog</ADD> and <DEL>cat</DEL><ADD>dog</ADD>s</TXT>"}}) {
        SCOPED_TRACE(c.mark);
        BatchHome home;
        home.SetSearch({{"LastSearch", "cat"}, {"LastReplace", "dog"}, {"Mark Revisions", c.mark}});
        const std::string path = home.Section("cats.sec", "<PRT><TXT>cat, catcat and cats</TXT></PRT>");
        EditorRun run(home, "report.txt");
        EXPECT_EQ(run.Run({path, "/z"}), 0);
        ExpectNothingShown(run.Result());
        EXPECT_EQ(home.SearchResult(), "1");
        const std::string saved = ReadBytes(path);
        EXPECT_NE(saved.find(c.expected), std::string::npos) << saved;
        EXPECT_EQ(saved.rfind("<?xml", 0), 0u) << saved;
    }
}

TEST(BatchModes, NoReplacementRunsAcrossATable) {
    struct Case {
        const char* search;
        const char* result;
        const char* text;   // expected in the saved file
    };
    const Case cases[] = {
        {"alphaomega", "0", "<TXT>alpha</TXT>"},
        {"omega", "1", "<TXT>x</TXT>"},
    };
    const std::string table = "\r\n<WBK><ROW><CEL>c</CEL></ROW></WBK></TAB>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        BatchHome home;
        home.SetSearch({{"LastSearch", c.search}, {"LastReplace", "x"}});
        const std::string path =
            home.Section("table.sec", "<PRT><TXT>alpha</TXT><TAB WIDTH=50>" + table + "<TXT>omega</TXT></PRT>");
        EditorRun run(home, "report.txt");
        EXPECT_EQ(run.Run({path, "/z"}), 0);
        ExpectNothingShown(run.Result());
        EXPECT_EQ(home.SearchResult(), c.result);
        const std::string saved = ReadBytes(path);
        EXPECT_NE(saved.find("<TAB WIDTH=\"50\">" + table), std::string::npos) << saved;
        EXPECT_NE(saved.find(c.text), std::string::npos) << saved;
    }
}

TEST(BatchModes, ReplacingNothingStillSavesAndMissingInputsFail) {
    struct Case {
        std::map<std::string, std::string> values;
        int exit;
        const char* kept;   // the text, unchanged
    };
    const Case cases[] = {
        // Nothing to replace: a normal run, and the file is still saved.
        {{{"LastSearch", "zebra"}, {"LastReplace", "x"}}, 0, "<TXT>cat</TXT>"},
        // No replacement text: "0", nothing changed, the file saved, the run failed.
        {{{"LastSearch", "cat"}, {"SearchResult", "1"}}, kFailed, "<TXT>cat</TXT>"},
        // No search text at all.
        {{{"LastReplace", "dog"}, {"SearchResult", "1"}}, kFailed, "<TXT>cat</TXT>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit);
        BatchHome home;
        home.SetSearch(c.values);
        const std::string path = home.Section("one.sec", "<PRT><TXT>cat</TXT></PRT>");
        EditorRun run(home, "report.txt");
        EXPECT_EQ(run.Run({path, "/z"}), c.exit);
        ExpectNothingShown(run.Result());
        EXPECT_EQ(home.SearchResult(), "0");
        const std::string saved = ReadBytes(path);
        EXPECT_EQ(saved.rfind("<?xml", 0), 0u) << saved;
        EXPECT_NE(saved.find(c.kept), std::string::npos) << saved;
    }
}

TEST(BatchModes, SearchWritesItsResultAndNeverSaves) {
    struct Case {
        std::map<std::string, std::string> values;
        int exit;
        const char* result;
    };
    const Case cases[] = {
        {{{"LastSearch", "Beta"}}, 0, "1"},
        {{{"LastSearch", "beta"}}, 0, "0"},
        {{{"LastSearch", "beta"}, {"Ignore Upper and Lower", "1"}}, 0, "1"},
        {{{"LastSearch", "Alph"}, {"Search Whole Word", "1"}}, 0, "0"},
        {{{"SearchResult", "1"}}, kFailed, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        BatchHome home;
        home.SetSearch(c.values);
        // The element is not closed: repair changes the document, and still nothing is saved.
        const std::string body = "<PRT><TXT>Alpha Beta</TXT><TXT>open</PRT>";
        const std::string path = home.Section("find.sec", body);
        EditorRun run(home, "report.txt");
        EXPECT_EQ(run.Run({path, "/y"}), c.exit);
        ExpectNothingShown(run.Result());
        EXPECT_EQ(home.SearchResult(), c.result);
        EXPECT_EQ(ReadBytes(path), kHeader + body + kFooter);
    }
}

TEST(BatchModes, AFileThatDoesNotOpenFailsTheRunAndClearsTheResult) {
    for (const char* mode : {"/y", "/z", "/s"}) {
        SCOPED_TRACE(mode);
        BatchHome home;
        home.SetSearch({{"LastSearch", "cat"}, {"LastReplace", "dog"}, {"SearchResult", "1"}});
        const std::string path = home.Dir().File("absent.sec");
        EditorRun run(home, "report.txt");
        EXPECT_EQ(run.Run({path, mode}), kFailed);
        ExpectNothingShown(run.Result());
        EXPECT_FALSE(fs::exists(path));
        // The last run's result never stays behind; "/s" alone does not touch it.
        EXPECT_EQ(home.SearchResult(), std::string(mode) == "/s" ? "1" : "0");
    }
}

TEST(BatchModes, AFileHeldByAnotherEditorFailsToSaveButIsSearchedReadOnly) {
    BatchHome home;
    home.SetSearch({{"LastSearch", "cat"}, {"LastReplace", "dog"}, {"SearchResult", "1"}});
    const std::string body = "<PRT><TXT>a cat</TXT></PRT>";
    const std::string path = home.Section("held.sec", body);
    const std::string release = home.Dir().File("release-first");
    EditorRun first(home, "first.txt");
    first.Start({path}, release);
    ASSERT_TRUE(first.WaitForWindow());

    for (const char* mode : {"/s", "/z"}) {
        SCOPED_TRACE(mode);
        home.SetSearch({{"LastSearch", "cat"}, {"LastReplace", "dog"}, {"SearchResult", "1"}});
        EditorRun run(home, std::string("held") + (mode + 1) + ".txt");
        EXPECT_EQ(run.Run({path, mode}), kFailed);
        ExpectNothingShown(run.Result());
        EXPECT_EQ(ReadBytes(path), kHeader + body + kFooter);
        EXPECT_EQ(home.SearchResult(), std::string(mode) == "/s" ? "1" : "0");
    }

    // The search opens it for reading only, without asking.
    home.SetSearch({{"LastSearch", "cat"}});
    EditorRun search(home, "held-y.txt");
    EXPECT_EQ(search.Run({path, "/y"}), 0);
    ExpectNothingShown(search.Result());
    EXPECT_EQ(home.SearchResult(), "1");
    EXPECT_EQ(ReadBytes(path), kHeader + body + kFooter);

    home.Dir().Write("release-first", "");
    EXPECT_EQ(first.Wait(), 0);
    for (const std::string& a : first.Result().asserts) ADD_FAILURE() << a;
}

// A name ending in '$' or '!' would be its own backup copy: the batch save refuses to
// open it, fails the run and leaves the file.
TEST(BatchModes, ACompanionNameFailsTheRunAndStays) {
    for (const char* name : {"a.se$", "a.se!", "nodot$"}) {
        SCOPED_TRACE(name);
        BatchHome home;
        const std::string body = "<PRT><TXT>kept</TXT></PRT>";
        const std::string path = home.Section(name, body);
        EditorRun run(home, "report.txt");
        EXPECT_EQ(run.Run({path, "/s"}), kFailed);
        ExpectNothingShown(run.Result());
        EXPECT_EQ(ReadBytes(path), kHeader + body + kFooter);
    }
}

// A header naming the program's own settings files is read with the section's INI: the
// built-in tag set never goes into them, not even in a search.
TEST(BatchModes, AHeaderNamingTheSettingsFilesNeverWritesIntoThem) {
    for (const char* ini : {"registry.ini", "kvsgml.ini"}) {
        SCOPED_TRACE(ini);
        BatchHome home;
        home.SetSearch({{"LastSearch", "marks"}});
        const std::string body = std::string("<!DOCTYPE SEC SYSTEM \"") + ini + "\"><SEC><PRT><TXT>x marks</TXT></PRT></SEC>";
        const std::string path = home.Dir().Write("s.sec", body);
        EditorRun run(home, "report.txt");
        EXPECT_EQ(run.Run({path, "/y"}), 0);
        ExpectNothingShown(run.Result());
        EXPECT_EQ(home.SearchResult(), "1");
        for (const char* settings : {"registry.ini", "kvsgml.ini"})
            EXPECT_EQ(ReadBytes(home.ConfigFolder() + "/" + settings).find("[CODES]"), std::string::npos) << settings;
        EXPECT_EQ(ReadBytes(path), body);
    }
}

} // namespace
