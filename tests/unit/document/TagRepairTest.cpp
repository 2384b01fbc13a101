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
#include "DocumentTestEnv.h"
#include "DumpDocument.h"
#include "SaveTestSupport.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"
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
        // Its text moves inside the root.
        {"element outside the root", "<SEC>b</SEC><TXT>a</TXT>", "<SEC>ba</SEC>",
         {"Deleting orphaned <TXT>", "Deleting mate of orphan", "Moving text after </SEC> into the root"}},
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
        // The root's end tag added is the root's own, not the inner SEC's.
        {"second root start", "<SEC>x<SEC>b", "<SEC>xb</SEC>", {"Adding missing </SEC>", "Deleting bachelor <SEC/>"}},
        {"root end tag first", "</SEC>x", "<SEC>x</SEC>",
         {"First tag is </SEC> rather than <SEC>, <OTH>, or <DOC>", "Adding <SEC>", "Adding </SEC>",
          "Deleting bachelor </SEC>"}},
        {"text before the root", "x<SEC>a</SEC>", "<SEC>xa</SEC>", {"Moving text before <SEC> into the root"}},
        {"text and an empty tag after the root", "<SEC>a</SEC>b<PGE>c", "<SEC>ab<PGE>c</SEC>",
         {"Moving text after </SEC> into the root"}},
        {"end tag of an empty tag", "<SEC><PGE>a</PGE></SEC>", "<SEC><PGE>a</SEC>", {"Deleting bachelor </PGE>"}},
        // The element behind the root's end tag takes its own children along.
        {"nested elements outside the root", "<SEC></SEC><LST><ITM>a</ITM></LST>", "<SEC>a</SEC>",
         {"Deleting orphaned <LST>", "Deleting mate of orphan", "Deleting orphaned <ITM>", "Deleting mate of orphan",
          "Moving text after </SEC> into the root"}},
        // The PRT element behind the crossed end tag was the TXT element's child.
        {"child behind a crossed orphan", "<SEC></SEC><TXT><LST></TXT></LST><PRT>c</PRT>", "<SEC>c</SEC>",
         {"Deleting orphaned <TXT>", "Deleting mate of orphan", "Deleting orphaned <LST>", "Deleting mate of orphan",
          "Deleting orphaned <PRT>", "Deleting mate of orphan", "Moving text after </SEC> into the root"}},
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

TEST_F(TagRepairTest, CrossingRevisionsKeepTheirTextMarked) {
    const RuleCase cases[] = {
        // With no text between the end tags a swap marks nothing anew.
        {"deletion inside, nothing between", "<SEC><TXT><DEL>x</TXT></DEL></SEC>", "<SEC><TXT><DEL>x</DEL></TXT></SEC>",
         {"</DEL> immediately follows </TXT> of its parent", "Swapping </DEL> and </TXT>"}},
        {"deletion outside, nothing between", "<SEC><DEL><TXT>x</DEL></TXT></SEC>", "<SEC><DEL><TXT>x</TXT></DEL></SEC>",
         {"</TXT> immediately follows </DEL> of its parent", "Swapping </TXT> and </DEL>"}},
        // The revision inside is split; the one outside keeps its extent.
        {"addition inside", "<SEC><TXT>a<ADD>b</TXT>c</ADD></SEC>", "<SEC><TXT>a<ADD>b</ADD></TXT><ADD>c</ADD></SEC>",
         {"Splitting <ADD> at </TXT>"}},
        {"deletion outside", "<SEC><DEL>a<TXT>b</DEL>c</TXT></SEC>", "<SEC><DEL>a<TXT>b</TXT></DEL>c</SEC>",
         {"</TXT> follows </DEL> of its parent", "Moving </TXT> before </DEL>"}},
        {"two revisions split at once", "<SEC><TXT>a<ADD>b<DEL>c</TXT>d</DEL>e</ADD></SEC>",
         "<SEC><TXT>a<ADD>b<DEL>c</DEL></ADD></TXT><ADD><DEL>d</DEL>e</ADD></SEC>",
         {"Splitting <DEL> at </TXT>", "Splitting <ADD> at </TXT>"}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        std::filesystem::remove(logPath);
        Build(c.markup);
        EXPECT_EQ(Repair(), 1);
        EXPECT_EQ(Readable(), c.repaired);
        EXPECT_TRUE(ListMatchesText());
        EXPECT_EQ(LogMessages(), c.log);
        // Every element nests in its parent.
        for (const StackEntry* e = doc.head; e; e = e->next) {
            ASSERT_TRUE(e->partner) << e->Format(false, false);
            EXPECT_EQ(e->partner->partner, e);
            if (e->IsStartTag() && e->parent) {
                EXPECT_LT(PosOf(e->partner), PosOf(e->parent->partner));
            }
        }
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
    doc.Find("DOC")->name = "DOX";   // this table has no DOC root
    Build("<TXT>a&lt;b</TXT>");
    EXPECT_EQ(Repair(false, "DOCUMENT.INI"), -1);
    EXPECT_EQ(Readable(), "<TXT>a<b</TXT>");
    EXPECT_EQ(doc.head, Entry("<TXT>"));
    EXPECT_TRUE(ListMatchesText());
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"First tag is <TXT> rather than <SEC>, <OTH>, or <DOC>",
                                                     "Adding <DOC>"}));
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
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"Deleting bachelor <TXT STYLE=\"%s%n%d\\x7F y\"/>"});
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

// --- The whole road: open a broken file, save it, open and save it again -------------------

namespace {

// Whether the XML elements of a written file nest: every end tag closes the innermost
// open element, and one root holds everything (declarations and processing
// instructions aside).
bool XmlElementsNest(std::string_view bytes, std::string* why) {
    std::vector<std::string> open;
    int roots = 0;
    std::size_t i = 0;
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text) + " at " + std::to_string(i);
        return false;
    };
    while ((i = bytes.find('<', i)) != std::string_view::npos) {
        if (bytes.substr(i, 2) == "<?" || bytes.substr(i, 2) == "<!") {
            const std::size_t gt = bytes.find('>', i);
            if (gt == std::string_view::npos) return fail("unclosed declaration");
            i = gt + 1;
            continue;
        }
        std::size_t j = i + 1;
        char quote = 0;
        while (j < bytes.size() && (quote || bytes[j] != '>')) {
            if (quote && bytes[j] == quote) quote = 0;
            else if (!quote && (bytes[j] == '"' || bytes[j] == '\'')) quote = bytes[j];
            ++j;
        }
        if (j >= bytes.size()) return fail("unclosed tag");
        std::string_view tag = bytes.substr(i + 1, j - i - 1);
        const bool end = tag.starts_with('/');
        const bool empty = tag.ends_with('/');
        if (end) tag.remove_prefix(1);
        const std::string name(tag.substr(0, tag.find_first_of(" \t\r\n/")));
        if (!end && open.empty() && roots++ > 0) return fail("second root " + name);
        if (end) {
            if (open.empty() || open.back() != name) return fail("</" + name + "> closes " +
                                                                 (open.empty() ? "nothing" : open.back()));
            open.pop_back();
        } else if (!empty) {
            open.push_back(name);
        }
        i = j + 1;
    }
    if (!open.empty()) return fail(open.back() + " left open");
    return roots == 1 || fail("no root");
}

struct RoadCase {
    const char* name;
    bool xmlInput;            // the file is written in the XML form (else document-type)
    bool xmlSave;             // the program writes the XML form
    std::string body;         // after the header; an XML body starts after the root's start tag
    std::string opened;       // the repaired text as DumpText shows it
};

} // namespace

class RepairRoadTest : public ::testing::Test {
protected:
    void SetUp() override { DocumentWriter::ResetRunCache(); }
    void TearDown() override { DocumentWriter::ResetRunCache(); }

    std::unique_ptr<CKVEditorDoc> Open(const std::string& path) {
        auto doc = std::make_unique<CKVEditorDoc>();
        if (!doc->OnOpenDocument(path)) return nullptr;
        doc->m_saveHooks.validator = nullptr;
        return doc;
    }

    // Opens, saves, reopens and saves again: the first open shows the repaired text, and
    // the second save writes what the first did (the writer drops empty elements).
    void Road(const RoadCase& c) {
        SCOPED_TRACE(c.name);
        DocumentWriter::ResetRunCache();
        env.program.useXmlFormat = c.xmlSave;
        const std::string header = c.xmlInput ? "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" +
                                                    DocumentWriter::XmlRootStartTag("SEC")
                                              : kSectionHeader;
        const std::string path = env.work.Write("road.sec", header + c.body);
        std::string saved[2];
        for (std::string& bytes : saved) {
            auto doc = Open(path);
            ASSERT_TRUE(doc) << ::testing::PrintToString(env.prompt.shown.size());
            if (&bytes == &saved[0]) {
                EXPECT_EQ(DumpText(*doc), c.opened);
            }
            doc->SetModifiedFlag(true);
            ASSERT_TRUE(doc->OnSaveDocument());
            bytes = ReadBytes(path);
        }
        EXPECT_EQ(saved[1], saved[0]);
        if (c.xmlSave) {
            std::string why;
            EXPECT_TRUE(XmlElementsNest(saved[0], &why)) << why << "\n" << saved[0];
        }
    }

    DocumentTestEnv env;
};

TEST_F(RepairRoadTest, SavedRepairsOpenAgainUnchanged) {
    const RoadCase cases[] = {
        // The added root end tag belongs to the root, not to the innermost open SEC.
        {"second root start, document-type form", false, false, "<SEC>x > y<SEC>b", "[SEC]x > yb[/SEC]"},
        {"second root start, XML form", true, true, "a<SEC>b", "[SEC]ab[/SEC]"},
        {"root end tag first", false, true, "</SEC><TXT>text</TXT>", "[SEC][/SEC]"},
        {"root end tag first, document-type form", false, false, "</SEC><TXT>text</TXT>", "[SEC][/SEC]"},
        // Crossing end tags at a distance move before their parent's end tag.
        {"crossing with an empty note between", false, false, "<SEC><TXT>a<LST>b</TXT><NTE></NTE>c</LST></SEC>",
         "[SEC][TXT]a[LST]b[/LST][/TXT][NTE][/NTE]c[/SEC]"},
        {"crossing with a note between, XML form", true, true, "<TXT>a<LST>b</TXT>c<NTE>n</NTE>d</LST>e</SEC>",
         "[SEC][TXT]a[LST]b[/LST][/TXT]c[NTE]n[/NTE]de[/SEC]"},
        // Each end tag right behind it swaps with it in turn.
        {"three deep crossing", true, true, "<TXT>a<LST>b<ITM>c</TXT>d</ITM>e</LST>f</SEC>",
         "[SEC][TXT]a[LST]b[ITM]c[/ITM]d[/LST]e[/TXT]f[/SEC]"},
        {"three deep crossing at a distance", true, true, "<TXT>a<LST>b<ITM>c</TXT>d</LST>e</ITM>f</SEC>",
         "[SEC][TXT]a[LST]b[ITM]c[/ITM][/LST]d[/TXT]ef[/SEC]"},
        // Marked text stays marked: the revision element is split.
        {"crossing addition", true, true, "<TXT>a<ADD>b</TXT>c</ADD></SEC>",
         "[SEC][TXT]a[ADD]b[/ADD][/TXT][ADD]c[/ADD][/SEC]"},
        {"crossing deletion", false, false, "<SEC><TXT>a<DEL>b</TXT>c</DEL></SEC>",
         "[SEC][TXT]a[DEL]b[/DEL][/TXT][DEL]c[/DEL][/SEC]"},
        // An element crossing the end of a revision element ends with it; the
        // revision's extent stays as it was.
        {"deletion crossing a list item", true, true, "<LST><ITM>a<DEL>b</ITM><ITM>c</DEL>d</ITM></LST></SEC>",
         "[SEC][LST][ITM]a[DEL]b[/DEL][/ITM][DEL][ITM]c[/ITM][/DEL]d[/LST][/SEC]"},
        {"list item crossing an addition", false, false, "<SEC><ADD>a<TXT>b</ADD>c</TXT></SEC>",
         "[SEC][ADD]a[TXT]b[/TXT][/ADD]c[/SEC]"},
        // Text outside the root moves inside it.
        {"text before the root", false, true, "<XSEC>lost text<SEC><TXT>a</TXT></SEC>",
         "[SEC]<XSEC>lost text[TXT]a[/TXT][/SEC]"},
        {"text before the root, document-type form", false, false, "<XSEC>lost text<SEC><TXT>a</TXT></SEC>",
         "[SEC]<XSEC>lost text[TXT]a[/TXT][/SEC]"},
        {"text after the root", false, false, "<SEC><TXT>a</TXT></SEC x>after the root",
         "[SEC][TXT]a[/TXT]after the root[/SEC]"},
        {"element after the root", true, true, "<TXT>a</TXT></SEC x><TXT>b</TXT><PGE>c",
         "[SEC][TXT]a[/TXT]b[PGE]c[/SEC]"},
    };
    for (const RoadCase& c : cases) Road(c);
}
