/*
 * Opens documents that refer to include files, edits and saves them, and compares the bytes on
 * disk. An include file that can be read is expanded into a region between the start and end entry
 * of its reference; on saving, the region's text goes back to its own file and the main file keeps
 * just the reference. A reference that cannot be followed stays as an empty region. DumpText shows
 * the opened structure, and the recorded prompts show which problems were reported. Most tests
 * therefore run in the order of writing files, opening, checking, editing, saving and reading
 * back.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentTestEnv.h"
#include "DumpDocument.h"
#include "SaveTestSupport.h"
#include "platform/Paths.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"
#include "document/IncludeFiles.h"
#include "platform/LockedFile.h"

namespace {

// Expected at the start of files saved in the XML format; kSectionHeader is its counterpart for
// the document type format.
const std::string kXmlHeader = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";

// Binary mode keeps the line ends as they are in the fixture, since the tests compare bytes. A
// fixture that cannot be opened gives an empty string and no error.
std::string IncludeFixture(std::string_view name) {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/fixtures/includes/" + std::string(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// readdir gives names in no fixed order, so they are sorted to make whole lists comparable. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ReadIncludeLine takes its piece off the front of the input and returns nothing at the end, which
// ends the loop. The view is passed by value, so the caller's own view stays whole.
std::vector<std::string> Pieces(std::string_view input, std::size_t size) {
    std::vector<std::string> out;
    while (auto piece = kv::doc::ReadIncludeLine(input, size)) out.emplace_back(*piece);
    return out;
}

// The first start entry of an include element.
StackEntry* FirstInclude(CKVEditorDoc& doc) {
    for (StackEntry* e = doc.head; e; e = e->next) {
        // The document type form names the element &INC, the XML form INC.
        const std::string name = e->GetName();
        if (e->IsStartTag() && (name == "&INC" || name == "INC")) return e;
    }
    return nullptr;
}

} // namespace

class IncludeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The writer keeps a cache for the whole run, so without the reset one test could see what
        // another left there.
        DocumentWriter::ResetRunCache();
        env.program.validate = false;
    }
    std::string CopyFixture(std::string_view name) const { return env.work.Write(name, IncludeFixture(name)); }
    std::string Header() const { return env.program.useXmlFormat ? kXmlHeader : kSectionHeader; }
    // Inserts text before the first occurrence of a word of the document's text.
    static void TypeBefore(CKVEditorDoc& doc, std::string_view word, std::string_view text) {
        const std::size_t at = doc.View().find(word);
        // A failed ASSERT leaves this helper only; the calling test goes on without the inserted
        // text.
        ASSERT_NE(at, std::string_view::npos) << word;
        doc.InsertText(static_cast<long>(at), text, true, false);
    }
    // Joins title and text of each recorded prompt, for the failure messages of tests that expect
    // none.
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const auto& shown : env.prompt.shown) titles.push_back(shown.title + ": " + shown.text);
        return titles;
    }

    DocumentTestEnv env;
};

TEST(ReadIncludeLineTest, PiecesEndAfterLineFeedBreakOrRoom) {
    struct Case {
        std::string input;
        std::size_t size;
        std::vector<std::string> pieces;
    };
    // The size includes one place that is not filled: size 4 cuts abcdefg into abc, def and g. A
    // break, whether the byte 0x14 or the BRK tag, stays at the end of its piece, as a line feed
    // does. Bytes of 0xFF are ordinary text and not an end mark, and empty input gives no piece at
    // all.
    const std::vector<Case> cases = {
        {"ab\ncd", 400, {"ab\n", "cd"}},
        {"a\r\n\nb", 400, {"a\r\n", "\n", "b"}},
        {"x\x14y", 400, {"x\x14", "y"}},
        {"a<BRK/>b", 400, {"a<BRK/>", "b"}},
        // A mismatch restarts the match without testing that character again.
        {"<<BRK/>z", 400, {"<<BRK/>z"}},
        {"abcdefg", 4, {"abc", "def", "g"}},
        {"\xFF\xFFok", 400, {"\xFF\xFFok"}},
        {"", 400, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Pieces(c.input, c.size), c.pieces) << c.input;
}

TEST(IncludeTagTest, NamesAndReferences) {
    // The name ends at a blank or at the closing of the tag. Quotes and the slash of an empty XML
    // tag are not part of it.
    EXPECT_EQ(kv::doc::IncludeNameOfTag("<&INC FILE=part2.sec>"), "part2.sec");
    EXPECT_EQ(kv::doc::IncludeNameOfTag("<INC FILE=\"part2.sec\"/>"), "part2.sec");
    EXPECT_EQ(kv::doc::IncludeNameOfTag("<INC FILE=part2.sec/>"), "part2.sec");
    EXPECT_EQ(kv::doc::IncludeNameOfTag("<&INC FILE=a.sec BMP=x>"), "a.sec");
    // The flag selects the form of the output whatever the form of the input: true drops the
    // ampersand and adds the slash, false does the reverse. The attribute is copied as it stands,
    // quotes or no quotes.
    EXPECT_EQ(kv::doc::IncludeReferenceText("<INC FILE=\"a.sec\">", true), "<INC FILE=\"a.sec\"/>");
    EXPECT_EQ(kv::doc::IncludeReferenceText("<&INC FILE=\"a.sec\">", true), "<INC FILE=\"a.sec\"/>");
    EXPECT_EQ(kv::doc::IncludeReferenceText("<INC FILE=a.sec>", false), "<&INC FILE=a.sec>");
}

TEST_F(IncludeFilesTest, DocumentTypeIncludesRoundTripNested) {
    env.program.useXmlFormat = false;
    const std::string mainPath = CopyFixture("main.sec");
    CopyFixture("part2.sec");
    CopyFixture("part3.sec");

    // The SEC root of an include file does not appear in the region; only its content does. It
    // comes back when the file is written, as the saved part2.sec and part3.sec show.
    const std::string expected =
        "[SEC][TXT]Before the include. [/TXT][&INC][TXT]A line ending in a word and the next line.[/TXT]"
        "[TXT]Nested: [&INC][HL1]deep[/HL1][/&INC] done.[/TXT][/&INC][TXT]After it.[/TXT][/SEC]";
    auto doc = std::make_unique<CKVEditorDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(mainPath));
    EXPECT_EQ(DumpText(*doc), expected);
    EXPECT_TRUE(env.prompt.shown.empty()) << ::testing::PrintToString(Titles());
    const std::string entries = DumpEntries(*doc);
    // The region hangs in the tree like any other element, with SEC as parent and an end tag as
    // partner. The second check makes sure that the regions did not take the root's end tag.
    EXPECT_NE(entries.find("&INC parent=SEC partner"), std::string::npos) << entries;
    EXPECT_NE(entries.find("/SEC parent=- partner"), std::string::npos) << entries;

    // An edit in the nested region goes to its own file; the others keep their text.
    TypeBefore(*doc, "deep", "very ");
    ASSERT_TRUE(doc->OnSaveDocument());
    EXPECT_TRUE(env.prompt.shown.empty()) << ::testing::PrintToString(Titles());
    // Three files come from one save, each cut off where the next region starts: main.sec holds
    // the reference to part2.sec, and part2.sec the one to part3.sec.
    EXPECT_EQ(ReadBytes(mainPath),
              kSectionHeader + "<SEC><TXT>Before the include. </TXT><&INC FILE=part2.sec><TXT>After it.</TXT></SEC>");
    EXPECT_EQ(env.work.Read("part2.sec"),
              kSectionHeader + "<SEC><TXT>A line ending in a word and the next line.</TXT>"
                               "<TXT>Nested: <&INC FILE=part3.sec> done.</TXT></SEC>");
    EXPECT_EQ(env.work.Read("part3.sec"), kSectionHeader + "<SEC><HL1>very deep</HL1></SEC>");

    doc.reset();
    CKVEditorDoc again;
    ASSERT_TRUE(again.OnOpenDocument(mainPath));
    std::string edited = expected;
    // Only the word in the innermost region differs, so the earlier dump with that one word
    // replaced is the expected result of reopening.
    edited.replace(edited.find("deep"), 4, "very deep");
    EXPECT_EQ(DumpText(again), edited);
}

TEST_F(IncludeFilesTest, XmlIncludeWithStyleSheetAndTableRoundTrips) {
    env.program.useXmlFormat = true;
    const std::string mainPath = CopyFixture("xml-main.sec");
    CopyFixture("xml-part.sec");

    const std::string expected =
        "[SEC][TXT]Main & text[/TXT][INC][TXT]Tom & Jerry{BR}on a new line[/TXT][TXT]Table[TAB][/TAB][/TXT][/INC]"
        "[/SEC]";
    auto doc = std::make_unique<CKVEditorDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(mainPath));
    EXPECT_EQ(DumpText(*doc), expected);
    // The workbook of the included table is kept as raw bytes in the document and not as entries,
    // which is why the dump shows an empty TAB. Its entities stay escaped there, while the text of
    // TXT is decoded.
    ASSERT_EQ(doc->m_rawWorkbooks.size(), 1u);
    EXPECT_EQ(doc->m_rawWorkbooks[0].bytes, "<WBK>\r\n<ROW><CEL>a &amp; b</CEL></ROW>\r\n</WBK>");
    EXPECT_TRUE(doc->m_bXmlForm);

    ASSERT_TRUE(doc->OnSaveDocument());
    EXPECT_TRUE(env.prompt.shown.empty()) << ::testing::PrintToString(Titles());
    const std::string main = ReadBytes(mainPath);
    // The main file must hold the reference and none of the included text.
    EXPECT_NE(main.find("<INC FILE=\"xml-part.sec\"/>"), std::string::npos) << main;
    EXPECT_EQ(main.find("Jerry"), std::string::npos) << main;
    const std::string part = env.work.Read("xml-part.sec");
    // rfind with position 0 matches only at the very start, so this asks whether the file begins
    // with the header and the root tag.
    EXPECT_EQ(part.rfind(kXmlHeader + DocumentWriter::XmlRootStartTag("SEC"), 0), 0u) << part;
    EXPECT_NE(part.find("<TXT>Tom &amp; Jerry<BRK/>on a new line</TXT>"), std::string::npos) << part;
    // The raw bytes are put back inside TAB unchanged, with their line ends and the escaped
    // ampersand.
    EXPECT_NE(part.find("<TAB WIDTH=\"50\">\r\n<WBK>\r\n<ROW><CEL>a &amp; b</CEL></ROW>\r\n</WBK></TAB>"),
              std::string::npos)
        << part;
    EXPECT_TRUE(part.ends_with("</TXT></SEC>")) << part;

    // What the writer wrote reads back the same, table included.
    doc.reset();
    CKVEditorDoc again;
    ASSERT_TRUE(again.OnOpenDocument(mainPath));
    EXPECT_EQ(DumpText(again), expected);
    ASSERT_EQ(again.m_rawWorkbooks.size(), 1u);
    EXPECT_EQ(again.m_rawWorkbooks[0].bytes, "<WBK>\r\n<ROW><CEL>a &amp; b</CEL></ROW>\r\n</WBK>");
}

TEST_F(IncludeFilesTest, ReferencesNotReadStayReferencesAndWriteNothing) {
    env.program.useXmlFormat = false;
    const std::string junk = env.work.Write("junk.sec", "no header here");
    const std::string empty = env.work.Write("empty.sec", kSectionHeader + "<SEC></SEC>");
    // Three references that give an empty region for different reasons: no such file, a file
    // without a header, and a proper file whose root is empty.
    const std::string body =
        "<SEC><TXT>a</TXT><&INC FILE=missing.sec><&INC FILE=junk.sec><&INC FILE=empty.sec><TXT>b</TXT></SEC>";
    const std::string mainPath = env.work.Write("m.sec", kSectionHeader + body);

    auto doc = std::make_unique<CKVEditorDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(mainPath));
    EXPECT_EQ(DumpText(*doc), "[SEC][TXT]a[/TXT][&INC][/&INC][&INC][/&INC][&INC][/&INC][TXT]b[/TXT][/SEC]");
    // The missing file is passed over without a word; the file without a header is named.
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_NE(env.prompt.shown[0].text.find("junk.sec has no complete document header"), std::string::npos);
    // The TXT after the references must be a child of SEC. Were one of the empty regions left
    // open, its parent would be an include element.
    EXPECT_NE(DumpEntries(*doc).find("TXT parent=SEC partner\n/TXT parent=SEC partner\n/SEC"), std::string::npos)
        << DumpEntries(*doc);

    // Nothing was typed, so the document is marked as changed by hand before it is saved.
    doc->SetModifiedFlag(true);
    ASSERT_TRUE(doc->OnSaveDocument());
    EXPECT_EQ(ReadBytes(mainPath), kSectionHeader + body);
    EXPECT_EQ(ReadBytes(junk), "no header here");
    EXPECT_EQ(ReadBytes(empty), kSectionHeader + "<SEC></SEC>");
    const std::vector<std::string> names = FolderEntries(env.work.Path());
    // An empty region of a missing file must not bring that file into being.
    EXPECT_EQ(std::count(names.begin(), names.end(), "missing.sec"), 0);
}

TEST_F(IncludeFilesTest, TextTypedIntoAKeptReference) {
    env.program.useXmlFormat = false;
    const std::string junk = env.work.Write("junk.sec", "no header here");
    const std::string mainPath =
        env.work.Write("m.sec", kSectionHeader + "<SEC><&INC FILE=new.sec><&INC FILE=junk.sec></SEC>");
    CKVEditorDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(mainPath));
    // Opening has already reported junk.sec; clearing the list leaves only what the save reports.
    env.prompt.shown.clear();

    // Into the reference of a missing file: the file is made. Into the reference of a
    // file that was not read: that file is never overwritten.
    StackEntry* first = FirstInclude(doc);
    ASSERT_NE(first, nullptr);
    // The offset counts from the start of the marker and must land between the start and end tag
    // of the region. Text put outside them would belong to the main file.
    const long afterFirst = static_cast<long>(doc.View().find(first->MarkerText())) + 10;
    doc.InsertText(afterFirst, "fresh", true, false);
    // The partner of the first start tag is its end tag, and the entry after that starts the
    // second reference. The position is looked up after the first insertion, because that has
    // moved the text behind it.
    const long afterSecond = static_cast<long>(doc.View().find(first->partner->next->MarkerText())) + 10;
    doc.InsertText(afterSecond, "lost", true, false);

    // A refused include file does not fail the save: the call still returns true, and the refusal
    // shows only in the prompt. The text typed into that region reaches no file.
    ASSERT_TRUE(doc.OnSaveDocument());
    EXPECT_EQ(ReadBytes(mainPath), kSectionHeader + "<SEC><&INC FILE=new.sec><&INC FILE=junk.sec></SEC>");
    // The new file gets the header and the SEC root, although only plain text was typed into the
    // region.
    EXPECT_EQ(env.work.Read("new.sec"), kSectionHeader + "<SEC>fresh</SEC>");
    EXPECT_EQ(ReadBytes(junk), "no header here");
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_EQ(env.prompt.shown[0].text,
              "WARNING: Unable to save include file junk.sec. You will have to open and save this file separately.");
    EXPECT_EQ(env.prompt.shown[0].title, "File Save");
    EXPECT_EQ(env.prompt.shown[0].icon, kv::PromptIcon::Stop);
}

TEST_F(IncludeFilesTest, TraversalNamesAreRefusedAndNothingIsWrittenOutside) {
    env.program.useXmlFormat = false;
    TempDir outside;
    const std::string victim = outside.Write("victim.sec", kSectionHeader + "<SEC>victim</SEC>");
    // Only the last part of the folder's path is used, so that ../name leads from the work folder
    // to its neighbour. That needs both temporary folders to have the same parent.
    const std::string outsideName = outside.Path().substr(outside.Path().rfind('/') + 1);
    // One name climbs out with a relative path, one is absolute, and the third is a good one,
    // which must still be expanded after the two refusals.
    const std::string body = "<SEC><&INC FILE=../" + outsideName + "/victim.sec><INC FILE=\"" + victim +
                             "\"/><&INC FILE=part3.sec></SEC>";
    const std::string mainPath = env.work.Write("m.sec", kSectionHeader + body);
    CopyFixture("part3.sec");

    CKVEditorDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(mainPath));
    EXPECT_EQ(DumpText(doc), "[SEC][&INC][/&INC][INC][/INC][&INC][HL1]deep[/HL1][/&INC][/SEC]");
    ASSERT_EQ(env.prompt.shown.size(), 2u);
    EXPECT_NE(env.prompt.shown[0].text.find("\"../" + outsideName + "/victim.sec\""), std::string::npos);
    EXPECT_NE(env.prompt.shown[1].text.find("does not name a file of the document's folder"), std::string::npos);
    env.prompt.shown.clear();

    // A region whose name is changed to one outside the folder is not written there.
    StackEntry* region = FirstInclude(doc)->partner->next->partner->next;
    ASSERT_EQ(region->GetAttribute("FILE").value_or(""), "part3.sec");
    ASSERT_TRUE(region->SetAttribute("FILE", "../" + outsideName + "/victim.sec"));
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(doc.OnSaveDocument());

    EXPECT_EQ(ReadBytes(victim), kSectionHeader + "<SEC>victim</SEC>");
    // The folder listing also catches a file left behind under another name, which comparing the
    // victim's bytes would miss.
    EXPECT_EQ(FolderEntries(outside.Path()), std::vector<std::string>{"victim.sec"});
    // The region no longer names part3.sec, so that file is not written either and keeps its old
    // bytes.
    EXPECT_EQ(env.work.Read("part3.sec"), IncludeFixture("part3.sec"));
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_NE(env.prompt.shown[0].text.find("Unable to save include file ../" + outsideName + "/victim.sec"),
              std::string::npos);
    // The refused references are written back as they were read.
    const std::string main = ReadBytes(mainPath);
    // The second reference was read in the XML form with quotes, but comes back as &INC without
    // them, because the document is saved in the document type format.
    EXPECT_NE(main.find("<&INC FILE=../" + outsideName + "/victim.sec><&INC FILE=" + victim + ">"), std::string::npos)
        << main;
}

TEST_F(IncludeFilesTest, SelfIncludingFilesAreNotExpanded) {
    env.program.useXmlFormat = false;
    const std::string self = env.work.Write("self.sec", kSectionHeader + "<SEC><TXT>Self</TXT><&INC FILE=self.sec></SEC>");
    CKVEditorDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(self));
    // The text of the file appears once, and the reference to itself is kept as an empty region.
    EXPECT_EQ(DumpText(doc), "[SEC][TXT]Self[/TXT][&INC][/&INC][/SEC]");
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_NE(env.prompt.shown[0].text.find("self.sec includes itself"), std::string::npos);
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(doc.OnSaveDocument());
    EXPECT_EQ(ReadBytes(self), kSectionHeader + "<SEC><TXT>Self</TXT><&INC FILE=self.sec></SEC>");

    // Through another file: a includes b, b includes a.
    env.prompt.shown.clear();
    env.work.Write("a.sec", kSectionHeader + "<SEC>A<&INC FILE=b.sec></SEC>");
    // The name is given in capitals on purpose: the loop must be found without regard to case.
    env.work.Write("b.sec", kSectionHeader + "<SEC>B<&INC FILE=A.SEC></SEC>");
    const std::string top = env.work.Write("top.sec", kSectionHeader + "<SEC><&INC FILE=a.sec></SEC>");
    CKVEditorDoc loop;
    ASSERT_TRUE(loop.OnOpenDocument(top));
    // a.sec and b.sec are each expanded once; the reference back to a.sec is the empty region in
    // the middle.
    EXPECT_EQ(DumpText(loop), "[SEC][&INC]A[&INC]B[&INC][/&INC][/&INC][/&INC][/SEC]");
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_NE(env.prompt.shown[0].text.find("a.sec includes itself"), std::string::npos);
    loop.SetModifiedFlag(true);
    ASSERT_TRUE(loop.OnSaveDocument());
    // Both files are written from their regions with the text they had, and the capitals of A.SEC
    // survive in the reference.
    EXPECT_EQ(env.work.Read("a.sec"), kSectionHeader + "<SEC>A<&INC FILE=b.sec></SEC>");
    EXPECT_EQ(env.work.Read("b.sec"), kSectionHeader + "<SEC>B<&INC FILE=A.SEC></SEC>");
}

TEST_F(IncludeFilesTest, BackupCopyKeepsTheReferenceAndLeavesIncludeFilesAlone) {
    env.program.useXmlFormat = false;
    const std::string mainPath = CopyFixture("main.sec");
    CopyFixture("part2.sec");
    CopyFixture("part3.sec");
    CKVEditorDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(mainPath));
    TypeBefore(doc, "deep", "changed ");
    ASSERT_TRUE(doc.IsModified());
    ASSERT_EQ(doc.AutoBackupIfModified(), 1);
    // The backup lies beside the main file, its name differing only in the last character:
    // main.sec becomes main.se$.
    std::string backupPath = mainPath;
    backupPath.back() = '$';
    // The edit was made in the region of part3.sec, so it appears neither in the backup, which
    // holds the reference only, nor in the include files.
    EXPECT_EQ(ReadBytes(backupPath),
              kSectionHeader + "<SEC><TXT>Before the include. </TXT><&INC FILE=part2.sec><TXT>After it.</TXT></SEC>");
    EXPECT_EQ(env.work.Read("part3.sec"), IncludeFixture("part3.sec"));
    EXPECT_EQ(env.work.Read("part2.sec"), IncludeFixture("part2.sec"));
}

TEST_F(IncludeFilesTest, IncludeFileHeldByAnotherEditorIsNotReplaced) {
    env.program.useXmlFormat = false;
    const std::string mainPath = CopyFixture("main.sec");
    CopyFixture("part2.sec");
    const std::string part3 = CopyFixture("part3.sec");
    CKVEditorDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(mainPath));
    TypeBefore(doc, "deep", "changed ");
    // Declared in the test's own scope, so it keeps part3.sec open through the whole save.
    kv::LockedFile other;
    ASSERT_TRUE(other.OpenReadWrite(part3));

    ASSERT_TRUE(doc.OnSaveDocument());
    EXPECT_EQ(ReadBytes(part3), IncludeFixture("part3.sec"));
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_EQ(env.prompt.shown[0].text,
              "WARNING: Unable to save include file part3.sec. You will have to open and save this file separately.");
    // The main file and the other include file are saved all the same.
    EXPECT_NE(ReadBytes(mainPath).find("<&INC FILE=part2.sec>"), std::string::npos);
    EXPECT_NE(env.work.Read("part2.sec").find("<&INC FILE=part3.sec>"), std::string::npos);
}

TEST_F(IncludeFilesTest, FileIncludedTwiceIsWrittenFromItsFirstRegion) {
    env.program.useXmlFormat = false;
    CopyFixture("part3.sec");
    const std::string mainPath =
        env.work.Write("m.sec", kSectionHeader + "<SEC><&INC FILE=part3.sec><TXT>x</TXT><&INC FILE=part3.sec></SEC>");
    CKVEditorDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(mainPath));
    ASSERT_EQ(DumpText(doc), "[SEC][&INC][HL1]deep[/HL1][/&INC][TXT]x[/TXT][&INC][HL1]deep[/HL1][/&INC][/SEC]");
    // rfind picks the word in the second region. An edit in the first would be saved and would not
    // show the rule tested here.
    const std::size_t second = doc.View().rfind("deep");
    doc.InsertText(static_cast<long>(second), "other ", true, false);

    ASSERT_TRUE(doc.OnSaveDocument());
    // The first region is unchanged, so the file keeps its bytes. The edit in the second region is
    // not saved, and the prompt is the only sign of that.
    EXPECT_EQ(env.work.Read("part3.sec"), IncludeFixture("part3.sec"));
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_NE(env.prompt.shown[0].text.find("appears more than once"), std::string::npos);
    EXPECT_EQ(ReadBytes(mainPath),
              kSectionHeader + "<SEC><&INC FILE=part3.sec><TXT>x</TXT><&INC FILE=part3.sec></SEC>");
}

TEST_F(IncludeFilesTest, SaveAsWritesTheIncludeFilesBesideTheNewFile) {
    env.program.useXmlFormat = false;
    const std::string mainPath = CopyFixture("main.sec");
    CopyFixture("part2.sec");
    CopyFixture("part3.sec");
    const std::string part2Before = env.work.Read("part2.sec");
    const std::string part3Before = env.work.Read("part3.sec");
    auto doc = std::make_unique<CKVEditorDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(mainPath));

    // The target folder is made first, and it holds no include files yet: both must come from the
    // document's regions.
    ASSERT_TRUE(kv::MakeFolders(env.work.File("copy")));
    TypeBefore(*doc, "deep", "very ");
    ASSERT_TRUE(doc->OnSaveDocument(env.work.File("copy/main.sec")));
    // The edited region goes to the new folder only. Include names are resolved against the folder
    // of the path being saved, not the one that was opened.
    EXPECT_EQ(env.work.Read("copy/part3.sec"), kSectionHeader + "<SEC><HL1>very deep</HL1></SEC>");
    EXPECT_NE(env.work.Read("copy/part2.sec").find("<&INC FILE=part3.sec>"), std::string::npos);
    // The files beside the old path are left as they were.
    EXPECT_EQ(env.work.Read("part2.sec"), part2Before);
    EXPECT_EQ(env.work.Read("part3.sec"), part3Before);
}

TEST_F(IncludeFilesTest, SymbolicLinksAreNeitherReadNorWrittenThrough) {
    env.program.useXmlFormat = false;
    TempDir outside;
    const std::string linked = outside.Write("linked.sec", kSectionHeader + "<SEC><TXT>outside</TXT></SEC>");
    const std::string inside = env.work.Write("inside.sec", kSectionHeader + "<SEC><TXT>inside</TXT></SEC>");
    struct Case {
        std::string name;
        std::string linkTo;
    };
    // The link is refused for being a link, not for where it leads: one to a neighbouring file is
    // treated like one out of the folder.
    const std::vector<Case> cases = {
        {"part.sec", linked},                        // out of the folder
        {"near.sec", "inside.sec"},                  // to a file of the folder
        {"gone.sec", outside.File("missing.sec")},   // dangling
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.prompt.shown.clear();
        // A relative target is resolved from the folder of the link, so inside.sec means the file
        // beside it.
        std::filesystem::create_symlink(c.linkTo, env.work.File(c.name));
        const std::string reference = "<&INC FILE=" + c.name + ">";
        const std::string mainPath = env.work.Write("m.sec", kSectionHeader + "<SEC>" + reference + "<TXT>x</TXT></SEC>");
        CKVEditorDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(mainPath));
        EXPECT_EQ(DumpText(doc), "[SEC][&INC][/&INC][TXT]x[/TXT][/SEC]");
        ASSERT_EQ(env.prompt.shown.size(), 1u);
        EXPECT_NE(env.prompt.shown[0].text.find(c.name + " is a symbolic link"), std::string::npos)
            << env.prompt.shown[0].text;
        env.prompt.shown.clear();

        // Text typed into the kept reference is not written through the link.
        const long afterStart = static_cast<long>(doc.View().find(FirstInclude(doc)->MarkerText())) + 10;
        doc.InsertText(afterStart, "typed", true, false);
        ASSERT_TRUE(doc.OnSaveDocument());
        EXPECT_EQ(ReadBytes(mainPath), kSectionHeader + "<SEC>" + reference + "<TXT>x</TXT></SEC>");
        ASSERT_EQ(env.prompt.shown.size(), 1u);
        EXPECT_EQ(env.prompt.shown[0].text, "WARNING: Unable to save include file " + c.name +
                                                ". You will have to open and save this file separately.");
        // The link itself must survive the save. Replacing it with an ordinary file would leave
        // the targets untouched and so pass the checks below.
        EXPECT_TRUE(std::filesystem::is_symlink(env.work.File(c.name)));
    }
    EXPECT_EQ(ReadBytes(linked), kSectionHeader + "<SEC><TXT>outside</TXT></SEC>");
    EXPECT_EQ(ReadBytes(inside), kSectionHeader + "<SEC><TXT>inside</TXT></SEC>");
    // The target of the dangling link must not have been created by writing to it.
    EXPECT_EQ(FolderEntries(outside.Path()), std::vector<std::string>{"linked.sec"});
}

TEST_F(IncludeFilesTest, IncludeFileTurnedIntoALinkIsNotWrittenThrough) {
    env.program.useXmlFormat = false;
    TempDir outside;
    const std::string linked = outside.Write("linked.sec", kSectionHeader + "<SEC><TXT>outside</TXT></SEC>");
    CopyFixture("part3.sec");
    const std::string mainPath = env.work.Write("m.sec", kSectionHeader + "<SEC><&INC FILE=part3.sec></SEC>");
    CKVEditorDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(mainPath));
    TypeBefore(doc, "deep", "very ");
    // The file was an ordinary one when it was read and becomes a link only now, so the save has
    // to look at it again and cannot rely on what opening found.
    ASSERT_EQ(::unlink(env.work.File("part3.sec").c_str()), 0);
    std::filesystem::create_symlink(linked, env.work.File("part3.sec"));

    ASSERT_TRUE(doc.OnSaveDocument());
    EXPECT_EQ(ReadBytes(linked), kSectionHeader + "<SEC><TXT>outside</TXT></SEC>");
    // Neither followed nor replaced: the link stays a link, and the edit is reported as not saved.
    EXPECT_TRUE(std::filesystem::is_symlink(env.work.File("part3.sec")));
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_EQ(env.prompt.shown[0].text,
              "WARNING: Unable to save include file part3.sec. You will have to open and save this file separately.");
    EXPECT_EQ(ReadBytes(mainPath), kSectionHeader + "<SEC><&INC FILE=part3.sec></SEC>");
}

// The child saves under a small file-size limit (SIGXFSZ ignored), so that the write of
// a large file fails with EFBIG the way a full disk fails it.
TEST_F(IncludeFilesTest, IncludeFilesArePutInPlaceOnlyWithTheMainFile) {
    env.program.useXmlFormat = false;
    struct Case {
        const char* what;
        std::size_t mainPad, partPad;
        bool saved;    // the main file
        bool warned;   // the include file's warning
    };
    // A body of 64 KiB is well over the limit of 16 KiB set in the child, while the unpadded one
    // fits easily. So exactly one of the two files fails in each case.
    const Case cases[] = {
        {"main file too large", 64 * 1024, 0, false, false},
        {"include file too large", 0, 64 * 1024, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string mainBody =
            kSectionHeader + "<SEC><TXT>" + std::string(c.mainPad, 'm') + " main</TXT><&INC FILE=part.sec></SEC>";
        const std::string partBody = kSectionHeader + "<SEC><TXT>" + std::string(c.partPad, 'p') + " part</TXT></SEC>";
        const std::string mainPath = folder.Write("m.sec", mainBody);
        const std::string partPath = folder.Write("part.sec", partBody);
        // The lowered limit holds for the whole process, and an unprivileged process cannot raise
        // its hard limit again, so the save runs in a child. The files it writes are checked by
        // the parent.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through exit codes: 10 to 12 for a failed preparation, 13 for a wrong
        // save result, 14 for a wrong warning. An ASSERT would only return from the test body and
        // let the child run on in the test program. Leaving by _exit skips the destructors of
        // folder and env, which belong to the parent's run as well.
        if (pid == 0) {
            int code = 0;
            {
                CKVEditorDoc doc;
                if (!doc.OnOpenDocument(mainPath)) ::_exit(10);
                // Both files get an edit, so that a wrongly written one can be told from an
                // untouched one.
                for (const char* word : {" main", " part"}) {
                    const std::size_t at = doc.View().find(word);
                    if (at == std::string_view::npos) ::_exit(11);
                    doc.InsertText(static_cast<long>(at), " new", true, false);
                }
                // Set only after opening and editing, so that the limit strikes nothing but the
                // save.
                struct rlimit limit {16 * 1024, 16 * 1024};
                ::signal(SIGXFSZ, SIG_IGN);
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(12);
                const bool saved = doc.OnSaveDocument();
                const bool warned = std::any_of(env.prompt.shown.begin(), env.prompt.shown.end(), [](const auto& s) {
                    return s.text.starts_with("WARNING: Unable to save include file part.sec.");
                });
                if (saved != c.saved) code = 13;
                else if (warned != c.warned) code = 14;
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit code, so this is asked before the code is read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The include file keeps its old bytes in both cases: once because the main file failed
        // and its own finished text must not be put in place, once because its own write failed.
        EXPECT_EQ(ReadBytes(partPath), partBody);
        const std::string main = ReadBytes(mainPath);
        // A successful save holds the edit and the plain reference; a failed one leaves the main
        // file byte for byte as it was.
        if (c.saved) EXPECT_NE(main.find(" new main</TXT><&INC FILE=part.sec></SEC>"), std::string::npos) << main;
        else EXPECT_EQ(main, mainBody);
        // No temporary file of the save may stay behind, whether it succeeded or not.
        for (const std::string& name : FolderEntries(folder.Path()))
            EXPECT_EQ(name.find(".kvsave-"), std::string::npos) << name;
    }
}

TEST_F(IncludeFilesTest, RegionIsBalancedWithinItself) {
    struct Case {
        const char* name;
        std::string main;       // body of the main file
        std::string include;    // body of inc.sec
        std::string opened;
        std::string saved;      // the main file's body as saved; empty: as read
    };
    const Case cases[] = {
        // The include file's stray end tag closes nothing outside its region.
        {"stray end tag of an outer element", "<SEC><PRT><&INC FILE=inc.sec><TXT>after the include</TXT></PRT></SEC>",
         "<SEC><TXT>included</PRT></SEC>", "[SEC][PRT][&INC]included[/&INC][TXT]after the include[/TXT][/PRT][/SEC]", ""},
        // An element left open in the include file is not closed by the main file.
        {"open element of the region", "<SEC><TXT>a<&INC FILE=inc.sec>b</TXT>c</SEC>", "<SEC><TXT>x<LST>y</SEC>",
         "[SEC][TXT]a[&INC]xy[/&INC]b[/TXT]c[/SEC]", ""},
        // Nor does a stray end tag of the main file close an element of the region.
        {"stray end tag behind the region", "<SEC><&INC FILE=inc.sec>b</TXT></SEC>", "<SEC><TXT>a</SEC>",
         "[SEC][&INC]a[/&INC]b[/SEC]", "<SEC><&INC FILE=inc.sec>b</SEC>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.program.useXmlFormat = false;
        const std::string mainPath = env.work.Write("m.sec", kSectionHeader + c.main);
        env.work.Write("inc.sec", kSectionHeader + c.include);
        std::string saved[2];
        // The second pass opens what the first one saved. It must show the same structure and
        // write the same bytes, so that repeated saving does not slowly change either file.
        for (std::string& bytes : saved) {
            CKVEditorDoc doc;
            ASSERT_TRUE(doc.OnOpenDocument(mainPath));
            EXPECT_EQ(DumpText(doc), c.opened);
            doc.SetModifiedFlag(true);
            ASSERT_TRUE(doc.OnSaveDocument());
            bytes = ReadBytes(mainPath) + "|" + env.work.Read("inc.sec");
        }
        EXPECT_EQ(saved[1], saved[0]);
        // An empty expectation stands for the body as it was read. Only the last case changes the
        // main file: its stray end tag matches nothing and is dropped on saving.
        EXPECT_EQ(ReadBytes(mainPath), kSectionHeader + (c.saved.empty() ? c.main : c.saved));
    }
}

// A header naming no kind the editor knows is no header: the file is neither read nor
// written, and the reference stays.
TEST_F(IncludeFilesTest, HeaderOfAnUnknownKindKeepsTheReference) {
    env.program.useXmlFormat = false;
    // This has the shape of a document type header, but the kind it names is S, so the shape alone
    // must not be enough.
    const std::string odd = "<!DOCTYPE S SYSTEM \"I\"><S><TXT>x</TXT></S>";
    env.work.Write("odd.sec", odd);
    const std::string mainPath = env.work.Write("m.sec", kSectionHeader + "<SEC><&INC FILE=odd.sec></SEC>");
    // The second pass shows that the first save left the reference in a state that is refused
    // again. Prompts add up over both passes, hence the check below looks at the first one only.
    for (int save = 0; save < 2; ++save) {
        CKVEditorDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(mainPath));
        // No validator is to run during this save; the test is about the files alone.
        doc.m_saveHooks.validator = nullptr;
        EXPECT_EQ(DumpText(doc), "[SEC][&INC][/&INC][/SEC]");
        doc.SetModifiedFlag(true);
        ASSERT_TRUE(doc.OnSaveDocument());
        EXPECT_EQ(env.work.Read("odd.sec"), odd);
    }
    ASSERT_FALSE(env.prompt.shown.empty());
    EXPECT_NE(env.prompt.shown[0].text.find("odd.sec has no complete document header"), std::string::npos);
}

// A start tag of the region's own name left open inside the region does not take the
// region's end tag: the region keeps its text, and saving does not copy it into the
// main file.
TEST_F(IncludeFilesTest, RegionEndsAtItsOwnEndTag) {
    env.program.useXmlFormat = false;
    const std::string mainPath = env.work.Write("m.sec", kSectionHeader + "<SEC><&INC FILE=inc.sec>x</SEC>");
    // The region holds a reference to its own file and a start tag of the same name without a FILE
    // attribute. Either could be taken for the partner of the region's end tag if ends were
    // matched by name alone.
    env.work.Write("inc.sec", kSectionHeader + "<SEC>Before <&INC FILE=inc.sec> <&INC FIc>after</SEC>");
    std::string saved[2];
    for (std::string& bytes : saved) {
        CKVEditorDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(mainPath));
        doc.m_saveHooks.validator = nullptr;
        doc.SetModifiedFlag(true);
        ASSERT_TRUE(doc.OnSaveDocument());
        bytes = ReadBytes(mainPath) + "|" + env.work.Read("inc.sec");
    }
    // Were the region to lose its end tag, each round of saving and opening could move more text,
    // which the comparison of two rounds brings out.
    EXPECT_EQ(saved[1], saved[0]);
    EXPECT_EQ(ReadBytes(mainPath), kSectionHeader + "<SEC><&INC FILE=inc.sec>x</SEC>");
    // First and last occurrence are the same place, so the word stands at most once in both files
    // together and was not copied from one to the other.
    EXPECT_EQ(saved[0].find("Before"), saved[0].rfind("Before")) << saved[0];
}

// The file an include reference names is read as its attribute is: blanks may follow the
// "=".
TEST_F(IncludeFilesTest, ReferenceNameReadAsTheAttributeIs) {
    env.program.useXmlFormat = false;
    env.work.Write("inc.sec", kSectionHeader + "<SEC>included</SEC>");
    // Bytes of value 1 are skipped like blanks before the name. The hex escape ends here because i
    // is no hex digit; a name starting with a letter from a to f would be drawn into it.
    for (const char* reference : {"<&INC FILE=  inc.sec>", "<&INC FILE=\x01\x01inc.sec>"}) {
        SCOPED_TRACE(reference);
        const std::string mainPath = env.work.Write("m.sec", kSectionHeader + "<SEC>" + reference + "</SEC>");
        CKVEditorDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(mainPath));
        // The region holds the text of inc.sec, so the name was found without its leading
        // characters. A name that kept them would have left the region empty.
        EXPECT_EQ(DumpText(doc), "[SEC][&INC]included[/&INC][/SEC]");
    }
}
