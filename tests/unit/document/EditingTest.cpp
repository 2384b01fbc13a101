/*
 * Runs the editing operations of CKVEditorDoc, with and without redlining, and compares the
 * outcome with expected markup. A test builds a document, finds its positions by text or tag,
 * calls the operation and reads the result back, often undoing it as well. Positions and return
 * values count bytes, and a marker takes 10 of them. DeleteChar, DeleteBlock and EncloseInTags can
 * move the positions passed to them, so those are variables which later lines check or reuse.
 */
#include <string>

#include "EditFixture.h"
#include "document/StackEntry.h"

namespace {

class EditingTest : public EditFixture {
protected:
    // Everything a refused operation must leave alone.
    struct State {
        // Text and links are copies, so a snapshot keeps its state while the document changes. A
        // field added here joins the comparison through the defaulted operator.
        std::string text, links;
        int steps;
        bool modified;
        bool operator==(const State&) const = default;
    };
    State Snapshot() const {
        return {std::string(doc.View()), Links(), doc.m_undoList.Count(), doc.IsModified()};
    }
    void Redline() { doc.m_bRevisionMarking = true; }
};

// --- Redlining ---------------------------------------------------------------------------------

TEST_F(EditingTest, RedlineTypingWrapsInAddAndTheNextCharacterJoins) {
    Build("<SEC><TXT>ab</TXT></SEC>");
    Redline();
    long caret = Find("ab") + 1;
    int moved = doc.PutChar(caret, 'c', true);
    // 10 bytes for the ADD start marker and 1 for c leave the caret between c and the end marker.
    EXPECT_EQ(moved, 11);
    EXPECT_EQ(Readable(), "<SEC><TXT>a<ADD>c</ADD>b</TXT></SEC>");
    caret += moved;
    // Asks for a new undo step, yet the d that joins the addition must still belong to the first
    // one, as the count below shows.
    doc.m_undoList.newStep = true;
    EXPECT_EQ(doc.PutChar(caret, 'd', true), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>a<ADD>cd</ADD>b</TXT></SEC>");
    EXPECT_TRUE(doc.IsModified());
    // Typing just behind the addition goes in before its end tag.
    caret += 1 + 10;
    // The caret stood behind the 10-byte end marker. The e goes in before that marker, so the
    // caret moves 10 back and 1 on, which is -9.
    EXPECT_EQ(doc.PutChar(caret, 'e', true), -9);
    EXPECT_EQ(Readable(), "<SEC><TXT>a<ADD>cde</ADD>b</TXT></SEC>");
    // All three keys are one step with the pair.
    EXPECT_EQ(doc.m_undoList.Count(), 1);
    long pos = 0;
    doc.Undo(pos);
    EXPECT_EQ(Readable(), "<SEC><TXT>ab</TXT></SEC>");
}

TEST_F(EditingTest, RedlineBackspaceWrapsInDelAndTheNextCharacterMovesIn) {
    Build("<SEC><TXT>abc</TXT></SEC>");
    Redline();
    long pos = Find("abc") + 2;   // the caret moved left onto c
    ASSERT_NE(doc.DeleteChar(pos, true, 8, true), 0);
    EXPECT_EQ(Readable(), "<SEC><TXT>ab<DEL>c</DEL></TXT></SEC>");
    EXPECT_EQ(pos, PosOfTag("<DEL>"));   // the caret stays before the deleted character
    doc.m_undoList.newStep = true;
    // pos is on the DEL start marker, so one back is b. It has to move into the deletion beside it
    // and not get a pair of its own.
    long next = pos - 1;
    ASSERT_NE(doc.DeleteChar(next, true, 8, true), 0);
    EXPECT_EQ(Readable(), "<SEC><TXT>a<DEL>bc</DEL></TXT></SEC>");
    EXPECT_TRUE(doc.IsInDeletion(PosOfTag("<DEL>") + 10));
    long u = 0;
    doc.Undo(u);
    doc.Undo(u);
    EXPECT_EQ(Readable(), "<SEC><TXT>abc</TXT></SEC>");
}

TEST_F(EditingTest, RedlineDeleteKeyWrapsAndMovesFollowingCharactersIn) {
    Build("<SEC><TXT>abc</TXT></SEC>");
    Redline();
    long pos = Find("abc");
    ASSERT_NE(doc.DeleteChar(pos, true, CKVEditorDoc::kDeleteKey, true), 0);
    EXPECT_EQ(Readable(), "<SEC><TXT><DEL>a</DEL>bc</TXT></SEC>");
    // With the Delete key the caret ends behind the deletion, on b, so pressing the key again
    // takes the next character. With backspace it stays in front.
    EXPECT_EQ(pos, PosOfTag("</DEL>") + 10);
    ASSERT_NE(doc.DeleteChar(pos, true, CKVEditorDoc::kDeleteKey, true), 0);
    EXPECT_EQ(Readable(), "<SEC><TXT><DEL>ab</DEL>c</TXT></SEC>");
    EXPECT_EQ(pos, PosOfTag("</DEL>") + 10);
}

TEST_F(EditingTest, DeletedTextCannotBeEditedButItsEndTagMayBePasted) {
    Build("<SEC><TXT>a<DEL>bc</DEL>d</TXT></SEC>");
    const State before = Snapshot();
    const long inside = Find("bc") + 1;
    EXPECT_EQ(doc.PutChar(inside, 'x', true), 0);
    EXPECT_EQ(doc.InsertText(inside, "xy", true, true), 0);
    long at = inside;
    EXPECT_EQ(doc.DeleteChar(at, true, 8, true), 0);
    EXPECT_EQ(Snapshot(), before);
    // A lone DEL end tag is accepted and closes the deletion behind b. The 10 is its marker, while
    // the 23 below counts characters of the written tags.
    EXPECT_EQ(doc.InsertText(inside, "</DEL>", true, true), 10);
    EXPECT_EQ(Readable().substr(0, 23), "<SEC><TXT>a<DEL>b</DEL>");
}

TEST_F(EditingTest, RedlinePasteWrapsTheWholeInsertionInAdd) {
    Build("<SEC><TXT>ab</TXT></SEC>");
    Redline();
    const long p = Find("b");
    // x, y and z plus the two NTE markers make 23; the ADD pair put around them is not part of the
    // result.
    EXPECT_EQ(doc.InsertText(p, "x<NTE>y</NTE>z", true, true), 23);
    EXPECT_EQ(Readable(), "<SEC><TXT>a<ADD>x<NTE>y</NTE>z</ADD>b</TXT></SEC>");
    StackEntry* nte = doc.DecodeTagMarker(PosOfTag("<NTE>"));
    ASSERT_NE(nte, nullptr);
    EXPECT_TRUE(nte->revisionFlags & SE_INADD);
    EXPECT_EQ(nte->partner, doc.DecodeTagMarker(PosOfTag("</NTE>")));
    EXPECT_EQ(nte->parent, doc.DecodeTagMarker(PosOfTag("<ADD>")));
}

TEST_F(EditingTest, MarkingARangeDeletedRemovesTheAddedWordOutright) {
    Build("<SEC><TXT>ab <ADD>new</ADD> cd</TXT></SEC>");
    Redline();
    long s = Find("b"), e = Find("c") + 1;
    ASSERT_NE(doc.DeleteBlock(s, e, true, true, false), 0);
    // The added word vanishes with its tags and is not marked deleted. The space on either side of
    // it stays, hence two spaces between b and c.
    EXPECT_EQ(Readable(), "<SEC><TXT>a<DEL>b  c</DEL>d</TXT></SEC>");
    long pos = 0;
    doc.Undo(pos);
    EXPECT_EQ(Readable(), "<SEC><TXT>ab <ADD>new</ADD> cd</TXT></SEC>");
}

TEST_F(EditingTest, RedlineDeleteAcrossElementsMarksEachPiece) {
    Build("<SEC><TXT>abc</TXT><TXT>def</TXT></SEC>");
    Redline();
    long s = Find("b"), e = Find("e");
    // The range crosses from one TXT into the next. One pair around it would overlap both
    // elements, so bc and d get a pair each.
    ASSERT_EQ(doc.DeleteBlock(s, e, true, true, false), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>a<DEL>bc</DEL></TXT><TXT><DEL>d</DEL>ef</TXT></SEC>");
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(EditingTest, RedlineOverstrikeAddsTheCharacterAndRemovesTheOneItReplaced) {
    Build("<SEC><TXT>abc</TXT></SEC>");
    Redline();
    // Overstrike is the false argument. The b is removed outright and gets no DEL pair; 11 is
    // again the start marker plus one character.
    EXPECT_EQ(doc.PutChar(Find("b"), 'x', false), 11);
    EXPECT_EQ(Readable(), "<SEC><TXT>a<ADD>x</ADD>c</TXT></SEC>");
    long pos = 0;
    doc.Undo(pos);
    EXPECT_EQ(Readable(), "<SEC><TXT>abc</TXT></SEC>");
}

// --- Deleting without redlining -----------------------------------------------------------------

TEST_F(EditingTest, BlockDeleteTakesWholeElementsAndKeepsTagsThatReachOut) {
    Build("<SEC><TXT>a<HL1>b</HL1><NTE>n</NTE>c</TXT><TXT>efgh</TXT></SEC>");
    const State before = Snapshot();
    long s = Find("b") - 10, e = Find("fgh") + 1;   // from <HL1> to the middle of the second TXT
    ASSERT_EQ(doc.DeleteBlock(s, e, true, true, false), 1);
    // The HL1 and NTE pairs lie wholly inside the range and go with their text. The TXT end and
    // start tags have partners outside it and stay, or both elements would be left open or
    // unmatched.
    EXPECT_EQ(Readable(), "<SEC><TXT>a</TXT><TXT>gh</TXT></SEC>");
    EXPECT_EQ(s, e);
    EXPECT_EQ(s, Find("a") + 1);
    long pos = 0;
    doc.Undo(pos);
    EXPECT_EQ(std::string(doc.View()), before.text);
    EXPECT_EQ(Links(), before.links);
}

TEST_F(EditingTest, OnlyBlocksOfMoreThan50000PositionsAsk) {
    Build("<SEC><TXT>" + std::string(100010, 'w') + "</TXT></SEC>");
    const long p = Find("w");
    // Exactly 50000 does not ask and leaves 50010 of the 100010 characters. 50001 asks, and after
    // Yes 9 remain.
    long s = p, e = p + 50000;
    ASSERT_EQ(doc.DeleteBlock(s, e, true, true, false), 1);
    EXPECT_TRUE(prompt.shown.empty());

    prompt.Answer(kv::PromptAnswer::No);
    // The delete above was a real change. The flag is cleared so that the snapshot can show
    // whether a refusal sets it.
    doc.SetModifiedFlag(false);
    const State before = Snapshot();
    s = p;
    e = p + 50001;
    EXPECT_EQ(doc.DeleteBlock(s, e, true, true, false), 0);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "Deleting large blocks can take a long time. Continue?");
    EXPECT_EQ(prompt.shown[0].title, "Delete Block");
    EXPECT_EQ(prompt.shown[0].buttons, kv::PromptButtons::YesNo);
    EXPECT_EQ(Snapshot(), before);

    prompt.Answer(kv::PromptAnswer::Yes);
    EXPECT_EQ(doc.DeleteBlock(s, e, true, true, false), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>" + std::string(9, 'w') + "</TXT></SEC>");
}

TEST_F(EditingTest, RefusedBlockDeletesChangeNothing) {
    Build("<SEC><TXT>a<ADD>bc</ADD>de<DEL>f</DEL>g</TXT></SEC>");
    Redline();
    const State before = Snapshot();
    struct Case {
        const char* name;
        long start, end;
    };
    const long b = Find("bc"), e = Find("e"), f = Find("f");
    // The ranges are refused for different reasons: nothing selected, an end inside deleted text,
    // and a start inside an addition that the range then leaves.
    for (const Case& c : {Case{"empty", b, b}, Case{"end in deletion", e, f + 1},
                          Case{"start in addition, end outside", b, e}}) {
        SCOPED_TRACE(c.name);
        // Copies, because DeleteBlock takes its positions by reference and the case is const.
        long s = c.start, t = c.end;
        EXPECT_EQ(doc.DeleteBlock(s, t, true, true, true), 0);
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(EditingTest, DeletingATagRemovesItsPartnerAndKeepsTheContent) {
    Build("<SEC><TXT>a<NTE>b</NTE>c</TXT></SEC>");
    long at = PosOfTag("</NTE>");
    ASSERT_EQ(doc.DeleteChar(at, true, 8, true), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>abc</TXT></SEC>");
    // Counted from a, the end tag stood at 12: a, the start marker and b come before it. Without
    // the 10 bytes of the start marker that becomes 2, where c now is.
    EXPECT_EQ(at, Find("c"));   // the start tag before it went too
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(EditingTest, PartsAreRenumberedAfterDeletingAndUndoingAPart) {
    Build("<SEC><PRT>a</PRT><PRT>b</PRT></SEC>");
    doc.RenumberParts();
    // The marker right before b is the start tag of the second part. The pointer is read again
    // after the delete and the undo, so the entry has to survive both.
    StackEntry* second = doc.DecodeTagMarker(Find("b") - 10);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetAttribute(""), "2");
    long at = Find("a") - 10;
    // Deleting the start tag takes its partner too, which leaves second as the first part. The
    // test does not call RenumberParts again, so DeleteChar and Undo have to renumber by
    // themselves.
    ASSERT_EQ(doc.DeleteChar(at, true, CKVEditorDoc::kDeleteKey, true), 1);
    EXPECT_EQ(second->GetAttribute(""), "1");
    long pos = 0;
    doc.Undo(pos);
    EXPECT_EQ(second->GetAttribute(""), "2");
}

// --- Wrapping in tags ---------------------------------------------------------------------------

TEST_F(EditingTest, TransparentTagAcrossABoundaryGivesOnePairEachSide) {
    Build("<SEC><TXT>abc</TXT><TXT>def</TXT></SEC>");
    long s = Find("b"), e = Find("e");
    ASSERT_EQ(doc.EncloseInTags("<HL1>", s, e, true, false), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>a<HL1>bc</HL1></TXT><TXT><HL1>d</HL1>ef</TXT></SEC>");
    EXPECT_EQ(s, PosOfTag("<HL1>"));
    EXPECT_EQ(e, PosOfTag("</HL1>", 1) + 10);
    StackEntry* second = doc.DecodeTagMarker(PosOfTag("<HL1>", 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->partner, doc.DecodeTagMarker(PosOfTag("</HL1>", 1)));
    long pos = 0;
    doc.Undo(pos);
    EXPECT_EQ(Readable(), "<SEC><TXT>abc</TXT><TXT>def</TXT></SEC>");
}

TEST_F(EditingTest, NonTransparentTagOverUnpairedTagsIsARulesViolation) {
    Build("<SEC><TXT>a<NTE>b</NTE>c</TXT><TXT>def</TXT></SEC>");
    doc.SetModifiedFlag(false);
    const State before = Snapshot();
    // The range holds a complete NTE pair but also the end of one TXT and the start of the next,
    // whose partners lie outside. NTE is not split at such a boundary the way HL1 is, so the call
    // is refused.
    long s = Find("a"), e = Find("e");
    EXPECT_EQ(doc.EncloseInTags("<NTE>", s, e, true, false), 0);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].title, "Rules Violation");
    EXPECT_EQ(prompt.shown[0].text,
              "You are attempting to enclose one or more unpaired tags within NTE tags. This is not permitted.");
    EXPECT_EQ(prompt.shown[0].icon, kv::PromptIcon::Stop);
    // Refused before the inner NTE pair would have been merged away.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(EditingTest, TransparentTagMessageNamesTheUnpairedTag) {
    Build("<SEC><TXT>a<HL1>bc</HL1>d</TXT></SEC>");
    long s = Find("c"), e = Find("d") + 1;   // holds </HL1> but not its start
    // The start tag does not stand just before the range, so no merge takes it.
    EXPECT_EQ(doc.EncloseInTags("<HL1>", s, e, true, false), 0);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              "You are attempting to enclose one or more unpaired HL1 tags within HL1 tags. This is not permitted.");
}

struct MergeCase {
    const char* markup;
    const char* from;   // the range starts at this text...
    long offset;        // ...moved by this much
    long length;        // bytes, markers counted
    const char* result;
};

// Found by argument-dependent lookup, so it must stay in the namespace of MergeCase. A failing
// case then prints its markup and not raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.markup; }

class WrapMergeTest : public EditFixture, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(WrapMergeTest, WrappingMergesWithElementsOfTheSameTag) {
    const MergeCase& c = GetParam();
    Build(c.markup);
    long s = Find(c.from) + c.offset;
    long e = s + c.length;
    ASSERT_EQ(doc.EncloseInTags("<HL1>", s, e, true, false), 1);
    EXPECT_EQ(Readable(), c.result);
    EXPECT_EQ(PosOfTag("<HL1>", 1), -1);   // never two
    long pos = 0;
    // Undoes until no step is left, however many a case needed. Build must not record steps, or
    // this loop would take the document itself apart.
    while (doc.Undo(pos) != 0) {}
    EXPECT_EQ(Readable(), c.markup);
}

// Lengths count 10 for a marker. In the first case a, start, b, end and c make 1 + 10 + 1 + 10 + 1
// = 23; in the second ab, end and c make 13; in the third start and a make 11, and the result
// equals the markup.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapMergeTest,
    ::testing::Values(
        // a pair inside the range goes
        MergeCase{"<SEC><TXT>a<HL1>b</HL1>c</TXT></SEC>", "a", 0, 23, "<SEC><TXT><HL1>abc</HL1></TXT></SEC>"},
        // a start tag just before the range with its end inside: the range starts there
        MergeCase{"<SEC><TXT><HL1>ab</HL1>cd</TXT></SEC>", "ab", 0, 13, "<SEC><TXT><HL1>abc</HL1>d</TXT></SEC>"},
        // a start tag first in the range with its end beyond: the range ends there
        MergeCase{"<SEC><TXT>x<HL1>ab</HL1>c</TXT></SEC>", "x", 1, 11, "<SEC><TXT>x<HL1>ab</HL1>c</TXT></SEC>"}));

// --- Read-only documents and plain text ------------------------------------------------------------

TEST_F(EditingTest, AReadOnlyDocumentNeverBecomesModified) {
    Build("<SEC><TXT>abc</TXT></SEC>");
    doc.m_dwAccess = CKVEditorDoc::Access::ReadOnly;
    const long p = Find("abc");
    // Typing and pasting still change the text of a read-only document, while DeleteChar returns
    // 0. Several later results are ignored, because the point is the modified flag at the end.
    EXPECT_NE(doc.PutChar(p, 'x', true), 0);
    EXPECT_GT(doc.InsertText(p, "<NTE>n</NTE>", true, true), 0);
    long at = p;
    EXPECT_EQ(doc.DeleteChar(at, true, CKVEditorDoc::kDeleteKey, true), 0);
    long s = p, e = p + 2;
    doc.DeleteBlock(s, e, true, true, false);
    s = Find("bc");
    e = s + 1;
    doc.EncloseInTags("<HL1>", s, e, true, false);
    long pos = 0;
    doc.Undo(pos);
    doc.Redo(pos);
    doc.m_bRevisionMarking = true;
    doc.PutChar(Find("c"), 'y', true);
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(EditingTest, PlainTextLeavesOutTagsAndDeletedText) {
    // The literal is split because a hex escape swallows the hex digits behind it: \x13b would be
    // read as one code, not as byte 19 and a b.
    Build(std::string("<SEC><TXT>a\x13") + "b\x14" + "c<DEL>gone</DEL>d\x05</TXT></SEC>");
    const long from = Find("a"), to = PosOfTag("</TXT>");
    // Byte 19 comes out as a space and byte 20 as a line break; the deleted text and the final
    // byte 5 leave nothing.
    EXPECT_EQ(doc.GetPlainText(1000, from, to), "a b\r\ncd");
    EXPECT_EQ(doc.GetPlainText(5, from, to), "a b\n");
    EXPECT_EQ(doc.GetPlainText(from, to), "a b\r\ncd");
    // Starting inside the deletion begins behind it.
    EXPECT_EQ(doc.GetPlainText(1000, Find("one"), to), "d");
}

TEST_F(EditingTest, PositionQueriesLookAtTheEnclosingElements) {
    Build("<SEC><TXT>a<ADD>b<HL1>c</HL1></ADD><NTE>d</NTE></TXT></SEC>");
    EXPECT_TRUE(doc.IsInAddition(Find("b")));
    // c sits in HL1 inside ADD, so the query has to look past the nearest element.
    EXPECT_TRUE(doc.IsInAddition(Find("c")));
    EXPECT_FALSE(doc.IsInAddition(Find("d")));
    EXPECT_FALSE(doc.IsInAddition(Find("a")));
    // Lower-case nte finds NTE, so names are compared without regard to case.
    EXPECT_TRUE(doc.IsWithinTag("nte", Find("d")));
    EXPECT_TRUE(doc.IsWithinTag("TXT", Find("c")));
    EXPECT_EQ(doc.FindEnclosingTagByName("HL1", Find("c")), doc.DecodeTagMarker(PosOfTag("<HL1>")));
    EXPECT_EQ(doc.FindEnclosingTag(&StackEntry::IsNote, Find("b")), nullptr);
}

}  // namespace
