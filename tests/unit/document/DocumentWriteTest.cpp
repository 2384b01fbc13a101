/*
 * Saves documents and checks the bytes written, in both the document-type and the XML form. A test
 * sets the program settings in env, opens a fixture copy or a small body from the temporary work
 * folder, and then either saves to disk and reads the file back or writes to a string or a
 * recording target. The settings are read when saving, so they choose the output form whatever
 * form was loaded. The writer and the stack entries keep caches outside the document, which are
 * reset around the tests. Later tests drive the output buffer directly and write an include region
 * on its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DocumentTestEnv.h"
#include "DumpDocument.h"
#include "SaveTestSupport.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"
#include "document/StackEntry.h"

namespace {

const std::string kXmlHeader = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
const std::string kXmlRoot = DocumentWriter::XmlRootStartTag("SEC");

const char* const kAllFixtures[] = {"write-own.sec", "write-own.xml", "write-mixed.sec",
                                    "doctype-crlf.sec", "doctype-lf.sec", "xmlform.sec"};

// Entity tags change their spelling between the forms ("&AST" and "AST"); the dumps
// compare them alike.
std::string WithoutEntityAmpersands(std::string dump) {
    std::string out;
    for (std::size_t i = 0; i < dump.size(); ++i) {
        // Only an ampersand at the start of the dump or right after a line feed, [ or / is
        // dropped. "[&AST]" and "[/&AST]" lose theirs, while the one in "A & B" follows a blank
        // and stays, so a real change in the text still shows.
        const bool afterTagStart = i == 0 || dump[i - 1] == '\n' || dump[i - 1] == '[' || dump[i - 1] == '/';
        if (dump[i] == '&' && afterTagStart) continue;
        out += dump[i];
    }
    return out;
}

// The shell's command -v exits with 0 only if the program is found, and its output is thrown away
// to keep the test log quiet.
bool XmllintAvailable() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

} // namespace

// Holds the services and the view that documents opened by a test point to. Documents are locals
// of the test body, so they are gone before these members are destroyed.
class DocumentWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both caches are static and outlive a test, so results kept under another test's settings
        // or tag table could otherwise show up in this one.
        DocumentWriter::ResetRunCache();
        StackEntry::ResetRevisionStyleCache();
        env.program.addTextLineBreaks = false;
    }
    void TearDown() override { DocumentWriter::ResetRunCache(); }

    std::unique_ptr<CKVEditorDoc> Open(const std::string& path, bool withView = false) {
        auto doc = std::make_unique<CKVEditorDoc>();
        // EXPECT is used because ASSERT needs a function returning void. A failed load is
        // therefore recorded, but the test still gets a document and goes on.
        EXPECT_TRUE(doc->OnOpenDocument(path)) << path;
        doc->m_saveHooks.validator = nullptr;   // the writer alone, without the structure checks
        if (withView) doc->m_saveHooks.view = &view;
        return doc;
    }
    // A document read from a body given after the section header.
    std::unique_ptr<CKVEditorDoc> OpenBody(const std::string& body, bool withView = false) {
        // Each body gets a file name of its own, because a test may have several documents open at
        // once and an open document keeps its file locked.
        return Open(env.work.Write(NextName(), kSectionHeader + body), withView);
    }
    // The root start tag is already in kXmlRoot, so the body begins with the root's content but
    // has to end with </SEC>.
    std::unique_ptr<CKVEditorDoc> OpenXmlBody(const std::string& body) {
        return Open(env.work.Write(NextName(), kXmlHeader + kXmlRoot + body));
    }
    std::string NextName() { return "body" + std::to_string(++m_bodies) + ".sec"; }
    int m_bodies = 0;
    // Saves a copy of a fixture in the current form and gives the bytes written.
    std::string SaveFixtureCopy(const std::string& fixture, const std::string& as, bool withView) {
        const std::string path = env.CopyFixture(fixture, as);
        auto doc = Open(path, withView);
        EXPECT_TRUE(doc->OnSaveDocument());
        return ReadBytes(path);
    }

    DocumentTestEnv env;
    FakeSaveView view;
};

// --- Round trips -------------------------------------------------------------------------

TEST_F(DocumentWriteTest, OwnFormFixturesComeBackByteForByte) {
    struct Case {
        const char* fixture;
        bool xml;
    };
    for (const Case c : {Case{"write-own.sec", false}, Case{"write-own.xml", true}}) {
        SCOPED_TRACE(c.fixture);
        env.program.useXmlFormat = c.xml;
        const std::string path = env.CopyFixture(c.fixture);
        auto doc = Open(path);
        ASSERT_TRUE(doc->OnSaveDocument());
        EXPECT_EQ(ReadBytes(path), DocumentTestEnv::ReadFixture(c.fixture));
        EXPECT_FALSE(doc->IsModified());
        EXPECT_TRUE(doc->m_hFile.IsOpen());
        EXPECT_FALSE(kv::LockedFile::ProbeExclusive(path));   // held again after the rename
        EXPECT_TRUE(env.prompt.shown.empty());
    }
}

// The first save may change a fixture's bytes, for example by dropping empty elements. What has to
// hold is that saving the result again changes nothing more, in each of the four mixes of form and
// line breaks.
TEST_F(DocumentWriteTest, ResavingGivesTheBytesOfTheFirstSave) {
    for (const char* fixture : kAllFixtures) {
        for (bool xml : {false, true}) {
            for (bool lineBreaks : {false, true}) {
                SCOPED_TRACE(std::string(fixture) + (xml ? " xml" : " doctype") + (lineBreaks ? " breaks" : ""));
                env.program.useXmlFormat = xml;
                env.program.addTextLineBreaks = lineBreaks;
                // The settings have just changed, and the cache may hold results from the previous
                // mix.
                DocumentWriter::ResetRunCache();
                const std::string first = SaveFixtureCopy(fixture, "resave.sec", lineBreaks);
                // The document that made the first save was local to SaveFixtureCopy, so its lock
                // on this file is gone before the file is opened again.
                const std::string path = env.work.File("resave.sec");
                {
                    auto doc = Open(path, lineBreaks);
                    ASSERT_TRUE(doc->OnSaveDocument());
                }
                EXPECT_EQ(ReadBytes(path), first);
                // A balance check: what the writer acquired from the view during the save has been
                // given back.
                EXPECT_EQ(view.users, 0);
            }
        }
    }
    // Without this the balance check would also pass if the view had never been used.
    EXPECT_GT(view.acquired, 0);
}

// Makes two saves in a row, first in the form opposite to xml and then in xml, and compares the
// dumps after each load. Every conversion is thus checked from a file the writer itself produced,
// as well as from the fixture.
TEST_F(DocumentWriteTest, OtherFormKeepsEntriesAndText) {
    for (const char* fixture : kAllFixtures) {
        for (bool xml : {false, true}) {
            SCOPED_TRACE(std::string(fixture) + (xml ? " saved as xml" : " saved as doctype"));
            // The first save uses the other form; the setting is turned round only after that file
            // has been opened again.
            env.program.useXmlFormat = !xml;
            const std::string source = env.CopyFixture(fixture, "source.sec");
            std::string original, firstForm, otherForm, workbook;
            {
                auto doc = Open(source);
                original = WithoutEntityAmpersands(DumpDocument(*doc));
                ASSERT_TRUE(doc->SaveDocument(env.work.File("first.sec")));
            }
            {
                auto doc = Open(env.work.File("first.sec"));
                firstForm = WithoutEntityAmpersands(DumpDocument(*doc));
                // Copied out, because the document that owns the bytes ends with this block.
                if (!doc->m_rawWorkbooks.empty()) workbook = doc->m_rawWorkbooks.front().bytes;
                env.program.useXmlFormat = xml;
                ASSERT_TRUE(doc->SaveDocument(env.work.File("other.sec")));
            }
            auto doc = Open(env.work.File("other.sec"));
            otherForm = WithoutEntityAmpersands(DumpDocument(*doc));
            EXPECT_EQ(doc->m_bXmlForm, xml);
            // The XML form has no tab byte: its tabs come back as blanks.
            auto tabsAsBlanks = [](std::string dump) {
                // Each five-character {TAB} in the dump becomes three blanks. The replacement
                // holds no {TAB}, so the loop comes to an end.
                for (std::size_t at; (at = dump.find("{TAB}")) != std::string::npos;) dump.replace(at, 5, "   ");
                return dump;
            };
            // With xml true the tabs are lost in this second save, so they are replaced in
            // firstForm before comparing. With xml false they were already lost in the first save,
            // and the replacement moves to original below.
            EXPECT_EQ(otherForm, xml ? tabsAsBlanks(firstForm) : firstForm);
            // Only the mixed fixture holds what the writer drops (empty and white elements).
            if (std::string_view(fixture) != "write-mixed.sec") {
                EXPECT_EQ(firstForm, !xml ? tabsAsBlanks(original) : original);
            }
            if (!workbook.empty()) {
                ASSERT_FALSE(doc->m_rawWorkbooks.empty());
                EXPECT_EQ(doc->m_rawWorkbooks.front().bytes, workbook);
            }
        }
    }
}

TEST_F(DocumentWriteTest, XmlSavesAreWellFormed) {
    if (!XmllintAvailable()) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    env.program.useXmlFormat = true;
    // XML 1.0 does not allow the control character 0x14 in a document, so the breaks have to go
    // out as BRK elements for xmllint to accept the file.
    env.program.convertHex14ForXml = true;
    for (bool lineBreaks : {false, true}) {
        env.program.addTextLineBreaks = lineBreaks;
        for (const char* fixture : kAllFixtures) {
            SCOPED_TRACE(fixture);
            // The view expands tab bytes, which XML cannot carry.
            SaveFixtureCopy(fixture, "wellformed.sec", true);
            // The quotes keep the path one shell word even if it holds blanks. With --noout the
            // parsed document is not printed, so only error messages reach the log.
            const std::string command = "xmllint --noout '" + env.work.File("wellformed.sec") + "' 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << ReadBytes(env.work.File("wellformed.sec"));
        }
    }
}

TEST_F(DocumentWriteTest, AKeptTableBlockFollowsItsOwnEntryOnly) {
    const std::string block = "<WBK><ROW><CEL>c</CEL></ROW></WBK>";
    auto doc = OpenBody("<SEC><TXT>alpha</TXT><TAB WIDTH=50>\r\n" + block + "</TAB><TXT>omega</TXT></SEC>");
    const std::string table = ">\r\n" + block + "</TAB>";
    // Writes the document afresh at each call, so every check sees the state after the edits made
    // so far.
    auto saved = [&] { return WriteToString(*doc); };
    ASSERT_NE(saved().find(table), std::string::npos) << saved();
    // No hit runs across the table, so a replacement cannot take it.
    long end = 0;
    EXPECT_EQ(doc->Find("alphaomega", 0, &end, FIND_ACROSS_TAGS), 0);

    StackEntry* tab = nullptr;
    for (StackEntry* e = doc->head; e && !tab; e = e->next)
        if (e->IsTAB() && e->IsStartTag()) tab = e;
    ASSERT_TRUE(tab && tab->partner);
    // The range runs from the start tag's marker to just behind the end tag's marker, hence the
    // added marker size. A range ending before that marker would leave the end tag without its
    // partner.
    long a = static_cast<long>(doc->View().find(tab->MarkerText()));
    long b = static_cast<long>(doc->View().find(tab->partner->MarkerText())) + static_cast<long>(kMarkerSize);
    ASSERT_NE(doc->DeleteBlock(a, b, true, true, true), 0);
    EXPECT_EQ(saved().find("<WBK"), std::string::npos) << saved();

    // A new table where the old one stood gets no block of its own.
    const long at = a;
    // Makes the insertion an undo step of its own. Joined to the deletion, the first Undo would
    // reverse both and the check between the two calls would fail.
    doc->m_undoList.newStep = true;
    doc->InsertTagPair("<TAB WIDTH=50>", "</TAB>", at, at, true);
    EXPECT_EQ(saved().find("<WBK"), std::string::npos) << saved();
    long pos = 0;
    doc->Undo(pos);
    EXPECT_EQ(saved().find("<TAB"), std::string::npos) << saved();
    // Undo brings the table back with its block.
    doc->Undo(pos);
    // The first Undo removed the new table and this second one reverses the deletion. Finding the
    // block again shows that deleting the table had kept it with the old entry.
    EXPECT_NE(saved().find(table), std::string::npos) << saved();
}

TEST_F(DocumentWriteTest, EscapedHrefSurvivesLoadSaveAndLoad) {
    env.program.useXmlFormat = true;
    const std::string path = env.work.Write(
        "href.sec", kXmlHeader + kXmlRoot + "<TXT><URL HREF=\"http://h/p?id=5&amp;x=2\">link</URL></TXT></SEC>");
    auto hrefOf = [](CKVEditorDoc& doc) {
        // The two fallback values tell failures apart: "?" means a link without the attribute,
        // "none" means no link was found.
        for (StackEntry* e = doc.head; e; e = e->next)
            if (e->IsURL() && e->IsStartTag()) return e->GetAttribute("HREF").value_or("?");
        return std::string("none");
    };
    {
        auto doc = Open(path);
        // In memory the value holds a plain ampersand. The save has to escape it exactly once,
        // since a second escaping would write "&amp;amp;" and change the address at the next load.
        EXPECT_EQ(hrefOf(*doc), "http://h/p?id=5&x=2");
        ASSERT_TRUE(doc->OnSaveDocument());
    }
    EXPECT_NE(ReadBytes(path).find("HREF=\"http://h/p?id=5&amp;x=2\""), std::string::npos);
    auto doc = Open(path);
    EXPECT_EQ(hrefOf(*doc), "http://h/p?id=5&x=2");
}

// --- What the writer writes ----------------------------------------------------------------

TEST_F(DocumentWriteTest, WrittenFormOfElementsAndText) {
    struct Case {
        const char* name;
        std::string body;          // after the section header; the XML form when xmlBody
        bool xmlBody;
        bool xml;                  // USEXMLFORMAT
        bool stripEmptyWhite, stripLines, hex14;
        std::string expected;      // after the header (and, in the XML form, the root)
    };
    // Elements with no content at all are dropped even without stripEmptyWhite, as the nested case
    // shows; that switch decides about elements holding only blanks and breaks. For a TXT with a
    // blank and two 0x14 it removes the tags and the blank but leaves the breaks, and stripLines
    // removes these too. Literals such as "\x14" "D" are split because a hex escape takes in every
    // hex digit that follows, so D would become part of it.
    const Case cases[] = {
        {"empty note dropped", "<SEC><TXT>a<NTE></NTE>b</TXT></SEC>", false, false, true, false, true,
         "<SEC><TXT>ab</TXT></SEC>"},
        {"empty root kept", "<SEC></SEC>", false, false, true, false, true, "<SEC></SEC>"},
        {"nested and sibling empties", "<SEC><TXT>a<HL2><HL3></HL3></HL2>b<LST><ITM></ITM><ITM></ITM></LST></TXT></SEC>",
         false, false, false, false, true, "<SEC><TXT>ab</TXT></SEC>"},
        {"page break is content", "<SEC><TXT><PGE></TXT></SEC>", false, false, true, false, true,
         "<SEC><TXT><PGE></TXT></SEC>"},
        {"white element keeps its breaks", "<SEC><TXT>x</TXT><TXT> \x14\x14</TXT></SEC>", false, false, true, false,
         true, "<SEC><TXT>x</TXT>\x14\x14</SEC>"},
        {"white element keeps its breaks, xml", "<SEC><TXT>x</TXT><TXT> \x14\x14</TXT></SEC>", false, true, true,
         false, true, "<TXT>x</TXT><BRK/><BRK/></SEC>"},
        {"white element with STRIPLINES", "<SEC><TXT>x</TXT><TXT> \x14\x14</TXT></SEC>", false, false, true, true,
         true, "<SEC><TXT>x</TXT></SEC>"},
        {"white element kept without STRIPEMPTYWHITE", "<SEC><TXT>x</TXT><TXT> \x14\x14</TXT></SEC>", false, false,
         false, false, true, "<SEC><TXT>x</TXT><TXT> \x14\x14</TXT></SEC>"},
        {"blank addition kept", "<SEC><TXT>x<ADD>  </ADD></TXT><TXT><HL2> </HL2></TXT></SEC>", false, false, true,
         false, true, "<SEC><TXT>x<ADD>  </ADD></TXT></SEC>"},
        {"xml escapes", "<SEC><TXT>A & B < C\x14" "D</TXT></SEC>", false, true, true, false, true,
         "<TXT>A &amp; B &lt; C<BRK/>D</TXT></SEC>"},
        {"part tags without attributes", "<SEC><PRT><SPT><TXT>x</TXT></SPT></PRT></SEC>", false, false, true, false,
         true, "<SEC><PRT><SPT><TXT>x</TXT></SPT></PRT></SEC>"},
        {"entity tag, document-type form", "<SEC><TXT>a<AST>b</TXT></SEC>", false, false, true, false, true,
         "<SEC><TXT>a<&AST>b</TXT></SEC>"},
        {"entity tag, xml form", "<SEC><TXT>a<&AST>b<&END></TXT></SEC>", false, true, true, false, true,
         "<TXT>a<AST/>b<END/></TXT></SEC>"},
        {"attribute values as the list holds them",
         "<TXT INDENT=\"0.50\" JUSTIFY=\"CENTER\"><URL HREF=\"a b=c &quot;q&quot; &lt;\">x</URL></TXT></SEC>", true,
         true, true, false, true,
         "<TXT INDENT=\"0.50\" JUSTIFY=\"CENTER\"><URL HREF=\"a b=c &quot;q&quot; &lt;\">x</URL></TXT></SEC>"},
        {"document-type text that would read as markup",
         "<TXT>&lt;TXT&gt; &amp;amp; &lt;BRK/&gt; &lt;b&gt; a &amp; b</TXT></SEC>", true, false, true, false, true,
         "<SEC><TXT>&lt;TXT> &amp;amp; &lt;BRK/> <b> a & b</TXT></SEC>"},
        {"blanks of unformatted tables", "<TBL>a b</TBL><TXT>c d</TXT></SEC>", true, true, true, false, true,
         "<TBL>a\xA0" "b</TBL><TXT>c d</TXT></SEC>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.program.useXmlFormat = c.xml;
        env.program.stripEmptyWhite = c.stripEmptyWhite;
        env.program.stripLines = c.stripLines;
        env.program.convertHex14ForXml = c.hex14;
        auto doc = c.xmlBody ? OpenXmlBody(c.body) : OpenBody(c.body);
        // The XML form puts the root start tag with its attributes after the header, so it is
        // added here unless the expected text brings a root of its own.
        const std::string head = c.xml ? kXmlHeader + (c.expected.starts_with("<SEC>") ? "" : kXmlRoot) : kSectionHeader;
        EXPECT_EQ(WriteToString(*doc), head + c.expected);
    }
}

TEST_F(DocumentWriteTest, HiddenTailoringOptionsLeaveTheOptList) {
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "doctype");
        env.program.useXmlFormat = xml;
        auto doc = OpenBody("<SEC><TAI OPT=A,B,C>x</TAI><TAI OPT=D>y</TAI></SEC>");
        // B is known and switched off, so it leaves the list A,B,C. D is not in the options at
        // all, which does not count as switched off, so it is written as it was.
        doc->m_pTailorOptions = {{"A", true}, {"B", false}, {"C", true}};
        const std::string out = WriteToString(*doc);
        EXPECT_NE(out.find(xml ? "<TAI OPT=\"A,C\">x" : "<TAI OPT=A,C>x"), std::string::npos) << out;
        EXPECT_NE(out.find(xml ? "<TAI OPT=\"D\">y" : "<TAI OPT=D>y"), std::string::npos) << out;   // unknown stays
    }
    auto plain = OpenBody("<SEC></SEC>");
    DocumentWriter writer(*plain, nullptr, nullptr, nullptr);
    // A tag without an OPT list is returned unchanged.
    EXPECT_EQ(writer.WriteTailoringTag("<TAI NAME=x>"), "<TAI NAME=x>");
}

TEST_F(DocumentWriteTest, EscapingNeverRunsOutOfRoom) {
    // Each & grows to five characters, so 5000 characters of input give 25000 of output, far more
    // than a buffer sized by the input would hold.
    const std::string text(5000, '&');
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "&amp;";
    EXPECT_EQ(DocumentWriter::EscapeXmlText(text, "&<>\x14", false), expected);
    // The second argument lists the characters to replace and the third turns blanks into 0xA0.
    // The next check leaves 0x05 out of the list, and it passes through as it is.
    EXPECT_EQ(DocumentWriter::EscapeXmlText("a\x05 b", std::string("&<>\x14\x05"), true), "a<BRL/>\xA0" "b");
    EXPECT_EQ(DocumentWriter::EscapeXmlText("a\x05", "&<>\x14", false), "a\x05");
}

TEST_F(DocumentWriteTest, DeeplyNestedEmptyElementsAreDroppedWithoutRecursion) {
    const int kDepth = 150;   // the reader links partners this deep
    std::string body = "<SEC><TXT>a";
    // Only the innermost element is empty as it stands. Each outer one counts as empty because
    // what it holds is left out, so the result has to carry through all 150 levels.
    for (int i = 0; i < kDepth; ++i) body += "<HL2>";
    for (int i = 0; i < kDepth; ++i) body += "</HL2>";
    body += "b</TXT></SEC>";
    env.program.useXmlFormat = false;
    auto doc = OpenBody(body);
    EXPECT_EQ(WriteToString(*doc), kSectionHeader + "<SEC><TXT>ab</TXT></SEC>");
}

// --- Line breaks ---------------------------------------------------------------------------

TEST_F(DocumentWriteTest, LineBreaksOnlyWithAViewAndTheSetting) {
    env.program.useXmlFormat = false;
    const std::string body = "<SEC><TXT>ab\x14</TXT>cd<TXT>x\x13y</TXT></SEC>";
    {
        env.program.addTextLineBreaks = true;
        auto doc = OpenBody(body);   // no view: nothing measured, tabs stay
        EXPECT_EQ(WriteToString(*doc), kSectionHeader + "<SEC><TXT>ab\x14</TXT>cd<TXT>x\x13y</TXT></SEC>");
    }
    {
        env.program.addTextLineBreaks = false;
        auto doc = OpenBody(body, true);
        EXPECT_EQ(WriteToString(*doc), kSectionHeader + "<SEC><TXT>ab\x14</TXT>cd<TXT>x   y</TXT></SEC>");
        // With the setting off nothing is measured, so the view is not acquired even though it is
        // there to expand tabs.
        EXPECT_EQ(view.acquired, 0);
    }
    {
        env.program.addTextLineBreaks = true;
        auto doc = OpenBody(body, true);
        EXPECT_EQ(WriteToString(*doc), kSectionHeader + "<SEC><TXT>ab\x14</TXT>\r\ncd<TXT>x   y</TXT></SEC>");
        EXPECT_EQ(view.acquired, 1);
        EXPECT_EQ(view.users, 0);
    }
}

TEST_F(DocumentWriteTest, LongTextWrapsAtTheMeasuredWidth) {
    env.program.useXmlFormat = false;
    env.program.addTextLineBreaks = true;
    // SEC's page margins (1 inch each) and TXT's left margin (0.16 inch) leave
    // 8.5 x 96 - 144 - 11 = 661 units; a character is 6 units wide at 10 points.
    std::string words;
    // Each word with its blank has 6 characters, 36 units wide, and the 60 words together make 360
    // characters, enough for several lines.
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i % 10) + " ";
    auto doc = OpenBody("<SEC><TXT>" + words + "</TXT></SEC>", true);
    const std::string before = DumpText(*doc);
    const std::string out = WriteToString(*doc);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t crlf = out.find("\r\n", start);
        lines.push_back(out.substr(start, crlf == std::string::npos ? std::string::npos : crlf - start));
        if (crlf == std::string::npos) break;
        start = crlf + 2;
    }
    ASSERT_GE(lines.size(), 3u);
    // A break comes before the first word that starts past the usable width.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        // A line of 19 words has 114 characters: 11 + 684 = 695 is past 661, and without its last
        // word 659 still fits. With 18 words a line would be 659 wide and fail the first check,
        // having been broken too early.
        const int width = 11 + 6 * static_cast<int>(lines[i].size());
        EXPECT_GT(width, 661) << lines[i];
        EXPECT_LE(width - 6 * 6, 661) << lines[i];
    }
    const std::string path = env.work.Write("wrapped.sec", out);
    // Reading the wrapped file must give the old text, so the added line ends may neither become
    // content nor swallow the blank between two words.
    EXPECT_EQ(DumpText(*Open(path)), before);
}

TEST_F(DocumentWriteTest, SectionReferenceThatWouldNotFitStartsANewLine) {
    env.program.useXmlFormat = false;
    env.program.addTextLineBreaks = true;
    // At 6 units a character the word and its blank reach 11 + 606 = 617, and the 16 characters of
    // the reference would take that to 713, past 661. With 80 letters the sum is 593 and the
    // reference stays on the line.
    const std::string word(100, 'a');
    auto doc = OpenBody("<SEC><TXT>" + word + " <SRF>Section 01 42 00</SRF></TXT></SEC>", true);
    EXPECT_EQ(WriteToString(*doc),
              kSectionHeader + "<SEC><TXT>" + word + " \r\n<SRF>Section 01 42 00</SRF></TXT></SEC>");
    auto shorter = OpenBody("<SEC><TXT>" + word.substr(0, 80) + " <SRF>Section 01 42 00</SRF></TXT></SEC>", true);
    EXPECT_EQ(WriteToString(*shorter).find("\r\n"), std::string::npos);
}

TEST_F(DocumentWriteTest, WhiteElementBreaksGetLineEndsWithLineBreaksOn) {
    env.program.useXmlFormat = false;
    env.program.addTextLineBreaks = true;
    auto doc = OpenBody("<SEC><TXT>x</TXT><TXT> \x14\x14</TXT></SEC>", true);
    // The two breaks left over from the dropped element each get a line end, just as breaks inside
    // kept text do.
    EXPECT_EQ(WriteToString(*doc), kSectionHeader + "<SEC><TXT>x</TXT>\x14\r\n\x14\r\n</SEC>");
}

// --- Output buffer and targets -------------------------------------------------------------

namespace {

// Keeps the size of each accepted write as well as the bytes, so a test can see how the buffer
// grouped the pieces and not only what came out.
class RecordingTarget : public WriteTarget {
public:
    bool Write(std::string_view b) override {
        // failAfter is the number of writes accepted before refusals begin: 0 refuses the very
        // first, and a negative value refuses none. A refused write is not recorded.
        if (failAfter >= 0 && static_cast<int>(writes.size()) >= failAfter) {
            m_error = "disk full";
            return false;
        }
        writes.push_back(b.size());
        bytes.append(b);
        return true;
    }
    bool SetEnd() override {
        ++ends;
        return true;
    }
    bool Close() override {
        ++closes;
        return true;
    }
    std::vector<std::size_t> writes;
    std::string bytes;
    int ends = 0, closes = 0, failAfter = -1;
};

} // namespace

TEST_F(DocumentWriteTest, WriteBufferAddsPiecesWholeAndStopsAtTheFirstRefusal) {
    {
        RecordingTarget target;
        FileWriteBuffer out(target, false);
        EXPECT_TRUE(out.Add(std::string(59999, 'a')));
        EXPECT_TRUE(out.Add("bc"));                        // would pass 60000: the pending bytes go first
        EXPECT_TRUE(out.Add(std::string(70000, 'd')));     // bigger than the block: straight through
        EXPECT_TRUE(out.Finish());
        // The 59999 pending bytes go out alone because 2 more would make 60001. Those 2 then have
        // to leave before the 70000 that bypass the buffer, or the order of the output would
        // change.
        EXPECT_EQ(target.writes, (std::vector<std::size_t>{59999, 2, 70000}));
        EXPECT_EQ(target.ends, 1);
        // With false as its second argument the buffer leaves closing the target to its owner.
        EXPECT_EQ(target.closes, 0);
    }
    {
        RecordingTarget target;
        target.failAfter = 1;
        FileWriteBuffer out(target, true);
        EXPECT_TRUE(out.Add(std::string(60000, 'a')));
        EXPECT_TRUE(out.Add("b"));
        // By now one write has been accepted and "b" is still pending. It has to go out before the
        // new piece, and that is the write refused. The failure sticks: later pieces and Finish
        // fail without another attempt, and the end of the file is not set.
        EXPECT_FALSE(out.Add(std::string(60000, 'c')));   // the second write is refused
        EXPECT_FALSE(out.Add("d"));
        EXPECT_FALSE(out.Finish());
        EXPECT_EQ(target.writes.size(), 1u);
        EXPECT_EQ(target.ends, 0);
    }
    {
        // A refused write inside the document writer fails the whole write.
        env.program.useXmlFormat = false;
        auto doc = OpenBody("<SEC><TXT>x</TXT></SEC>");
        RecordingTarget target;
        target.failAfter = 0;
        const DocumentWriteOutcome outcome = doc->WriteDocument(target, 0, 0);
        EXPECT_FALSE(outcome.ok);
        // The message comes from the target's own m_error, so the caller learns the real cause and
        // not only that writing failed.
        EXPECT_EQ(outcome.error, "disk full");
    }
}

TEST_F(DocumentWriteTest, ShorterWriteLeavesNoOldTail) {
    // The old content is longer than the new on purpose: without setting the end of the file, 95
    // old characters would remain behind "short".
    const std::string path = env.work.Write("long.bin", std::string(100, 'x'));
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        DescriptorTarget target(fd, true);
        FileWriteBuffer out(target, true);
        out.Add("short");
        EXPECT_TRUE(out.Finish());
    }
    EXPECT_EQ(ReadBytes(path), "short");
}

TEST_F(DocumentWriteTest, IncludeRegionIsWrittenInsideTheRootElement) {
    env.program.useXmlFormat = false;
    // Built as the include reader leaves a region: its tags and text in the document.
    CKVEditorDoc doc;
    // This document is not opened from a file, so its tag table has to be loaded by hand before
    // the first AddTag.
    ASSERT_TRUE(doc.LoadFromIni(env.ini, "SECTION.INI", *env.fonts));
    doc.m_szIniName = "SECTION.INI";
    long start = 0;
    for (const std::string piece : {"<SEC>", "<TXT>", "a", "<&INC FILE=inc.sec>", "b", "<TXT>", "c", "</TXT>",
                                    "</&INC>", "d", "</TXT>", "</SEC>"}) {
        if (piece.starts_with('<')) {
            StackEntry* e = doc.AddTag(piece);
            ASSERT_NE(e, nullptr) << piece;
            // A tag lives in two places, as an entry in the list and as a marker in the text, so
            // both have to be added and in the same order. Position -1 appends at the end of the
            // text.
            doc.InsertTextQuiet(-1, e->MarkerText(), true);
            // Taken after the INC marker has been inserted, so start is the first position inside
            // the region.
            if (piece.starts_with("<&INC")) start = doc.Length();
        } else {
            doc.InsertTextQuiet(-1, piece, true);
        }
    }
    // The entries were added one at a time, so start and end tags are paired only now, before the
    // writer needs them.
    doc.Relink();
    RecordingTarget target;
    const DocumentWriteOutcome outcome = doc.WriteDocument(target, 0, start);
    EXPECT_TRUE(outcome.ok);
    // The text a and d around the region and the open outer TXT stay out. The root tags also lie
    // outside, yet they are written so that the include file is a complete section.
    EXPECT_EQ(target.bytes, kSectionHeader + "<SEC>b<TXT>c</TXT></SEC>");
    EXPECT_EQ(target.closes, 1);
    EXPECT_EQ(outcome.headerLength, 35);
}

// A word longer than the writer's token room, or joined over a left-out element, is never
// broken across lines: the reader of an include file joins a line that ends in a word
// with a blank.
TEST_F(DocumentWriteTest, LongWordsAreNotBrokenAcrossLines) {
    env.program.addTextLineBreaks = true;
    const std::string word(500, 'w');
    // The empty HL1 is left out when saving, which joins the two halves into one word of 1000
    // characters, far wider than a line.
    env.work.Write("inc.sec", kSectionHeader + "<SEC><TXT>a " + word + "<HL1></HL1>" + word + " b</TXT></SEC>");
    const std::string main = env.work.Write("main.sec", kSectionHeader + "<SEC><&INC FILE=inc.sec></SEC>");
    std::string saved[2];
    for (std::string& bytes : saved) {
        // Makes the second pass start like a new run of the program, with nothing remembered about
        // the include file from the first.
        DocumentWriter::ResetRunCache();
        auto doc = Open(main, true);
        // Nothing was edited, so the document is marked as changed to have the save write it.
        doc->SetModifiedFlag(true);
        ASSERT_TRUE(doc->OnSaveDocument());
        bytes = env.work.Read("inc.sec");
    }
    EXPECT_NE(saved[0].find(word + word), std::string::npos) << saved[0];
    // A break inside the long word would come back from the reader as a blank, and the second save
    // would then differ from the first.
    EXPECT_EQ(saved[1], saved[0]);
}
