/*
 * Asks StackEntry its questions one group at a time: predicates, walks to enclosing elements,
 * justification, margins, colours, script level and font. Each test feeds markup to the fixture's
 * stack through Add and addresses the results by position, so e[3] is the fourth tag of the
 * string, end tags included. The entries share tag definitions with the stack, so a flag changed
 * on a definition changes the answer of entries added before. Revision colours are kept in a cache
 * outside the stack, which the fixture resets before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "document/ColorTable.h"
#include "document/TagDefinition.h"

namespace {

class EntryQueriesTest : public SectionStackTest {};

// The colours expected for added and deleted text, and the one that DEL is given later to show
// when a change is noticed.
constexpr std::uint32_t kGreen = MakeColorRef(0, 127, 0);
constexpr std::uint32_t kRed = MakeColorRef(255, 0, 0);
constexpr std::uint32_t kBlue = MakeColorRef(0, 0, 127);

TEST_F(EntryQueriesTest, PredicatesFollowTheDefinition) {
    struct Case {
        const char* tag;
        EntryPredicate predicate;
        bool expected;
    };
    const Case cases[] = {
        {"<NTE>", &StackEntry::IsNote, true},          {"<HDR>", &StackEntry::IsNote, true},
        {"<NTE>", &StackEntry::IsHDR, false},          {"<HDR>", &StackEntry::IsHDR, true},
        {"<ADD>", &StackEntry::IsRevision, true},      {"<DEL>", &StackEntry::IsRevision, true},
        {"<CHG>", &StackEntry::IsRevision, false},     {"<SPT>", &StackEntry::IsPartOrSubpart, true},
        {"<SPT>", &StackEntry::IsSPT, true},           {"<PRT>", &StackEntry::IsSPT, false},
        {"<AST>", &StackEntry::IsEntity, true},        {"<PGE>", &StackEntry::IsEmpty, true},
        {"<TXT>", &StackEntry::IsEmpty, false},        {"<ADD>", &StackEntry::IsTransparent, true},
        {"<SBS>", &StackEntry::IsSubscript, true},     {"<SPS>", &StackEntry::IsSuperscript, true},
        {"<RID>", &StackEntry::HasColors, true},       {"<TXT>", &StackEntry::HasColors, false},
        {"<TXT>", &StackEntry::HasAttributeList, true}, {"<TXT>", &StackEntry::HasMargins, true},
        {"<TXT>", &StackEntry::HasRightMargin, false}, {"<NTE>", &StackEntry::HasRightMargin, true},
        {"<ADD>", &StackEntry::IsPersistent, true},    {"<TAB>", &StackEntry::IsTAB, true},
        {"<URL>", &StackEntry::IsURL, true},           {"<STL>", &StackEntry::HasJustification, true},
        {"<TXT>", &StackEntry::HasJustification, false}, {"<TXT JUSTIFY=LEFT>", &StackEntry::HasJustification, true},
        {"<HL1>", &StackEntry::IsStyled, true},        {"<TXT>", &StackEntry::IsStyled, false},
        {"<TXT STYLE=X,Italic>", &StackEntry::IsStyled, true},
    };
    // The tags pile up unclosed in one stack, so the plain TXT that comes after HL1 also shows
    // that IsStyled does not take its answer from tags added earlier.
    for (const Case& c : cases) {
        StackEntry* e = stack.AddTag(c.tag);
        ASSERT_NE(e, nullptr) << c.tag;
        EXPECT_EQ((e->*c.predicate)(), c.expected) << c.tag;
    }
    // An end tag is styled through its start tag; a switched-off font does not count.
    auto e = Add("<TXT STYLE=BOLD></TXT><ADD></ADD>");
    EXPECT_TRUE(e[1]->IsStyled());
    // The flag is set on the definition, and the ADD entry added above answers differently at
    // once. UNSTYLED alone does not hide the tag, which is why IsHidden is still false until
    // TF_HIDDEN is set.
    stack.Find("ADD")->formatFlags |= TF_UNSTYLED;
    EXPECT_FALSE(e[2]->IsStyled());
    EXPECT_FALSE(e[2]->IsHidden());
    stack.Find("ADD")->formatFlags |= TF_HIDDEN;
    EXPECT_TRUE(e[3]->IsHidden());
}

TEST_F(EntryQueriesTest, WalksUseTheElementOfTheEntry) {
    auto e = Add("<SEC><TXT><LST></LST>x</TXT></SEC>");
    StackEntry* lstEnd = e[3];
    // The text after </LST> lies in TXT.
    EXPECT_EQ(lstEnd->GetContainingElement(), e[1]);
    // For an end tag the walk starts at the element around the closed one, for a start tag at the
    // element it opens. So LST encloses e[2] but not e[3]. The lower-case names show that case
    // does not matter in the lookup.
    EXPECT_FALSE(lstEnd->IsWithin("LST"));
    EXPECT_TRUE(lstEnd->IsWithin("txt"));
    EXPECT_EQ(lstEnd->FindEnclosing("sec"), e[0]);
    EXPECT_TRUE(e[2]->IsWithin("LST"));
    // The walk passes LST and TXT, which have no colours, and stops at SEC.
    EXPECT_EQ(e[2]->FindEnclosingWhere(&StackEntry::HasColors), e[0]);
    EXPECT_FALSE(e[2]->IsWithinWhere(&StackEntry::IsNote));
}

TEST_F(EntryQueriesTest, StructuralDefinitionsAndAncestors) {
    // Positions: 0 SEC, 1 PRT, 2 SPT, 3 PGE, 4 ADD, 5 PGE, 6 TXT, 7 to 10 the end tags from TXT to
    // PRT, 11 the end of SEC. PGE is an empty tag, so what follows it is not nested in it.
    auto e = Add("<SEC><PRT><SPT><PGE><ADD><PGE><TXT></TXT></ADD></SPT></PRT></SEC>");
    TagDefinition* spt = stack.Find("SPT");
    StackEntry* pge = e[3];
    EXPECT_EQ(pge->GetStructuralDefinition(), spt);
    // Ancestors come nearest first, and the entry asked is not among them.
    std::vector<StackEntry*> expected = {e[2], e[1], e[0]};
    EXPECT_EQ(pge->GetAncestors(), expected);
    std::vector<TagDefinition*> defs = {spt, stack.Find("PRT"), stack.Find("SEC")};
    EXPECT_EQ(pge->GetAncestorDefinitions(), defs);
    // The transparent ADD is passed over.
    EXPECT_EQ(e[5]->GetStructuralDefinition(), spt);
    // The structural parent of TXT is SPT, while the plain parent field still names the ADD
    // between them.
    EXPECT_EQ(e[6]->GetStructuralParent(), e[2]);
    EXPECT_EQ(e[6]->parent, e[4]);
    EXPECT_EQ(e[0]->GetStructuralParent(), nullptr);

    // The search runs forward in document order and is confined to the element of the entry asked:
    // SEC finds the first PGE, ADD only the second, which lies inside it.
    EXPECT_EQ(e[0]->FindInElement(&StackEntry::IsPGE), pge);
    EXPECT_EQ(e[4]->FindInElement(&StackEntry::IsEmpty), e[5]);
    // The second predicate rules entries out. Both empty tags here are PGE, so nothing is left to
    // find.
    EXPECT_EQ(e[0]->FindInElement(&StackEntry::IsEmpty, &StackEntry::IsPGE), nullptr);
    // The entry asked is itself a candidate, so SEC finds itself.
    EXPECT_EQ(e[0]->FindInElement(&StackEntry::IsStyled), e[0]);
    EXPECT_EQ(e[7]->FindInElement(&StackEntry::IsTransparent), nullptr);   // an end tag
    EXPECT_EQ(e[6]->FindInElement(&StackEntry::IsPGE), nullptr);           // stops at </TXT>

    EXPECT_EQ(e[6]->GetPartOrSubpartValue(), "");
    // Only the nearest part or subpart is asked: a value on PRT alone does not show through an SPT
    // that has none. Code that fell back to PRT would give 3 here.
    ASSERT_TRUE(e[1]->SetAttribute("", "3"));
    EXPECT_EQ(e[6]->GetPartOrSubpartValue(), "");   // the SPT is nearer
    ASSERT_TRUE(e[2]->SetAttribute("", "3.2"));
    EXPECT_EQ(e[6]->GetPartOrSubpartValue(), "3.2");
    EXPECT_EQ(e[10]->GetPartOrSubpartValue(), "");   // after </PRT>
}

TEST_F(EntryQueriesTest, Justification) {
    struct Case {
        const char* markup;   // the last tag is asked
        // The results of GetOwnJustification and GetJustification: 0 none, 1 left, 2 centre, 3
        // right.
        int own, inherited;
    };
    // STL is centred by its definition, and an attribute on it or below it overrides that. An
    // unknown value such as X counts as none, so the enclosing STL's 2 is inherited. Where nothing
    // is set up to the root, the inherited answer is 1 while the own one stays 0. A list of two
    // values is read differently by the two methods: LEFT,CENTER gives 2 for the own value and 1
    // for the inherited one.
    const Case cases[] = {
        {"<SEC><TXT JUSTIFY=LEFT,CENTER>", 2, 1},
        {"<SEC><TXT JUSTIFY=right>", 3, 3},
        {"<SEC><TXT>", 0, 1},
        {"<SEC><STL>", 2, 2},
        {"<SEC><STL><TXT JUSTIFY=X>", 0, 2},
        {"<SEC><STL><TXT JUSTIFY=Left>", 1, 1},
        {"<SEC><LST JUSTIFY=RIGHT><TXT>", 0, 3},
    };
    for (const Case& c : cases) {
        // A fresh stack for each case, or the unclosed elements of the case before would hand down
        // their justification.
        TSGMLStack s;
        ASSERT_TRUE(s.LoadFromIni(ini, "SECTION.INI", *fonts));
        StackEntry* last = nullptr;
        std::string_view m = c.markup;
        for (std::size_t i = 0; (i = m.find('<', i)) != std::string_view::npos; ++i)
            last = s.AddTag(m.substr(i, m.find('>', i) - i + 1));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->GetOwnJustification(), c.own) << c.markup;
        EXPECT_EQ(last->GetJustification(), c.inherited) << c.markup;
    }
}

TEST_F(EntryQueriesTest, MarginsForLayoutAndPrinting) {
    auto e = Add("<SEC><LST LEFTMARGIN=0.5><TXT INDENT=0.25 JUSTIFY=CENTER>x</TXT>y</LST></SEC>");
    StackEntry* txt = e[2];
    int left = 0, right = 0, just = 0;
    // 0.16 * 96 = 15.36 and 0.5 * 96 = 48 twice; the root's inch is the page's.
    txt->GetMarginsInPixels(left, right, just, 96);
    // 15 comes from TXT, 48 from the definition of LST and 48 from its LEFTMARGIN attribute, which
    // adds to the definition's margin and does not replace it.
    EXPECT_EQ(left, 15 + 48 + 48);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(just, 2);
    double l = 0, r = 0, indent = 0;
    txt->GetMarginsAndIndent(l, r, indent);
    // For printing, the root's inch is counted too: 0.16 + 0.5 + 0.5 + 1.0 = 2.16. The right
    // margin consists of the root's inch alone.
    EXPECT_DOUBLE_EQ(l, 0.16 + 0.50 + 0.5 + 1.0);
    EXPECT_DOUBLE_EQ(r, 1.0);
    EXPECT_DOUBLE_EQ(indent, 0.25);
    // After </TXT> the text lies in LST.
    e[3]->GetMarginsInPixels(left, right, just, 96);
    // The margins are now those of LST, 48 + 48. Justification is 0 and not the default 1, since
    // LST sets none, and the indent of TXT ends with TXT.
    EXPECT_EQ(left, 96);
    EXPECT_EQ(just, 0);
    e[3]->GetMarginsAndIndent(l, r, indent);
    EXPECT_DOUBLE_EQ(indent, 0);
    EXPECT_DOUBLE_EQ(e[1]->GetLeftMargin(false), 1.0);
    EXPECT_DOUBLE_EQ(e[1]->GetLeftMargin(true), 0.5);
    EXPECT_DOUBLE_EQ(e[0]->GetLeftMargin(false), 1.0);

    // Values that are no measures count as 0; absurd ones stay in range.
    auto odd = Add("<SEC><LST LEFTMARGIN=inf><TXT LEFTMARGIN=1e300>");
    odd[2]->GetMarginsInPixels(left, right, just, 96);
    // 1e300 is held to 1000000 pixels before it is added, as converting such a double to int is
    // undefined. The 48 is the definition's half inch of LST, whose own inf adds 0.
    EXPECT_EQ(left, 15 + 1000000 + 48);
    EXPECT_DOUBLE_EQ(odd[1]->GetLeftMargin(false), 0.5);
}

TEST_F(EntryQueriesTest, TextColors) {
    auto e = Add("<SEC><RID><ADD><TST>x</TST></ADD></RID><TXT>y</TXT></SEC>");
    StackEntry* tst = e[3];
    // Inside ADD or DEL the kept revision colours win.
    tst->revisionFlags = SE_INADD;
    EXPECT_EQ(tst->GetTextColor(), kGreen);
    tst->revisionFlags = SE_INDEL;
    EXPECT_EQ(tst->GetTextColor(), kRed);
    tst->revisionFlags = SE_INADD | SE_INDEL;
    EXPECT_EQ(tst->GetTextColor(), kGreen);
    tst->revisionFlags = 0;
    // Else the nearest coloured ancestor that is no revision.
    EXPECT_EQ(tst->GetTextColor(), MakeColorRef(255, 0, 255));
    EXPECT_EQ(e[2]->GetTextColor(), kGreen);   // ADD's own colours
    EXPECT_EQ(e[1]->GetTextColor(), MakeColorRef(255, 0, 255));
    StackEntry* ridEnd = e[6];
    // The text after the end tag lies in SEC and gets 0. With true the end tag answers with the
    // colour of the element it closes.
    EXPECT_EQ(ridEnd->GetTextColor(false), 0u);
    EXPECT_EQ(ridEnd->GetTextColor(true), MakeColorRef(255, 0, 255));
    EXPECT_EQ(e[7]->GetTextColor(), 0u);
}

TEST_F(EntryQueriesTest, RevisionColorsWithoutDefinitionColoursAndKeptForTheRun) {
    auto e = Add("<SEC><TXT>x</TXT></SEC>");
    // Without the colour flag on the definitions the built-in red and green must be used.
    stack.Find("ADD")->kindFlags &= ~static_cast<std::uint32_t>(TK_HASCOLORS);
    stack.Find("DEL")->kindFlags &= ~static_cast<std::uint32_t>(TK_HASCOLORS);
    e[1]->revisionFlags = SE_INDEL;
    EXPECT_EQ(e[1]->GetTextColor(), kRed);
    e[1]->revisionFlags = SE_INADD;
    EXPECT_EQ(e[1]->GetTextColor(), kGreen);
    // The values were taken on first use: a later change does not reach them ...
    stack.Find("DEL")->SetColors("BLUE,WHITE");
    e[1]->revisionFlags = SE_INDEL;
    EXPECT_EQ(e[1]->GetTextColor(), kRed);
    // ... until the cache starts afresh.
    StackEntry::ResetRevisionStyleCache();
    // The first name given to SetColors is the text colour, hence blue and not white.
    EXPECT_EQ(e[1]->GetTextColor(), kBlue);
}

TEST_F(EntryQueriesTest, ScriptLevels) {
    auto e = Add("<SEC><SPS><SPS>a</SPS><SBS>b</SBS></SPS></SEC>");
    // SPS counts up and SBS counts down along the enclosing elements: two nested SPS give 2, and
    // an SBS inside one SPS gives 1 - 1 = 0.
    EXPECT_EQ(e[2]->GetScriptLevel(), 2);
    EXPECT_EQ(e[3]->GetScriptLevel(), 1);   // after the inner </SPS>
    EXPECT_EQ(e[4]->GetScriptLevel(), 0);
    EXPECT_EQ(e[0]->GetScriptLevel(), 0);
}

TEST_F(EntryQueriesTest, BuildLogFont) {
    // Positions used below: 1 ADD, 2 TXT, 5 HL2, 6 HL3, 8 DTE, 9 the end of DTE, 11 SBS.
    auto e = Add("<SEC><ADD><TXT>a</TXT></ADD><HL2><HL3>b</HL3><DTE>c</DTE></HL2><SBS>e</SBS></SEC>");
    StackEntry* txtInAdd = e[2];
    txtInAdd->revisionFlags = SE_INADD;
    kv::FontDescription f = txtInAdd->BuildLogFont(true);
    EXPECT_EQ(f.faceName, "Courier New");
    // Heights are negative, as in a Windows LOGFONT, where that means character height; weight 400
    // is normal and 700 bold.
    EXPECT_EQ(f.height, -10);
    EXPECT_EQ(f.weight, 400);
    EXPECT_EQ(f.underline, 1);
    EXPECT_EQ(f.strikeOut, 0);
    // Not marked as inside ADD: the ADD element is passed over.
    txtInAdd->revisionFlags = 0;
    f = txtInAdd->BuildLogFont(true);
    EXPECT_EQ(f.faceName, "Courier New");
    EXPECT_EQ(f.underline, 0);
    // ADD's font switched off: only the kept revision flags still underline.
    txtInAdd->revisionFlags = SE_INADD;
    stack.Find("ADD")->formatFlags |= TF_UNSTYLED;
    EXPECT_EQ(txtInAdd->BuildLogFont(true).underline, 1);
    // The argument decides whether the entry's own revision flags add their marks. With ADD's font
    // off and the argument false, nothing is left to underline the text.
    EXPECT_EQ(txtInAdd->BuildLogFont(false).underline, 0);

    // INHERIT takes the ancestors' bits; without it only persistent ones reach.
    f = e[6]->BuildLogFont(false);   // HL3 in HL2
    // The text of HL2 itself is italic at weight 400, as e[9] shows below, so the bold is HL3's
    // own and is combined with the italic.
    EXPECT_EQ(f.weight, 700);
    EXPECT_EQ(f.italic, 1);
    f = e[8]->BuildLogFont(false);   // DTE in HL2: inherited face, own bold only
    EXPECT_EQ(f.faceName, "Courier New");
    EXPECT_EQ(f.height, -10);
    EXPECT_EQ(f.weight, 700);
    EXPECT_EQ(f.italic, 0);
    f = e[9]->BuildLogFont(false);   // after </DTE>: HL2's text
    EXPECT_EQ(f.weight, 400);
    EXPECT_EQ(f.italic, 1);
    f = e[11]->BuildLogFont(false);  // SBS: its 8 points put into the root's face
    EXPECT_EQ(f.faceName, "Courier New");
    EXPECT_EQ(f.height, -8);
}

TEST_F(EntryQueriesTest, EndTagWithoutPartnerEndsTheChain) {
    auto e = Add("<SEC><SPS><TXT STYLE=BOLD>");
    // SEC, SPS and TXT are all open at this point, but no LST is. The stray end tag gets an entry
    // without a partner, and its queries must not fall back on the open elements around it.
    StackEntry* orphan = stack.AddTag("</LST>");
    ASSERT_NE(orphan, nullptr);
    ASSERT_EQ(orphan->partner, nullptr);
    EXPECT_EQ(orphan->GetContainingElement(), nullptr);
    EXPECT_FALSE(orphan->IsWithin("SEC"));
    EXPECT_EQ(orphan->FindEnclosingWhere(&StackEntry::IsSuperscript), nullptr);
    EXPECT_EQ(orphan->GetStructuralDefinition(), nullptr);
    EXPECT_TRUE(orphan->GetAncestors().empty());
    EXPECT_EQ(orphan->GetJustification(), 1);
    EXPECT_EQ(orphan->GetOwnJustification(), 0);
    EXPECT_FALSE(orphan->HasJustification());
    EXPECT_FALSE(orphan->IsStyled());
    EXPECT_FALSE(orphan->HasAttribute("STYLE"));
    EXPECT_EQ(orphan->GetScriptLevel(), 0);
    // The outputs start at 1, so that a method returning early without writing them would be
    // noticed.
    int l = 1, r = 1, j = 1;
    orphan->GetMarginsInPixels(l, r, j, 96);
    EXPECT_EQ(l + r + j, 0);
    double dl = 1, dr = 1, di = 1;
    orphan->GetMarginsAndIndent(dl, dr, di);
    EXPECT_EQ(dl + dr + di, 0);
    EXPECT_EQ(orphan->BuildLogFont(true).faceName, "");
    EXPECT_EQ(orphan->GetTextColor(), 0u);
    EXPECT_TRUE(prompt.shown.empty());
    (void)e;
}

} // namespace
