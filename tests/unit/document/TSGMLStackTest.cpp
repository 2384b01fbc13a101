/*
 * Exercises the linked list of tag entries that TSGMLStack keeps: how adding, inserting,
 * unlinking, relinking and deleting tags leave neighbours, parents and partners in step. The cases
 * build a small document with Add, which returns its entries in document order, so e[i] is the tag
 * at index i and text between tags takes no index. They then change the list through the stack or
 * an entry and compare pointers. An entry can also be found by its ref: Unlink takes it out of the
 * list but leaves the ref valid, while Delete and DestroyEntry end both. The last cases cover root
 * margins and font, tailoring options and the destructor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "document/TagDefinition.h"

namespace {

// Adds two helpers to the shared fixture: one checks the list after a change, the other wipes the
// links that Relink has to rebuild.
class TSGMLStackTest : public SectionStackTest {
protected:
    // Every entry's list links agree with head and tail.
    void ExpectListIntact() {
        // Starting from null demands that the head has no predecessor. For an empty list it stays
        // null, and then the tail must be null too.
        const StackEntry* before = nullptr;
        for (const StackEntry* e = stack.head; e; e = e->next) {
            EXPECT_EQ(e->prev, before);
            // A null partner is legal, since unmatched and EMPTY tags have none. A partner that is
            // set must point back, or one half of a pair would outlive the other's knowledge of
            // it.
            if (e->partner) {
                EXPECT_EQ(e->partner->partner, e);
            }
            before = e;
        }
        EXPECT_EQ(stack.tail, before);
    }
    // Leaves prev, next, head and tail alone, so Relink has nothing but the order of the tags to
    // work from.
    void ClearLinks() {
        for (StackEntry* e = stack.head; e; e = e->next) e->parent = e->partner = nullptr;
    }
};

// Indexes: 0 SEC, 1 TXT, 2 PGE, 3 LST, 4 the end of LST, 5 the end of TXT, 6 the end of SEC. An
// end tag takes the parent of its start tag, not the start tag itself, which is why entry 5 has
// SEC as parent and entry 6 has none.
TEST_F(TSGMLStackTest, AddTagLinksParentsAndPartners) {
    auto e = Add("<SEC><TXT><PGE><LST></LST></TXT></SEC>");
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(stack.head, e[0]);
    EXPECT_EQ(stack.tail, e[6]);
    EXPECT_EQ(stack.lastAdded, e[6]);
    EXPECT_EQ(e[1]->parent, e[0]);
    EXPECT_EQ(e[2]->parent, e[1]);
    EXPECT_EQ(e[3]->parent, e[1]);   // the EMPTY PGE is passed over
    EXPECT_EQ(e[2]->partner, nullptr);
    EXPECT_EQ(e[3]->partner, e[4]);
    EXPECT_EQ(e[4]->parent, e[1]);
    EXPECT_EQ(e[5]->partner, e[1]);
    EXPECT_EQ(e[5]->parent, e[0]);
    EXPECT_EQ(e[6]->partner, e[0]);
    EXPECT_EQ(e[6]->parent, nullptr);
    for (StackEntry* x : e) {
        EXPECT_EQ(x->owner, &stack);
        EXPECT_EQ(stack.EntryFromRef(x->ref), x);
    }
    ExpectListIntact();
}

// When the end of TXT arrives, the open tags are SEC, TXT and LST. The search passes over LST to
// reach TXT, and LST stays open until its own end tag comes. That end tag still gets TXT as parent
// although TXT has already ended.
TEST_F(TSGMLStackTest, RelinkCrossingElements) {
    auto e = Add("<SEC><TXT>a<LST>b</TXT>c</LST></SEC>");
    ClearLinks();
    stack.Relink();
    StackEntry *sec = e[0], *txt = e[1], *lst = e[2], *txtEnd = e[3], *lstEnd = e[4], *secEnd = e[5];
    EXPECT_EQ(txt->partner, txtEnd);
    EXPECT_EQ(txtEnd->parent, sec);
    EXPECT_EQ(lst->parent, txt);
    EXPECT_EQ(lst->partner, lstEnd);
    EXPECT_EQ(lstEnd->parent, txt);
    EXPECT_EQ(sec->partner, secEnd);
    EXPECT_EQ(secEnd->parent, nullptr);
    ExpectListIntact();
}

// TXT is still open above SEC when the end of SEC arrives. The bottom entry of the open tags is
// matched only while it is also the top one, so no pair is made, unlike the TXT found beneath LST
// in the crossing case.
TEST_F(TSGMLStackTest, RelinkSearchesTheBottomOnlyFromTheTop) {
    auto e = Add("<SEC><TXT>x</SEC>");
    // The links made while adding pair </SEC> by counting.
    ASSERT_EQ(e[2]->partner, e[0]);
    e[0]->partner = e[2]->partner = nullptr;
    stack.Relink();
    EXPECT_EQ(e[2]->partner, nullptr);
    EXPECT_EQ(e[0]->partner, nullptr);
    EXPECT_EQ(e[1]->partner, nullptr);
    EXPECT_EQ(e[1]->parent, e[0]);
}

TEST_F(TSGMLStackTest, RelinkStackHoldsTwoHundredOpenTags) {
    // 200 open TXT/LST tags, then a 201st (ITM) that is not pushed.
    std::string markup;
    // Entries 0 to 199 are the start tags, 200 and 201 the ITM pair, and 202 to 401 the end tags
    // in reverse. Start tag i therefore ends at 401 - i: 199 at 202, and 0 at 401.
    for (int i = 0; i < 200; ++i) markup += i % 2 ? "<LST>" : "<TXT>";
    markup += "<ITM></ITM>";
    for (int i = 199; i >= 0; --i) markup += i % 2 ? "</LST>" : "</TXT>";
    auto e = Add(markup);
    ASSERT_EQ(e.size(), 402u);
    StackEntry* itm = e[200];
    StackEntry* itmEnd = e[201];
    ASSERT_EQ(itm->partner, itmEnd);   // from adding
    // Pairs made while adding are cleared here, so that a partner seen after Relink must come from
    // Relink.
    itm->partner = itmEnd->partner = nullptr;
    e[199]->partner = e[202]->partner = nullptr;
    stack.Relink();
    // The parent is read from the top of the open tags, which works even for a tag that finds no
    // room there.
    EXPECT_EQ(itm->parent, e[199]);
    // Not on the stack, so relinking cannot pair it again ...
    EXPECT_EQ(itm->partner, nullptr);
    EXPECT_EQ(itmEnd->partner, nullptr);
    // ... while the 200th still pairs.
    EXPECT_EQ(e[199]->partner, e[202]);
    EXPECT_EQ(e[202]->parent, e[198]);
    EXPECT_EQ(e[0]->partner, e[401]);
}

// The new tag goes directly before the given entry, with either value of the last argument used
// here.
TEST_F(TSGMLStackTest, InsertTag) {
    auto e = Add("<SEC><TXT></TXT></SEC>");
    StackEntry* lst = stack.InsertTag(e[2], "<LST>", true);
    ASSERT_NE(lst, nullptr);
    EXPECT_EQ(lst->prev, e[1]);
    EXPECT_EQ(lst->next, e[2]);
    EXPECT_EQ(lst->parent, e[1]);
    // Inserted before the same entry as the start tag was, so it lands behind that start tag and
    // pairs with it.
    StackEntry* lstEnd = stack.InsertTag(e[2], "</LST>", true);
    EXPECT_EQ(lstEnd->partner, lst);
    EXPECT_EQ(lstEnd->parent, e[1]);
    StackEntry* first = stack.InsertTag(e[0], "<PGE>", false);
    EXPECT_EQ(stack.head, first);
    EXPECT_EQ(first->parent, nullptr);
    // Inserting ahead of existing entries must not move the tail or lastAdded.
    EXPECT_EQ(stack.tail, e[3]);
    EXPECT_EQ(stack.lastAdded, e[3]);
    EXPECT_EQ(stack.InsertTag(nullptr, "<TXT>", true), nullptr);
    EXPECT_EQ(stack.InsertTag(e[1], "<NOPE>", true), nullptr);
    // Four entries were added and three inserted. The two refused calls, one without a position
    // and one with an unknown tag, took no slot.
    EXPECT_EQ(stack.EntryTableSize(), 7u);
    ExpectListIntact();
}

// Indexes: 0 SEC, 1 TXT, 2 LST, 3 its end, 4 PGE, 5 ITM, 6 its end, 7 the end of TXT, 8 the end of
// SEC.
TEST_F(TSGMLStackTest, DeleteReparentsAndReturnsThePreviousEntry) {
    auto e = Add("<SEC><TXT><LST></LST><PGE><ITM></ITM></TXT></SEC>");
    StackEntry *sec = e[0], *txt = e[1], *lst = e[2], *lstEnd = e[3], *itm = e[5], *txtEnd = e[7];
    // Refs are copied first because a deleted entry may not be read; looking up the ref then shows
    // that it is gone.
    std::uint32_t txtRef = txt->ref, txtEndRef = txtEnd->ref;
    // Without its partner: the end tag stays, unmatched.
    EXPECT_EQ(txt->Delete(false), sec);
    EXPECT_EQ(stack.EntryFromRef(txtRef), nullptr);
    EXPECT_EQ(txtEnd->partner, nullptr);
    EXPECT_EQ(lst->parent, sec);
    EXPECT_EQ(lstEnd->parent, sec);
    EXPECT_EQ(itm->parent, sec);
    EXPECT_EQ(stack.EntryFromRef(txtEndRef), txtEnd);
    ExpectListIntact();

    // With its partner directly before it: the entry before the pair comes back.
    StackEntry* pge = e[4];
    std::uint32_t itmRef = itm->ref;
    // The direct predecessor is ITM, which goes as well, so returning it would hand the caller a
    // deleted entry.
    EXPECT_EQ(e[6]->Delete(true), pge);
    EXPECT_EQ(stack.EntryFromRef(itmRef), nullptr);
    ExpectListIntact();

    // Deleting the root leaves its children without parent, not with a dangling one.
    EXPECT_EQ(sec->Delete(true), nullptr);
    EXPECT_EQ(stack.head, lst);
    EXPECT_EQ(lst->parent, nullptr);
    EXPECT_EQ(stack.tail, txtEnd);
    ExpectListIntact();
}

// LinkEntry takes the new predecessor, the entry and the new successor. The caller must name
// neighbours that are adjacent in the list at that moment.
TEST_F(TSGMLStackTest, UnlinkAndLinkEntryRestoreLinks) {
    auto e = Add("<SEC><TXT><LST></LST></TXT></SEC>");
    StackEntry *sec = e[0], *txt = e[1], *lst = e[2], *lstEnd = e[3], *txtEnd = e[4], *secEnd = e[5];
    txt->Unlink();
    txtEnd->Unlink();
    EXPECT_TRUE(txt->revisionFlags & SE_UNLINKED);
    EXPECT_FALSE(stack.Contains(txt));
    EXPECT_EQ(stack.EntryFromRef(txt->ref), txt);   // kept for undo
    EXPECT_EQ(lst->parent, sec);
    EXPECT_EQ(lstEnd->parent, sec);
    EXPECT_EQ(sec->next, lst);
    EXPECT_EQ(lstEnd->next, secEnd);
    // The pair stays joined while both halves are out of the list, which lets a later LinkEntry
    // restore what it encloses.
    EXPECT_EQ(txt->partner, txtEnd);
    ExpectListIntact();

    // Put back in reverse order: the pair adopts what it encloses again.
    stack.LinkEntry(lstEnd, txtEnd, secEnd);
    // The end tag alone adopts nothing. The parents change once the start tag is back as well.
    EXPECT_EQ(lst->parent, sec);
    stack.LinkEntry(sec, txt, lst);
    EXPECT_FALSE(txt->revisionFlags & SE_UNLINKED);
    EXPECT_TRUE(stack.Contains(txt));
    EXPECT_EQ(lst->parent, txt);
    EXPECT_EQ(lstEnd->parent, txt);
    EXPECT_EQ(txt->parent, sec);
    EXPECT_EQ(txtEnd->parent, sec);
    ExpectListIntact();

    // Head and tail move with the ends of the list.
    sec->Unlink();
    EXPECT_EQ(stack.head, txt);
    EXPECT_EQ(txt->parent, nullptr);
    secEnd->Unlink();
    EXPECT_EQ(stack.tail, txtEnd);
    // A null predecessor makes the entry the head, and a null successor makes it the tail.
    stack.LinkEntry(nullptr, sec, txt);
    stack.LinkEntry(txtEnd, secEnd, nullptr);
    EXPECT_EQ(stack.head, sec);
    EXPECT_EQ(stack.tail, secEnd);
    EXPECT_EQ(txt->parent, sec);
    ExpectListIntact();
}

TEST_F(TSGMLStackTest, DestroyingAnUnlinkedEntry) {
    auto e = Add("<SEC><TXT></TXT><LST></LST></SEC>");
    e[1]->Unlink();
    e[2]->Unlink();
    std::uint32_t ref = e[1]->ref;
    stack.DestroyEntry(e[1]);
    EXPECT_EQ(stack.EntryFromRef(ref), nullptr);
    EXPECT_EQ(e[2]->partner, nullptr);   // the end tag kept for undo forgets it
    EXPECT_EQ(stack.EntryFromRef(e[3]->ref), e[3]);
    // Slots are never reused.
    StackEntry* again = stack.AddTag("<PGE>");
    // Six entries hold refs 0 to 5, so the next is 6 even though the slot of the destroyed TXT is
    // empty. An old ref can thus never lead to a newer entry.
    EXPECT_EQ(again->ref, 6u);
    EXPECT_EQ(stack.EntryFromRef(ref), nullptr);
    EXPECT_EQ(stack.EntryFromRef(1000), nullptr);
    // A linked entry is taken out first.
    stack.DestroyEntry(e[3]);
    EXPECT_EQ(e[4]->partner, nullptr);
    EXPECT_EQ(e[0]->next, e[4]);
    stack.UpdateTail();
    EXPECT_EQ(stack.tail, again);
    ExpectListIntact();
}

// Unlink hides the grid so that LinkEntry can show the same one again; Delete is what destroys it.
TEST_F(TSGMLStackTest, GridFollowsItsEntry) {
    auto e = Add("<SEC><TAB></TAB></SEC>");
    FakeGrid* grid = NewGrid();
    e[1]->grid = grid;
    e[1]->Unlink();
    EXPECT_EQ(grid->hidden, 1);
    EXPECT_EQ(grid->invalidated, 1);
    stack.LinkEntry(e[0], e[1], e[2]);
    EXPECT_EQ(grid->shown, 1);
    e[1]->Delete(true);
    EXPECT_EQ(grid->destroyed, 1);
    ExpectListIntact();
}

// Without a root the margins are 0 and there is no font. With SEC the margins come to 96 pixels,
// one inch at 96 per inch.
TEST_F(TSGMLStackTest, RootMarginsAndFont) {
    int l = 0, r = 0;
    bool c = true;
    stack.GetRootMarginsInPixels(l, r, c, 96);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(stack.CreateRootFont(), std::nullopt);
    Add("<SEC>");
    stack.GetRootMarginsInPixels(l, r, c, 96);
    EXPECT_EQ(l, 96);
    EXPECT_EQ(r, 96);
    EXPECT_FALSE(c);
    auto font = stack.CreateRootFont();
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->faceName, "Courier New");
    EXPECT_EQ(font->height, -10);
}

// Options come out in document order. Empty names are skipped and repeats dropped by exact
// spelling, so "B" and "b" both stay. The grid on the TAB entry contributes D and E in its place,
// while its "Phase One" is already known.
TEST_F(TSGMLStackTest, CollectTailoringOptions) {
    auto e = Add("<SEC><TAI OPT=Phase One,B>x</TAI><TAI OPT=B,c,,Phase One></TAI><TAB></TAB><TAI OPT=b></TAI></SEC>");
    e[5]->grid = NewGrid({"D,Phase One", "E"});
    std::vector<std::string> options;
    ASSERT_TRUE(stack.CollectTailoringOptions(options, 100));
    const std::vector<std::string> expected = {"Phase One", "B", "c", "D", "E", "b"};
    EXPECT_EQ(options, expected);
    // Each token takes its length and a terminator, plus one for the end: 21 bytes.
    EXPECT_TRUE(stack.CollectTailoringOptions(options, 21));
    // The tokens need 10 for "Phase One" and 2 for each of five letters, plus 1. With 20 bytes the
    // last one, "b", no longer fits and five remain, which also shows that the passed list is
    // replaced and not extended.
    EXPECT_FALSE(stack.CollectTailoringOptions(options, 20));
    EXPECT_EQ(options.size(), 5u);
    EXPECT_FALSE(stack.CollectTailoringOptions(options, 0));
}

// A TAI element stays when one of its options is selected, so "Phase One,B" survives with B off.
// Option names match regardless of case, and the start and end tags are flagged together.
TEST_F(TSGMLStackTest, ApplyTailoringOptions) {
    auto e = Add("<SEC><TAI OPT=Phase One,B>x</TAI><TAI OPT=C>y</TAI></SEC>");
    TailoringOptionList options = {{"phase one", true}, {"B", false}, {"C", false}};
    stack.ApplyTailoringOptions(options, false);
    EXPECT_FALSE(e[1]->flags & SE_TAILOREDOUT);
    EXPECT_FALSE(e[2]->flags & SE_TAILOREDOUT);
    EXPECT_TRUE(e[3]->flags & SE_TAILOREDOUT);
    EXPECT_TRUE(e[4]->flags & SE_TAILOREDOUT);
    EXPECT_TRUE(e[3]->IsHidden());
    EXPECT_FALSE(e[0]->flags & SE_TAILOREDOUT);
    EXPECT_EQ(stack.selectedOptions, "");

    options[2].selected = true;
    stack.ApplyTailoringOptions(options, true);
    EXPECT_FALSE(e[4]->flags & SE_TAILOREDOUT);
    // Selected names are written as the option list spells them, each followed by a bar. B is left
    // out and is the reason for someOptionUnselected.
    EXPECT_EQ(stack.selectedOptions, "phase one|C|");
    EXPECT_TRUE(stack.someOptionUnselected);

    // Only the first 150 options count, each name cut to 61 characters.
    TailoringOptionList many(151, {"x", true});
    many[0].name = std::string(70, 'n');
    // Index 150 is the 151st option, past the limit, so its being unselected must not show.
    many[150].selected = false;
    stack.SetSelectedOptions(many);
    EXPECT_FALSE(stack.someOptionUnselected);
    // The long name takes 61 characters and a bar, and the other 149 take "x" and a bar: 62 + 298
    // = 360.
    EXPECT_EQ(stack.selectedOptions.size(), 62u + 149u * 2u);
}

TEST_F(TSGMLStackTest, DestructorReleasesEverything) {
    // A stack of its own, so that it can be destroyed while the grid's counters are still there to
    // be read.
    auto stackPtr = std::make_unique<TSGMLStack>();
    ASSERT_TRUE(stackPtr->LoadFromIni(ini, "SECTION.INI", *fonts));
    FakeGrid* grid = NewGrid();
    stackPtr->AddTag("<SEC>");
    StackEntry* tab = stackPtr->AddTag("<TAB>");
    tab->grid = grid;
    // An unlinked entry is no longer reachable from the head, so walking the list would not be
    // enough to release it.
    stackPtr->AddTag("</TAB>")->Unlink();
    stackPtr->AddTag("</SEC>");
    stackPtr.reset();
    EXPECT_EQ(grid->destroyed, 1);
}

} // namespace
