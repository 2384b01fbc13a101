/*
 * Checks that edits are recorded as undo steps and that undoing and redoing them restores text,
 * tag markers and entry links. The tests edit through the document, then look into its undo list
 * by slot: Index gives the current step, Count the steps that can be undone, and Records the
 * changes inside one step. The newStep flag ties the tests together. Type and Erase set it after
 * an edit, as the view does, while tests that call the document directly leave it clear to make
 * edits share a step.
 */
#include <string>

#include "EditFixture.h"
#include "document/StackEntry.h"

namespace {

class UndoListTest : public EditFixture {
protected:
    // A key typed as the view types it: the change, then the new-step flag.
    void Type(long position, char c, bool insert = true) {
        ASSERT_NE(doc.PutChar(position, c, insert), 0);
        // The flag does not force a step for every key: a change that carries straight on from the
        // last record still extends it. With the flag clear, even a change at another place joins
        // the current step.
        doc.m_undoList.newStep = true;
    }
    void Erase(long position, int key) {
        ASSERT_NE(doc.DeleteChar(position, true, key, true), 0);
        doc.m_undoList.newStep = true;
    }
    const UndoList& list() const { return doc.m_undoList; }

    void EraseRun(int key) {
        std::string text;
        // With 120 letters, 101 erasures leave 19, so the run does not reach the tags.
        for (int i = 0; i < 120; ++i) text += static_cast<char>('A' + i % 26);
        Build("<SEC><TXT>" + text + "</TXT></SEC>");
        const std::string before = Readable();
        const long first = Find(text);
        for (int i = 0; i < 101; ++i) {
            // Backspace positions run from first + 119 down to first + 19. Delete stays at first +
            // 5, where 115 letters are available to slide in, more than the 101 needed.
            if (key == 8) Erase(first + 119 - i, key);   // the caret moves left over the text
            else Erase(first + 5, key);                   // Delete keeps its place
        }
        ASSERT_EQ(list().Count(), 2);
        // Slots form a ring. Adding kSteps - 1 goes back one slot without a negative number: from
        // slot 0 it gives kSteps - 1.
        const int older = (list().Index() + UndoList::kSteps - 1) % UndoList::kSteps;
        ASSERT_EQ(list().Records(older).size(), 1u);
        EXPECT_EQ(list().Records(older)[0]->length, 100u);
        EXPECT_EQ(list().Records(list().Index())[0]->length, 1u);
        long pos = 0;
        doc.Undo(pos);
        doc.Undo(pos);
        EXPECT_EQ(Readable(), before);
    }
};

TEST_F(UndoListTest, TypingAtOnePlaceIsOneRecordAndUndoReturnsItsPosition) {
    Build("<SEC><TXT>x</TXT></SEC>");
    const std::string before = Readable();
    const long p = Find("x") + 1;
    Type(p, 'a');
    // Each position is one past the last typed character, which is what lets the three letters
    // share a record.
    Type(p + 1, 'b');
    Type(p + 2, 'c');
    EXPECT_EQ(Readable(), "<SEC><TXT>xabc</TXT></SEC>");
    ASSERT_EQ(list().Count(), 1);
    auto records = list().Records(list().Index());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->type, UNDO_ADDCHAR);
    EXPECT_EQ(records[0]->length, 3u);

    long pos = -1;
    // The position comes back twice, as the result and through pos. A result of 0 means there was
    // nothing to undo.
    EXPECT_EQ(doc.Undo(pos), p);
    EXPECT_EQ(pos, p);
    EXPECT_EQ(Readable(), before);
    EXPECT_EQ(doc.Undo(pos), 0);   // nothing left
}

TEST_F(UndoListTest, TypingElsewhereOrANonPrintableCharacterStartsANewStep) {
    Build("<SEC><TXT>xy</TXT></SEC>");
    const long x = Find("x");
    // The a goes in behind the y and the b in front of the x, giving bxya, so the two letters do
    // not continue each other.
    Type(x + 2, 'a');
    Type(x, 'b');   // the caret moved
    EXPECT_EQ(list().Count(), 2);
    const long a = Find("a");
    Type(a + 1, 19);   // a tab after the letter
    EXPECT_EQ(list().Count(), 3);
    long pos = 0;
    doc.Undo(pos);
    doc.Undo(pos);
    doc.Undo(pos);
    EXPECT_EQ(Readable(), "<SEC><TXT>xy</TXT></SEC>");
}

// 101 erasures in a row: two steps of 100 and 1 characters, and two Undos restore all.
TEST_F(UndoListTest, A101stBackspaceBeginsASecondStep) { EraseRun(8); }

TEST_F(UndoListTest, A101stDeleteBeginsASecondStep) { EraseRun(CKVEditorDoc::kDeleteKey); }

TEST_F(UndoListTest, OverstrikeTypingKeepsAHundredCharactersPerStepAndRestoresAll) {
    std::string text;
    for (int i = 0; i < 110; ++i) text += static_cast<char>('a' + i % 26);
    Build("<SEC><TXT>" + text + "</TXT></SEC>");
    const std::string before = Readable();
    const long p = Find(text.substr(0, 5));
    // Overstriking keeps the text length, so p + i is still right after each key. The run covers
    // 101 of the 110 letters.
    for (int i = 0; i < 101; ++i) Type(p + i, 'Z', false);
    EXPECT_EQ(doc.View().substr(static_cast<std::size_t>(p), 101), std::string(101, 'Z'));
    ASSERT_EQ(list().Count(), 2);
    int older = (list().Index() + UndoList::kSteps - 1) % UndoList::kSteps;
    auto first = list().Records(older);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->type, UNDO_OVERSTRIKE);
    // The record holds the characters that were typed over, not the Z typed in their place,
    // because undo has to bring them back.
    EXPECT_EQ(static_cast<const UndoCharNode*>(first[0])->Chars(), text.substr(0, 100));
    long pos = 0;
    doc.Undo(pos);
    doc.Undo(pos);
    EXPECT_EQ(Readable(), before);
    // Redo swaps the typed characters back in.
    doc.Redo(pos);
    doc.Redo(pos);
    EXPECT_EQ(doc.View().substr(static_cast<std::size_t>(p), 101), std::string(101, 'Z'));
}

TEST_F(UndoListTest, OnlyTheLast300StepsCanBeUndone) {
    Build("<SEC><TXT>x</TXT></SEC>");
    const long p = Find("x");
    for (int i = 0; i < 301; ++i) Type(p, 'a');   // each at the same place: a new step each
    EXPECT_EQ(list().Count(), 300);
    long pos = 0;
    int undone = 0;
    while (doc.Undo(pos) != 0) ++undone;
    EXPECT_EQ(undone, 300);
    // The first of the 301 steps has lost its slot, so its letter stays in the text: 301 - 300
    // leaves one a.
    EXPECT_EQ(Readable(), "<SEC><TXT>ax</TXT></SEC>");
}

TEST_F(UndoListTest, NewTypingAfterUndoForgetsRedo) {
    Build("<SEC><TXT>x</TXT></SEC>");
    const long p = Find("x");
    Type(p, 'a');
    long pos = 0;
    doc.Undo(pos);
    EXPECT_TRUE(list().CanRedo());
    // The key goes to the very place of the undone one, yet it starts afresh and drops the step
    // that could be redone.
    Type(p, 'c');
    EXPECT_FALSE(list().CanRedo());
    EXPECT_EQ(doc.Redo(pos), 0);
}

TEST_F(UndoListTest, AStepBegunWithNothingLeftToUndoNeverJoinsAnUndoneStep) {
    Build("<SEC><TXT>xyz</TXT></SEC>");
    const std::string before = Readable();
    const long p = Find("xyz");
    // The first change lands in slot 0 when the new-step flag is clear.
    ASSERT_NE(doc.PutChar(p, 'a', true), 0);
    long pos = 0;
    doc.Undo(pos);
    ASSERT_EQ(list().Count(), 0);
    ASSERT_NE(doc.PutChar(p + 2, 'b', true), 0);   // flag still clear
    // A size of one shows that the undone record for a was dropped from the slot before b was
    // added. Otherwise the next undo would also try to take back a change that is no longer in the
    // text.
    EXPECT_EQ(list().Records(list().Index()).size(), 1u);
    EXPECT_FALSE(list().CanRedo());
    doc.Undo(pos);
    EXPECT_EQ(Readable(), before);
}

TEST_F(UndoListTest, UndoAndRedoOfATagPairInsertionRestoreTheSameTagsAndEntries) {
    Build("<SEC><TXT>abc</TXT></SEC>");
    const std::string beforeText(doc.View());
    const std::string beforeLinks = Links();
    const std::size_t tableSize = doc.EntryTableSize();
    const long p = Find("b");
    // The result counts stored text, not the 12 characters passed in: the n takes one, and the two
    // tag markers take the other 20.
    ASSERT_EQ(doc.InsertText(p, "<NTE>n</NTE>", true, true), 21);
    doc.m_undoList.newStep = true;
    const std::string afterText(doc.View());
    const std::string afterLinks = Links();
    EXPECT_EQ(Readable(), "<SEC><TXT>a<NTE>n</NTE>bc</TXT></SEC>");
    StackEntry* nte = doc.DecodeTagMarker(PosOfTag("<NTE>"));
    ASSERT_NE(nte, nullptr);

    long pos = 0;
    EXPECT_EQ(doc.Undo(pos), p);
    EXPECT_EQ(std::string(doc.View()), beforeText);
    EXPECT_EQ(Links(), beforeLinks);
    // The undone entries are kept for redo, decodable from their markers.
    EXPECT_TRUE(nte->revisionFlags & SE_UNLINKED);

    doc.Redo(pos);
    EXPECT_EQ(std::string(doc.View()), afterText);   // the very same markers
    EXPECT_EQ(Links(), afterLinks);
    // Getting the same pointer back shows that redo links the kept entry in again and does not
    // make a new one.
    EXPECT_EQ(doc.DecodeTagMarker(PosOfTag("<NTE>")), nte);
    // The two added entries are the start and end tag. Redo reuses them, so the table does not
    // grow further.
    EXPECT_EQ(doc.EntryTableSize(), tableSize + 2);

    doc.Undo(pos);
    doc.Redo(pos);
    EXPECT_EQ(std::string(doc.View()), afterText);
    EXPECT_EQ(Links(), afterLinks);
}

TEST_F(UndoListTest, UndoOfADeletedPairRelinksItsEntries) {
    Build("<SEC><TXT>a<NTE>b<HL1>c</HL1></NTE>d</TXT></SEC>");
    const std::string beforeText(doc.View());
    const std::string beforeLinks = Links();
    long at = PosOfTag("<NTE>");
    // Deleting the start tag takes its end tag along, while the content, with the nested pair,
    // stays.
    ASSERT_NE(doc.DeleteChar(at, true, CKVEditorDoc::kDeleteKey, true), 0);
    EXPECT_EQ(Readable(), "<SEC><TXT>ab<HL1>c</HL1>d</TXT></SEC>");
    long pos = 0;
    doc.Undo(pos);
    EXPECT_EQ(std::string(doc.View()), beforeText);
    EXPECT_EQ(Links(), beforeLinks);
    doc.Redo(pos);
    EXPECT_EQ(Readable(), "<SEC><TXT>ab<HL1>c</HL1>d</TXT></SEC>");
    // Freeing the records releases the entries they keep (checked by the sanitizers).
    doc.m_undoList.Clear();
}

TEST_F(UndoListTest, APasteOfMoreThan65535BytesUndoesExactly) {
    Build("<SEC><TXT>ab</TXT></SEC>");
    const std::string before(doc.View());
    // A length held in 16 bits would wrap to 70000 - 65536 = 4464. The differing first and last
    // characters make a shifted or shortened restore show up.
    std::string big(70000, 'x');
    big[0] = 'S';
    big.back() = 'E';
    const long p = Find("b");
    ASSERT_EQ(doc.InsertText(p, big, true, true), 70000);
    const std::string after(doc.View());
    long pos = 0;
    doc.Undo(pos);
    EXPECT_EQ(std::string(doc.View()), before);
    doc.Redo(pos);
    EXPECT_EQ(std::string(doc.View()), after);
    // And the same for deleting it.
    doc.m_undoList.newStep = true;
    // The end lies one past the last pasted character.
    long s = p, e = p + 70000;
    prompt.Answer(kv::PromptAnswer::Yes);
    ASSERT_NE(doc.DeleteBlock(s, e, true, true, false), 0);
    EXPECT_EQ(std::string(doc.View()), before);
    doc.Undo(pos);
    EXPECT_EQ(std::string(doc.View()), after);
}

TEST_F(UndoListTest, LowestPositionAndClear) {
    Build("<SEC><TXT>abcdef</TXT></SEC>");
    const long p = Find("abcdef");
    ASSERT_NE(doc.PutChar(p + 4, 'x', true), 0);
    ASSERT_NE(doc.PutChar(p + 1, 'y', true), 0);   // joins: the flag is clear
    EXPECT_EQ(list().Count(), 1);
    // The step holds changes at p + 4 and p + 1, and the lower one counts although it came second.
    EXPECT_EQ(list().GetLowestPosition(list().Index()), p + 1);
    // The following slot has no records, and an empty step gives 0.
    EXPECT_EQ(list().GetLowestPosition((list().Index() + 1) % UndoList::kSteps), 0);
    doc.m_undoList.Clear();
    EXPECT_EQ(list().Count(), 0);
    long pos = 0;
    EXPECT_EQ(doc.Undo(pos), 0);
}

}  // namespace
