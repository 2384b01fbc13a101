#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewFixture.h"
#include "document/StackEntry.h"
#include "document/TableGridHooks.h"

namespace {

using Lines = std::vector<std::string>;

// The word carries its own trailing space, so a count of 15 with a five-character word stands for
// 15 * 30 = 450 units.
std::string Repeat(std::string_view word, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += word;
    return out;
}

// Kept as a string of its own because a hex escape takes in the hex digits that follow: written
// inside a literal before def, it would swallow those three letters.
const std::string kBreak(1, '\x14');

} // namespace

// GoogleTest makes a new fixture object for each test, so a page height or a failing device set in
// one does not reach the next.
class LineLayout : public ViewFixture {};

TEST_F(LineLayout, WrapsWordsAtTheRightLimit) {
    // TXT's left margin is 11 units (0.16 inch), the right limit 468: fifteen
    // six-character-wide words of five characters fit after the margin.
    Open("<SEC><TXT>" + Repeat("aaaa ", 40) + "</TXT></SEC>");
    // Fifteen words end at 11 + 450 = 461; a sixteenth would end at 491, past 468. The 40 words
    // therefore split into 15, 15 and 10.
    EXPECT_EQ(LineTexts(), (Lines{Repeat("aaaa ", 15), Repeat("aaaa ", 15), Repeat("aaaa ", 10)}));
    EXPECT_TRUE(view.Lines().IsComplete());
    EXPECT_FALSE(doc.m_bLayoutIncomplete);
    const LayoutLine& first = view.Lines()[0];
    EXPECT_EQ(first.height, 12);
    // The free width counts from the right limit; a line's indent is the margin it
    // continues at.
    EXPECT_EQ(first.freeWidth, 468 - 15 * 30);
    EXPECT_EQ(view.Lines()[1].indent, 11);
    EXPECT_EQ(view.Lines()[1].freeWidth, 468 - 15 * 30);
    EXPECT_EQ(view.Lines()[2].freeWidth, 468 - 10 * 30);
    EXPECT_EQ(view.Lines()[2].endOffset, doc.Length());
}

TEST_F(LineLayout, HardBreaksEndLinesWithoutAFitTest) {
    Open("<SEC><TXT>abc" + kBreak + "def" + kBreak + kBreak + "gh</TXT></SEC>");
    // Each break stays at the end of the line it closes, so two in a row give a line that holds a
    // break and nothing else. Such a line still gets the full text height.
    EXPECT_EQ(LineTexts(), (Lines{"abc" + kBreak, "def" + kBreak, kBreak, "gh"}));
    EXPECT_EQ(view.Lines()[2].height, 12);
}

TEST_F(LineLayout, MarginsAndIndents) {
    // The INDENT (0.5 inch: 36) moves the paragraph's first line only and is not part
    // of its indent. ITM (0.85 inch: 61) inside LST (0.50 inch: 36): 97 units of
    // margin, twelve words a line.
    Open("<SEC><TXT INDENT=\"0.5\">" + Repeat("bbbb ", 20) + kBreak + "</TXT><LST><ITM>" + Repeat("aaaa ", 20) +
         kBreak + "</ITM></LST></SEC>");
    const Lines lines = LineTexts();
    // Four lines end in a wrap or a break; the fifth is what follows the last break, here closing
    // tags alone.
    ASSERT_EQ(lines.size(), 5u);
    // The first line starts at 11 + 36 = 47, so fourteen words end at 467 and a fifteenth would
    // not fit.
    EXPECT_EQ(lines[0], Repeat("bbbb ", 14));
    EXPECT_EQ(lines[1], Repeat("bbbb ", 6) + kBreak);
    EXPECT_EQ(view.Lines()[1].indent, 11);
    // From 97, twelve words end at 457 and a thirteenth would end at 487.
    EXPECT_EQ(lines[2], Repeat("aaaa ", 12));
    EXPECT_EQ(lines[3], Repeat("aaaa ", 8) + kBreak);
    EXPECT_EQ(view.Lines()[3].indent, 97);
    // The 6 is the break character, which takes up width like a letter.
    EXPECT_EQ(view.Lines()[3].freeWidth, 468 - 8 * 30 - 6);
}

// Indents and margins beyond any page stay in range, whatever the file says.
TEST_F(LineLayout, AbsurdIndentsAreLaidOut) {
    // At 72 units to the inch the first value is about 8 thousand million, more than 32 bits hold,
    // and 1e999 is beyond a double. Converting NaN or an out-of-range double to an integer is
    // undefined in C++, so such values have to be limited before the conversion.
    for (const char* indent : {"111111111", "-1e300", "1e999", "nan", "inf"}) {
        SCOPED_TRACE(indent);
        Open(std::string("<SEC><TXT INDENT=") + indent + ">a b</TXT><LST INDENT=" + indent + "><ITM>c</ITM></LST></SEC>");
        EXPECT_TRUE(view.Lines().IsComplete());
    }
}

TEST_F(LineLayout, CentredAndRightJustifiedLines) {
    Open("<SEC><STL>Title" + kBreak + "</STL><STL>" + Repeat("cccc ", 20) + kBreak + "</STL><TXT JUSTIFY=\"RIGHT\">abc" +
         kBreak + "</TXT></SEC>");
    const LayoutLineTable& t = view.Lines();
    ASSERT_EQ(t.LaidOutLines(), 5);
    EXPECT_EQ(t[0].justification, 2);
    // Five letters and the break make 36 units, which leaves 432 and puts the start at 216.
    EXPECT_EQ(t[0].indent, (468 - 36) / 2);
    // A centred paragraph that wraps: each line is centred on what it holds.
    EXPECT_EQ(LineTexts()[1], Repeat("cccc ", 15));
    EXPECT_EQ(t[1].justification, 2);
    EXPECT_EQ(t[1].indent, (468 - 450) / 2);
    // The rest of the wrapped paragraph is five words and a break, 156 units, so it starts at 156
    // while the full line above starts at 9.
    EXPECT_EQ(t[2].indent, (468 - 5 * 30 - 6) / 2);
    // Right-justified: the room left after the text is the start offset.
    EXPECT_EQ(t[3].justification, 3);
    // The margin of 11 counts as used room along with the 24 units of text and break, which gives
    // 433.
    EXPECT_EQ(t[3].indent, 468 - (11 + 24));
}

TEST_F(LineLayout, AWordWiderThanTheLineStandsAlone) {
    const std::string wide(100, 'x');
    Open("<SEC><TXT>ab " + wide + " cd</TXT></SEC>");
    // The word takes 600 units against a limit of 468. It is neither split nor left on the line of
    // ab, and the space after it stays with it although the line is already too long.
    EXPECT_EQ(LineTexts(), (Lines{"ab ", wide + " ", "cd"}));
    // An ordinary continued TXT line would have the margin of 11 here; the overlong word starts at
    // 0 instead.
    EXPECT_EQ(view.Lines()[1].indent, 0);
}

TEST_F(LineLayout, ShownTagsDoNotMoveLineBreaks) {
    std::string body;
    for (int i = 0; i < 30; ++i) body += "aaa <HL1>bbb</HL1> <HL3>cc</HL3> ";
    Open("<SEC><TXT>" + body + kBreak + "</TXT><LST><ITM>" + body + "</ITM></LST></SEC>");
    const Lines hidden = LineTexts();
    ASSERT_GT(hidden.size(), 3u);
    view.m_tagsShown = true;
    // The new setting is followed by a layout from the top, so the comparison sees breaks that
    // were worked out with the tags on.
    ASSERT_TRUE(view.LayoutLines(0, CKVEditorView::kAllLines));
    EXPECT_EQ(LineTexts(), hidden);
}

// Fourteen words reach x = 431; "bbbbb" (30) would fit, "bbbbb, " (42) does not.
const std::string kPunctuationHead = "<SEC><TXT>" + Repeat("aaaa ", 14) + "<HL1>bbbbb</HL1>";

TEST_F(LineLayout, AWordKeepsThePunctuationAfterItsEndTag) {
    Open(kPunctuationHead + ", more</TXT></SEC>");
    // The space counts in the fit: word and comma alone would end at 467, within the limit, but
    // with the space they end at 473. The end tag between word and comma is no place to break, so
    // both move down together.
    EXPECT_EQ(LineTexts(), (Lines{Repeat("aaaa ", 14), "bbbbb, more"}));
}

TEST_F(LineLayout, AWordWithoutPunctuationAfterItsEndTagStays) {
    Open(kPunctuationHead + " more</TXT></SEC>");
    // Here the word and its space end at 431 + 36 = 467, so they stay; more would end at 491 and
    // wraps.
    EXPECT_EQ(LineTexts(), (Lines{Repeat("aaaa ", 14) + "bbbbb ", "more"}));
}

namespace {

// Does nothing and finds nothing; it gives the table's entry a grid to point to, which the layout
// test below needs.
class FakeGrid : public TableGridHooks {
public:
    void HideWindow() override {}
    void ShowWindow() override {}
    void InvalidateLayout() override {}
    std::vector<std::string> TailoringTagOptions() const override { return {}; }
    int FindText(const std::string&, std::uint32_t) override { return 0; }
    void OnEntryDestroyed() override {}
};

class RecordingGrids : public LayoutGridHooks {
public:
    void TableStart(StackEntry&, long startPosition, bool markRevisions) override {
        start = startPosition;
        marks = markRevisions;
    }
    void TableFirstLine(StackEntry&, long line) override { firstLine = line; }
    void TableEnd(StackEntry&, long lastLine_, long endPosition, int rowCount_) override {
        lastLine = lastLine_;
        end = endPosition;
        rowCount = rowCount_;
    }
    // The start values differ from the results the test expects, so a hook that is never called
    // shows up as a failed comparison.
    long start = -1, firstLine = -1, lastLine = -1, end = -1;
    int rowCount = 0;
    bool marks = true;
};

} // namespace

TEST_F(LineLayout, EachTableRowIsOneLine) {
    Build("<SEC><TXT>a" + kBreak + "</TXT><TAB>\x05\x05\x05</TAB><TXT>b</TXT></SEC>");
    FakeGrid grid;
    RecordingGrids grids;
    StackEntry* tab = doc.DecodeTagMarker(PosOfTag("<TAB>"));
    ASSERT_TRUE(tab);
    // Set before OnInitialUpdate, since the first layout must already find the grid on the entry.
    tab->grid = &grid;
    view.SetGridHooks(&grids);
    ASSERT_TRUE(view.OnInitialUpdate(doc));
    const LayoutLineTable& t = view.Lines();
    ASSERT_EQ(t.LaidOutLines(), 5);
    EXPECT_EQ(t[0].tableRow, 0);
    EXPECT_EQ(t[1].tableRow, 1);
    EXPECT_EQ(t[2].tableRow, 2);
    EXPECT_EQ(t[3].tableRow, 3);
    EXPECT_EQ(t[4].tableRow, 0);
    for (long i = 1; i <= 3; ++i) EXPECT_EQ(t[i].height, 12) << i;
    EXPECT_TRUE(view.m_hasGrids);
    EXPECT_EQ(grids.start, PosOfTag("<TAB>") + 10);
    EXPECT_EQ(grids.firstLine, 1);
    EXPECT_EQ(grids.lastLine, 3);
    EXPECT_EQ(grids.rowCount, 3);
    EXPECT_EQ(grids.end, PosOfTag("</TAB>") + 10);
    EXPECT_FALSE(grids.marks);
    // The grid is a local and goes away before the fixture's document does, so the entry must not
    // keep pointing to it.
    tab->grid = nullptr;
}

TEST_F(LineLayout, APageBreakTagStartsANewPage) {
    Open("<SEC><TXT>a" + kBreak + "<PGE>b" + kBreak + "c</TXT></SEC>");
    const LayoutLineTable& t = view.Lines();
    ASSERT_EQ(t.LaidOutLines(), 3);
    EXPECT_EQ(t[0].pageBreak, 0);
    EXPECT_EQ(t[0].pageNumber, 1);
    // The mark sits on the line that opens the new page, not on the one that ends the old. Its
    // value is 1 for a break tag and 2 for a page that is full; the row count starts again at 1
    // either way.
    EXPECT_EQ(t[1].pageBreak, 1);
    EXPECT_EQ(t[1].pageNumber, 2);
    EXPECT_EQ(t[1].row, 1);
    EXPECT_EQ(t[2].pageNumber, 2);
    EXPECT_EQ(t[2].row, 2);
}

TEST_F(LineLayout, PagesFillUpToThePageHeight) {
    // Ten lines of 12 to a page of 120: the tenth line opens the next page and its
    // height counts for neither.
    std::string body;
    for (int i = 0; i < 25; ++i) body += "x" + kBreak;
    Open("<SEC><TXT>" + body + "</TXT></SEC>");
    view.m_pageHeight = 120;
    ASSERT_TRUE(view.LayoutLines(0, CKVEditorView::kAllLines));
    const LayoutLineTable& t = view.Lines();
    // Nine lines use 108 of the 120; the tenth would reach 120 and so moves to the next page.
    for (long i = 0; i < 9; ++i) {
        EXPECT_EQ(t[i].pageNumber, 1) << i;
        EXPECT_EQ(t[i].row, i + 1) << i;
        EXPECT_EQ(t[i].pageBreak, 0) << i;
    }
    EXPECT_EQ(t[9].pageBreak, 2);
    for (long i = 9; i < 19; ++i) {
        EXPECT_EQ(t[i].pageNumber, 2) << i;
        EXPECT_EQ(t[i].row, i - 8) << i;
    }
    EXPECT_EQ(t[19].pageBreak, 2);
    EXPECT_EQ(t[19].pageNumber, 3);
    // The last line of the text is paged too.
    EXPECT_EQ(t[25].pageNumber, 3);
}

namespace {

// Paragraphs of every kind layout treats apart, with breaks, pages and tables.
std::string MixedSection(int paragraphs) {
    std::string s = "<SEC><STL>Section Title" + kBreak + "</STL>";
    for (int i = 0; i < paragraphs; ++i) {
        switch (i % 6) {
        case 0:
            s += "<TXT>" + Repeat("word <HL1>under</HL1> and <SRF>12 34 56</SRF>, ", 6) + kBreak + "</TXT>";
            break;
        case 1:
            s += "<LST><ITM>" + Repeat("item text ", 12) + "<NTE>a note</NTE>more" + kBreak + "</ITM></LST>";
            break;
        case 2:
            s += "<TXT INDENT=\"0.5\">" + Repeat("indented ", 15) + kBreak + "</TXT>";
            break;
        case 3:
            s += "<TXT JUSTIFY=\"CENTER\">" + Repeat("centre ", 20) + kBreak + "</TXT>";
            break;
        case 4:
            s += "<TXT><PGE>after a page break" + kBreak + "\x13tabbed" + kBreak + "</TXT>";
            break;
        default:
            s += "<TAB>\x05\x05</TAB><TXT><TAI OPT=\"A\">" + Repeat("tailored ", 10) + "</TAI>" + kBreak + "</TXT>";
            break;
        }
    }
    return s + "</SEC>";
}

} // namespace

TEST_F(LineLayout, LayoutFromAMiddleLineEqualsLayoutFromTheTop) {
    Open(MixedSection(30));
    view.m_pageHeight = 200;
    ASSERT_TRUE(view.LayoutLines(0, CKVEditorView::kAllLines));
    const std::vector<LayoutLine> whole = Records();
    ASSERT_GT(whole.size(), 60u);
    // A layout that starts in the middle has to pick up margins, open tags, page and row from what
    // precedes its first line. The starts run from the second line to the last one.
    for (long from : {1L, 2L, 7L, 13L, 30L, 41L, 55L, static_cast<long>(whole.size()) - 1}) {
        ASSERT_TRUE(view.LayoutLines(from, CKVEditorView::kAllLines));
        // Stops at the first difference, because the next start builds on the records this one
        // left in the table.
        ASSERT_EQ(FirstDifference(Records(), whole), "") << "from line " << from;
    }
    for (bool tags : {true, false}) {
        view.m_tagsShown = tags;
        ASSERT_TRUE(view.LayoutLines(0, CKVEditorView::kAllLines));
        const std::vector<LayoutLine> top = Records();
        ASSERT_TRUE(view.LayoutLines(23, CKVEditorView::kAllLines));
        EXPECT_EQ(FirstDifference(Records(), top), "") << "tags shown " << tags;
    }
}

TEST_F(LineLayout, AnEditShiftsTheLinesAfterIt) {
    Open(MixedSection(18));
    const std::vector<LayoutLine> before = Records();
    const long line = 20;
    const long at = before[line].endOffset - 3;
    ASSERT_EQ(doc.InsertText(at, "zz", true, true), 2);
    for (long i = 0; i < line; ++i) EXPECT_EQ(view.Lines()[i].endOffset, before[i].endOffset) << i;
    for (long i = line; i < static_cast<long>(before.size()); ++i)
        EXPECT_EQ(view.Lines()[i].endOffset, before[i].endOffset + 2) << i;

    // Laying the edited line out again leaves the shifted lines below as a layout of
    // the new text from the top makes them.
    const std::vector<LayoutLine> shifted = Records();
    view.m_linesInWindow = 5;
    // Lays out a few lines only, so the document has to count as incomplete until the full pass
    // that follows.
    ASSERT_TRUE(view.LayoutLines(line, line + 5));
    EXPECT_TRUE(doc.m_bLayoutIncomplete);
    ASSERT_TRUE(view.LayoutLines(0, CKVEditorView::kAllLines));
    const std::vector<LayoutLine> fresh = Records();
    ASSERT_EQ(fresh.size(), shifted.size());
    // Begins below the edited line, whose own end is left out of the comparison.
    for (std::size_t i = line + 1; i < fresh.size(); ++i) EXPECT_EQ(fresh[i].endOffset, shifted[i].endOffset) << i;
}

TEST_F(LineLayout, LineFromPositionLaysOutWhatItNeeds) {
    std::string body;
    for (int i = 0; i < 1000; ++i) body += "line" + std::to_string(i) + kBreak;
    Open("<SEC><TXT>" + body + "</TXT></SEC>");
    // A thousand closed lines and the open one after the last break, with indexes 0 to 1000.
    ASSERT_EQ(view.Lines().LaidOutLines(), 1001);
    const long end = doc.Length();
    EXPECT_EQ(view.LineFromPosition(end), 1000);         // the last line of a complete layout
    EXPECT_EQ(view.LineFromPosition(end + 5), 0);        // beyond the text

    view.m_linesInWindow = 20;
    // Drops the complete layout first, so that the count of 10 afterwards comes from the short
    // pass.
    view.MarkLayoutPending(0);
    ASSERT_TRUE(view.LayoutLines(0, 10));
    EXPECT_EQ(view.Lines().Count(), 10);
    const long pos = Find("line200");
    EXPECT_EQ(view.LineFromPosition(pos), 200);
    // The pass runs more than a window of 20 lines past the wanted line, but stops before the end
    // of the text.
    EXPECT_GT(view.Lines().Count(), 200 + 20 + 2);
    EXPECT_TRUE(doc.m_bLayoutIncomplete);

    // The idle pass goes on ten lines at a time.
    const long count = view.Lines().Count();
    EXPECT_TRUE(view.IdleLayoutStep());
    EXPECT_EQ(view.Lines().Count(), count + 10);
    // Each step returns true while there is more to do, so the loop ends once the layout is
    // complete.
    while (view.IdleLayoutStep()) {}
    EXPECT_TRUE(view.IsLayoutComplete());
    EXPECT_EQ(view.Lines().LaidOutLines(), 1001);
}

TEST_F(LineLayout, AOneLineDocumentIsLaidOut) {
    Open("<SEC><TXT>one</TXT></SEC>");
    // Count covers lines that have been closed by a following one, so a single line leaves it at
    // 0; a complete layout adds the last line to LaidOutLines.
    EXPECT_EQ(view.Lines().Count(), 0);
    EXPECT_EQ(view.Lines().LaidOutLines(), 1);
    EXPECT_EQ(view.Lines().FindLine(0), 0);
    EXPECT_EQ(view.LineFromPosition(doc.Length()), 0);
}

TEST_F(LineLayout, APassedOverNoteMarksItsLine) {
    Open("<SEC><TXT>a <NTE>note</NTE>b" + kBreak + "c</TXT></SEC>");
    ASSERT_EQ(LineTexts().size(), 2u);
    EXPECT_EQ(view.Lines()[0].noteMark, 1);
    EXPECT_EQ(view.Lines()[0].secondOffset, PosOfTag("<NTE>"));
    EXPECT_EQ(view.Lines()[1].noteMark, 0);
    // The note's offset follows edits before it.
    ASSERT_EQ(doc.InsertText(Find("a "), "x", true, true), 1);
    // Both sides are read after the insertion: the stored offset has to have moved by one along
    // with the tag, without a new layout being asked for here.
    EXPECT_EQ(view.Lines()[0].secondOffset, PosOfTag("<NTE>"));
}

TEST_F(LineLayout, LinkTailoringAndReferenceFlags) {
    Open("<SEC><TXT>a <SRF>1 2 3</SRF>" + kBreak + "<TAI OPT=\"X\">t" + kBreak + "u</TAI>" + kBreak + "v" + kBreak +
         "</TXT></SEC>");
    const LayoutLineTable& t = view.Lines();
    ASSERT_GE(t.LaidOutLines(), 4);
    EXPECT_EQ(t[0].linkFlag, 1);
    EXPECT_EQ(t[1].tailoringFlag, 1);   // open at its end
    EXPECT_EQ(t[2].tailoringFlag, 1);   // ends on it
    // The tailoring ended on the line before, so neither flag may carry over to this one.
    EXPECT_EQ(t[3].tailoringFlag, 0);
    EXPECT_EQ(t[3].linkFlag, 0);
}

TEST_F(LineLayout, LayoutLeavesTheCaretAlone) {
    Open("<SEC><TXT>" + Repeat("aaaa ", 40) + "</TXT></SEC>");
    // Values that a layout would be unlikely to arrive at by itself, so a caret that was moved and
    // not put back is noticed.
    view.m_caretX = 77;
    view.m_caretY = 55;
    view.m_caretPosition = 12;
    StackEntry* entry = doc.DecodeTagMarker(PosOfTag("<TXT>"));
    view.m_currentEntry = entry;
    ASSERT_TRUE(view.LayoutLines(1, CKVEditorView::kAllLines));
    EXPECT_EQ(view.m_caretX, 77);
    EXPECT_EQ(view.m_caretY, 55);
    EXPECT_EQ(view.m_caretPosition, 12);
    EXPECT_EQ(view.m_currentEntry, entry);
    // Whatever device the layout took for measuring has been given back by the time it returns.
    EXPECT_EQ(view.DeviceUsers(), 0);
}

TEST_F(LineLayout, AFailedLayoutKeepsTheDocumentOpen) {
    Open("<SEC><TXT>" + Repeat("aaaa ", 40) + "</TXT></SEC>");
    host.failDevice = true;
    EXPECT_FALSE(view.LayoutLines(1, CKVEditorView::kAllLines));
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_EQ(prompt.shown.back().title, "Korvane Editor Exception");
    EXPECT_TRUE(view.IsBound());
    EXPECT_TRUE(doc.m_bLayoutIncomplete);
    EXPECT_EQ(view.Lines().Count(), 1);
    host.failDevice = false;
    EXPECT_TRUE(view.LayoutLines(1, CKVEditorView::kAllLines));
    EXPECT_EQ(view.Lines().LaidOutLines(), 3);
}

TEST_F(LineLayout, AFailedInitialLayoutLeavesTheDocumentWithoutView) {
    Build("<SEC><TXT>text</TXT></SEC>");
    // Set beforehand so that the check below shows the failed start clearing the flag.
    doc.SetModifiedFlag(true);
    host.failDevice = true;
    EXPECT_FALSE(view.OnInitialUpdate(doc));
    EXPECT_FALSE(view.IsBound());
    EXPECT_FALSE(doc.IsModified());
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].title, "Korvane Editor Exception");
    EXPECT_EQ(prompt.shown[1].title, "Error Opening Document");
    EXPECT_NE(prompt.shown[1].text.find("This document may contain erroneous data."), std::string::npos);
    // The document must not keep a pointer to a view that is no longer bound to it.
    EXPECT_EQ(doc.m_saveHooks.view, nullptr);
}
