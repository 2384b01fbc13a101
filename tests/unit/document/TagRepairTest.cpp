#include "document/TagRepair.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DocFixture.h"
#include "document/StackEntry.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"

namespace {

std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_wday = 2;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 2;
    return t;
}

std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class TagRepairTest : public DocFixture {
protected:
    TagRepairTest() : docPath(folder.File("doc.sec")), logPath(folder.File("tagfix.log")) {
        options.clock = FixedTime;
    }

    int Repair(bool controlBytes = false, std::string_view iniName = "SECTION.INI") {
        return RepairTagging(doc, docPath, iniName, controlBytes, options);
    }

    bool LogExists() const { return std::filesystem::exists(std::filesystem::symlink_status(logPath)); }
    std::string LogBytes() const { return LogExists() ? folder.Read("tagfix.log") : std::string(); }

    // The message lines after the header of one run.
    std::vector<std::string> LogMessages() const {
        std::vector<std::string> lines = SplitLines(LogBytes());
        if (lines.size() < 5) return {};
        return {lines.begin() + 5, lines.end()};
    }

    long EntryCount() const {
        long n = 0;
        for (const StackEntry* e = doc.head; e; e = e->next) ++n;
        return n;
    }

    // Every tag of the list, in order, and whether the text holds their markers in that
    // order and no other.
    bool ListMatchesText() const {
        std::string fromList;
        for (const StackEntry* e = doc.head; e; e = e->next) fromList += e->MarkerText();
        std::string fromText;
        std::string_view t = doc.View();
        for (std::size_t i = 0; i + kMarkerSize <= t.size(); ++i)
            if (IsMarkerByte(t[i]) && t[i + 9] == t[i]) {
                fromText.append(t.substr(i, kMarkerSize));
                i += kMarkerSize - 1;
            }
        return fromList == fromText;
    }

    TempDir folder;
    std::string docPath;
    std::string logPath;
    RepairOptions options;
};

struct RuleCase {
    const char* name;
    const char* markup;
    const char* repaired;                 // with every marker shown as its tag
    std::vector<std::string> log;         // the message lines
};

TEST_F(TagRepairTest, EachRuleRepairsAndLogs) {
    const RuleCase cases[] = {
        {"first tag no root", "<TXT>a</TXT>", "<SEC><TXT>a</TXT></SEC>",
         {"First tag is <TXT> rather than <SEC>, <OTH>, or <DOC>", "Adding <SEC>", "Adding </SEC>"}},
        {"root without end tag", "<SEC><PRT>x</PRT>", "<SEC><PRT>x</PRT></SEC>", {"Adding missing </SEC>"}},
        {"element outside the root", "<SEC>b</SEC><TXT>a</TXT>", "<SEC>b</SEC>a",
         {"Deleting orphaned <TXT>", "Deleting mate of orphan"}},
        {"stray end tag", "<SEC><TXT>a</TXT></TXT></SEC>", "<SEC><TXT>a</TXT></SEC>",
         {"Deleting bachelor </TXT>"}},
        // A start tag without partner closes itself in the XML form.
        {"start tag without end", "<SEC><TXT>a<PRT>b</TXT></SEC>", "<SEC><TXT>ab</TXT></SEC>",
         {"Deleting bachelor <PRT/>"}},
        {"end tag behind its parent's end tag", "<SEC><LST><ITM>x</LST></ITM></SEC>",
         "<SEC><LST><ITM>x</ITM></LST></SEC>",
         {"</ITM> immediately follows </LST> of its parent", "Swapping </ITM> and </LST>"}},
        {"text between the crossing end tags", "<SEC><LST><ITM>x</LST>y</ITM></SEC>",
         "<SEC><LST><ITM>x</ITM>y</LST></SEC>",
         {"</ITM> immediately follows </LST> of its parent", "Swapping </ITM> and </LST>"}},
        // Deleting the stray tag brings the crossing together; the walk goes on to it.
        {"crossing behind a stray end tag", "<SEC><LST><ITM>x</LST></TXT></ITM></SEC>",
         "<SEC><LST><ITM>x</ITM></LST></SEC>",
         {"Deleting bachelor </TXT>", "</ITM> immediately follows </LST> of its parent",
          "Swapping </ITM> and </LST>"}},
        // The element behind the root's end tag takes its own children along.
        {"nested elements outside the root", "<SEC></SEC><LST><ITM>a</ITM></LST>", "<SEC></SEC>a",
         {"Deleting orphaned <LST>", "Deleting mate of orphan", "Deleting orphaned <ITM>",
          "Deleting mate of orphan"}},
        // The PRT element behind the crossed end tag was the TXT element's child.
        {"child behind a crossed orphan", "<SEC></SEC><TXT><LST></TXT></LST><PRT>c</PRT>", "<SEC></SEC>c",
         {"Deleting orphaned <TXT>", "Deleting mate of orphan", "Deleting orphaned <LST>", "Deleting mate of orphan",
          "Deleting orphaned <PRT>", "Deleting mate of orphan"}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        std::filesystem::remove(logPath);
        Build(c.markup);
        ASSERT_EQ(EntryCount(), std::count(c.markup, c.markup + std::strlen(c.markup), '<')) << "unknown tag";
        EXPECT_EQ(Repair(), 1);
        EXPECT_EQ(Readable(), c.repaired);
        EXPECT_TRUE(ListMatchesText());
        EXPECT_EQ(LogMessages(), c.log);
    }
}

TEST_F(TagRepairTest, RepairedListKeepsPartnersAndParents) {
    Build("<SEC><LST><ITM>x</LST></ITM></SEC>");
    ASSERT_EQ(Repair(), 1);
    StackEntry* lst = Entry("<LST>");
    StackEntry* itm = Entry("<ITM>");
    ASSERT_TRUE(lst && itm);
    EXPECT_EQ(itm->parent, lst);
    EXPECT_EQ(itm->partner->next, lst->partner);
    EXPECT_EQ(doc.tail, Entry("</SEC>"));
    EXPECT_EQ(doc.tail->prev, lst->partner);

    // A new root around a headless body adopts the old top-level elements.
    Reset();
    Build("<TXT>a</TXT><TXT>b</TXT>");
    ASSERT_EQ(Repair(), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>a</TXT><TXT>b</TXT></SEC>");
    EXPECT_EQ(Entry("<TXT>", 1)->parent, doc.head);
    EXPECT_EQ(doc.head->partner, doc.tail);
}

TEST_F(TagRepairTest, ControlBytesAreNotedAndCountAsRepair) {
    Build("<SEC><TXT>a</TXT></SEC>");
    EXPECT_EQ(Repair(true), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>a</TXT></SEC>");
    EXPECT_EQ(LogMessages(), std::vector<std::string>{
                              "One or more control codes (Ctrl-A, Ctrl-B, Ctrl-C or Ctrl-D) converted to spaces"});
}

TEST_F(TagRepairTest, CrossingWithDeletionIsLeftAlone) {
    for (const char* markup : {"<SEC><TXT><DEL>x</TXT></DEL></SEC>", "<SEC><DEL><TXT>x</DEL></TXT></SEC>"}) {
        SCOPED_TRACE(markup);
        Reset();
        std::filesystem::remove(logPath);
        Build(markup);
        const std::string before(doc.View());
        EXPECT_EQ(Repair(), 0);
        EXPECT_EQ(std::string(doc.View()), before);
        EXPECT_EQ(LogBytes(), "");
    }
}

TEST_F(TagRepairTest, CleanDocumentIsUntouchedAndLogsNothing) {
    Build("<SEC><TXT>a &amp; b</TXT><PGE></SEC>");
    EXPECT_EQ(Repair(), 0);
    // The entities are decoded all the same; nothing else changes.
    EXPECT_EQ(Readable(), "<SEC><TXT>a & b</TXT><PGE></SEC>");
    EXPECT_TRUE(doc.changes.empty());
    EXPECT_TRUE(LogExists());
    EXPECT_EQ(LogBytes(), "");
}

TEST_F(TagRepairTest, FailuresReturnMinusOne) {
    // No entries at all: no log either.
    Build("plain text only");
    EXPECT_EQ(Repair(), -1);
    EXPECT_FALSE(LogExists());

    // A root whose name the tag table lacks cannot be added; the list and the text keep
    // their tags, and the entities are still decoded.
    Reset();
    Build("<TXT>a&lt;b</TXT>");
    EXPECT_EQ(Repair(false, "XYZ.INI"), -1);
    EXPECT_EQ(Readable(), "<TXT>a<b</TXT>");
    EXPECT_EQ(doc.head, Entry("<TXT>"));
    EXPECT_TRUE(ListMatchesText());
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"First tag is <TXT> rather than <SEC>, <OTH>, or <DOC>",
                                                     "Adding <XYZ>"}));
}

TEST_F(TagRepairTest, RootIsRecognisedByNameInBothForms) {
    for (bool xml : {true, false}) {
        SCOPED_TRACE(xml ? "XML form" : "document-type form");
        ProgramSettings settings;
        settings.useXmlFormat = xml;
        CoreServices s = Services();
        s.program = &settings;
        ScopedServices scoped(s);
        Reset();
        std::filesystem::remove(logPath);
        // The root without end tag formats as "<SEC/>" in the XML form.
        Build("<SEC><TXT>a</TXT>");
        EXPECT_EQ(Repair(), 1);
        EXPECT_EQ(Readable(), "<SEC><TXT>a</TXT></SEC>");
        EXPECT_EQ(LogMessages(), std::vector<std::string>{"Adding missing </SEC>"});
    }
}

TEST_F(TagRepairTest, LogHeaderOncePerRunAndRunsAreAppended) {
    Build("<SEC><TXT>a</TXT></TXT></SEC>");
    ASSERT_EQ(Repair(true), 1);
    Reset();
    Build("<SEC><TXT>b</TXT>");
    ASSERT_EQ(Repair(), 1);
    const std::string header = "\r\n" + std::string(80, '=') + "\r\nCorrected Tagging Errors in " + docPath +
                               "\r\nDate and Time: Tue Mar 05 09:07:02 2024\r\n\r\n";
    EXPECT_EQ(LogBytes(), header +
                              "One or more control codes (Ctrl-A, Ctrl-B, Ctrl-C or Ctrl-D) converted to spaces\r\n"
                              "Deleting bachelor </TXT>\r\n" +
                              header + "Adding missing </SEC>\r\n");
}

TEST_F(TagRepairTest, DocumentTextInTheLogIsEscapedAndNoFormat) {
    docPath = folder.File("50%s%n\nx.sec");
    Build("<SEC><TXT STYLE=\"%s%n%d\x7f\ny\">a</TXT></TXT></SEC>");
    ASSERT_EQ(Repair(), 1);
    const std::vector<std::string> lines = SplitLines(LogBytes());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "Corrected Tagging Errors in " + folder.Path() + "/50%s%n\\x0Ax.sec");
    EXPECT_EQ(lines[5], "Deleting bachelor </TXT>");

    Reset();
    std::filesystem::remove(logPath);
    Build("<SEC><TXT STYLE=\"%s%n%d\x7f\ny\">a</SEC>");
    ASSERT_EQ(Repair(), 1);
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"Deleting bachelor <TXT STYLE=%s%n%d\\x7F\\x0Ay/>"});
}

TEST_F(TagRepairTest, LogThroughALinkOrNoRegularFileIsRefused) {
    TempDir elsewhere;
    const std::string target = elsewhere.Write("target.txt", "keep");
    ASSERT_EQ(::symlink(target.c_str(), logPath.c_str()), 0);
    Build("<SEC><TXT>a</TXT></TXT></SEC>");
    // The repair is made, unlogged.
    EXPECT_EQ(Repair(), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>a</TXT></SEC>");
    EXPECT_EQ(elsewhere.Read("target.txt"), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(logPath));

    // A FIFO in its place neither blocks the open nor is written to.
    std::filesystem::remove(logPath);
    ASSERT_EQ(::mkfifo(logPath.c_str(), 0600), 0);
    Reset();
    Build("<SEC><TXT>a</TXT></TXT></SEC>");
    EXPECT_EQ(Repair(), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>a</TXT></SEC>");
}

TEST_F(TagRepairTest, LogSwitchOffMakesRepairsUnlogged) {
    options.writeLog = false;
    Build("<SEC><TXT>a</TXT></TXT></SEC>");
    EXPECT_EQ(Repair(), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>a</TXT></SEC>");
    EXPECT_FALSE(LogExists());
}

TEST(TagFixLogPathTest, LogLiesBesideTheDocument) {
    EXPECT_EQ(TagFixLogPath("/a/b/doc.sec"), "/a/b/tagfix.log");
    EXPECT_EQ(TagFixLogPath("doc.sec"), "tagfix.log");
}

} // namespace
