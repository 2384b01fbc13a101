/*
 * Checks how markup tags become stack entries and how those entries store, change and print their
 * attributes. Tag text goes through the fixture's stack, whose AddTag parses it into an entry or
 * gives null, and the tests then read or edit that entry. Helpers that take several tags at once
 * return the entries in markup order, so an index such as e[4] counts start and end tags alike.
 * Refused edits and broken entries are seen through the fixture's recorded prompts, whose number
 * grows over a test, so the order of the calls matters. The last test places the entries' markers
 * in a text buffer and reads text back from between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EntryTestSupport.h"
#include "document/TSGMLBuffer.h"
#include "document/TagDefinition.h"

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Copies names and values in list order, so comparing the result with an expected list also checks
// the order in which the attributes were written.
Attrs AttributesOf(const StackEntry* e) {
    Attrs out;
    for (const AttributeNode& a : e->attributes) out.emplace_back(a.name, a.value);
    return out;
}

// Adds nothing to its base; it only gives these tests a suite name of their own. The stack,
// prompt, INI and font objects used below come from the base fixture.
class StackEntryTest : public SectionStackTest {};

TEST_F(StackEntryTest, AttributeLexer) {
    // Both lengths lie above the cuts expected below: a value of 200 characters keeps 190, a name
    // of 70 keeps 60.
    const std::string longValue(200, 'v');
    const std::string longName(70, 'N');
    struct Case {
        std::string tag;
        Attrs expected;
        std::uint32_t styleFlags;
    };
    // The literal with control bytes is split into pieces because a hex escape takes every hex
    // digit after it: written in one piece, "\x05b" would be a single escape and the letter b
    // would be lost.
    const Case cases[] = {
        // A TAI value keeps its blanks.
        {"<TAI OPT=Phase Two>", {{"OPT", "Phase Two"}}, 0},
        {"<TAI OPT=\"Phase Two\">", {{"OPT", "Phase Two"}}, 0},
        {"<TXT INDENT=0.25 STYLE=BOLD>", {{"INDENT", "0.25"}, {"STYLE", "BOLD"}}, SE_BOLD},
        {"<TXT STYLE=italic,Underline>", {{"STYLE", "italic,Underline"}}, SE_ITALIC | SE_UNDERLINE},
        {"<TXT STYLE=BOLDER>", {{"STYLE", "BOLDER"}}, 0},
        // Quoted values keep blanks and "="; unquoted ones may hold "=".
        {"<URL HREF=\"http://h/p?id=5\">", {{"HREF", "http://h/p?id=5"}}, 0},
        {"<URL HREF=http://h/p?id=5>", {{"HREF", "http://h/p?id=5"}}, 0},
        {"<MTA NAME=\"a b = c\" CONTENT=x>", {{"NAME", "a b = c"}, {"CONTENT", "x"}}, 0},
        {"<MTA NAME = spaced>", {{"NAME", "spaced"}}, 0},
        // A trailing "/" of an unquoted value stays; an XML self-closing one goes.
        {"<URL HREF=http://h/>", {{"HREF", "http://h/"}}, 0},
        {"<URL HREF=\"http://h/\"/>", {{"HREF", "http://h/"}}, 0},
        // Names without a value have an empty one, trailing or not, as it is written.
        {"<TXT INDENT=0.5 STYLE>", {{"INDENT", "0.5"}, {"STYLE", ""}}, 0},
        {"<TXT INDENT=0.5 STYLE=>", {{"INDENT", "0.5"}, {"STYLE", ""}}, 0},
        {"<TXT JUSTIFY STYLE=BOLD>", {{"JUSTIFY", ""}, {"STYLE", "BOLD"}}, SE_BOLD},
        // Control bytes in a value become blanks.
        {"<URL HREF=\"a\x05" "b\x13" "c\x14" "d\te\">", {{"HREF", "a b c d e"}}, 0},
        // Entities are decoded; unknown ones and control characters stay as written.
        {"<URL HREF=\"a&amp;b&lt;c&gt;&quot;&apos;&#65;&#x42;&bogus;&#2;\">", {{"HREF", "a&b<c>\"'AB&bogus;&#2;"}}, 0},
        // Long values and names are cut.
        {"<URL HREF=" + longValue + ">", {{"HREF", std::string(190, 'v')}}, 0},
        {"<URL " + longName + "=1>", {{std::string(60, 'N'), "1"}}, 0},
        // A tag without an attribute list keeps none.
        {"<SEC X=1>", {}, 0},
        {"<TXT>", {}, 0},
    };
    for (const Case& c : cases) {
        StackEntry* e = stack.AddTag(c.tag);
        ASSERT_NE(e, nullptr) << c.tag;
        EXPECT_EQ(AttributesOf(e), c.expected) << c.tag;
        // The mask leaves out all other flag bits, so a case states only which of the three style
        // bits its STYLE value sets. BOLDER sets none, as a token must match as a whole.
        EXPECT_EQ(e->flags & (SE_BOLD | SE_ITALIC | SE_UNDERLINE), c.styleFlags) << c.tag;
    }
    // Cutting an overlong name or value, or dropping the list of a tag that takes none, happens
    // without a prompt.
    EXPECT_TRUE(prompt.shown.empty());
}

// A refused tag must leave no trace: the result is null, the list has no head and the entry table
// has not grown.
TEST_F(StackEntryTest, UnknownTagMakesNoEntry) {
    EXPECT_EQ(stack.AddTag("<XYZ A=1>"), nullptr);
    EXPECT_EQ(stack.AddTag("<sec>"), nullptr);   // names compare case-sensitively
    EXPECT_EQ(stack.AddTag(""), nullptr);
    EXPECT_EQ(stack.head, nullptr);
    EXPECT_EQ(stack.EntryTableSize(), 0u);
}

TEST_F(StackEntryTest, FormatInBothFormsAndBrackets) {
    // Indexes: 0 SEC, 1 PGE, 2 TXT, 3 TAB, 4 its end tag, 5 the end tag of TXT, 6 a second TXT
    // that stays open. The open one is needed to show the self-closing form of an unmatched start
    // tag.
    auto e = Add("<SEC><PGE><TXT JUSTIFY=LEFT STYLE=BOLD><TAB WIDTH=50 BORDERS=1></TAB></TXT><TXT>");
    StackEntry* pge = e[1];
    struct Case {
        const StackEntry* entry;
        bool bracket, xml;
        const char* text;
    };
    const Case cases[] = {
        {pge, false, false, "<PGE>"},
        {pge, false, true, "<PGE/>"},
        {pge, true, false, "[PGE]"},
        {pge, true, true, "[PGE/]"},
        {e[2], false, true, "<TXT JUSTIFY=LEFT STYLE=BOLD>"},
        {e[3], false, false, "<TAB WIDTH=50 BORDERS=1>"},
        {e[4], false, true, "</TAB>"},
        {e[4], true, false, "[/TAB]"},
        // An unmatched start tag closes itself in XML; an end tag never does.
        {e[6], false, true, "<TXT/>"},
        {e[5], true, true, "[/TXT]"},
    };
    // The first argument chooses square or angle brackets, the second the XML form. The slash for
    // self-closing goes before the closing bracket in either style.
    for (const Case& c : cases) EXPECT_EQ(c.entry->Format(c.bracket, c.xml), c.text) << c.text;

    // Nothing opened an LST, so the entry is made but has no partner. The missing partner must not
    // add a second slash in XML form.
    StackEntry* orphanEnd = stack.AddTag("</LST>");
    ASSERT_NE(orphanEnd, nullptr);
    EXPECT_EQ(orphanEnd->partner, nullptr);
    EXPECT_EQ(orphanEnd->Format(false, true), "</LST>");

    // Values are written as they are, in double quotes when they hold a blank; an empty
    // one leaves only its name; the unnamed part number shows as "=N".
    ASSERT_TRUE(e[6]->SetAttribute("INDENT", ""));
    ASSERT_TRUE(e[6]->SetAttribute("OPT", "a b"));
    // Attributes print in the order they were set. INDENT has an empty value and so prints without
    // an equals sign, which is also a form the lexer accepts.
    EXPECT_EQ(e[6]->Format(false, false), "<TXT INDENT OPT=\"a b\">");
    StackEntry* prt = stack.AddTag("<PRT>");
    ASSERT_TRUE(prt->SetAttribute("", "3"));
    EXPECT_EQ(prt->Format(false, false), "<PRT =3>");
}

TEST_F(StackEntryTest, EntryWithoutDefinitionReportsCorruption) {
    // Built without the stack and with a null definition, so the constructor itself raises the
    // first prompt.
    StackEntry e(nullptr, false);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "Corrupt StackEntry");
    EXPECT_EQ(prompt.shown[0].title, "Error");
    EXPECT_EQ(prompt.shown[0].icon, kv::PromptIcon::Stop);
    // The backslashes keep the question marks and the bracket from forming a trigraph, which older
    // language modes would replace with a brace.
    EXPECT_EQ(e.Format(false, false), "<\?\?\?>");
    EXPECT_EQ(e.Format(true, false), "[\?\?\?]");
    EXPECT_FALSE(e.IsTAB());
    EXPECT_EQ(e.GetName(), "");
    EXPECT_EQ(e.GetTableWidth(), -1);
    // One prompt from the constructor and five more over the five calls above make six. Each
    // answer is a harmless default instead of a read through the null definition.
    EXPECT_EQ(prompt.shown.size(), 6u);
}

TEST_F(StackEntryTest, SetAttributeKeepsTheTagSizeLimit) {
    StackEntry* e = stack.AddTag("<URL>");
    // The count for a tag without attributes is 6. Each attribute then adds its name, its value
    // and 2 more, and the total may reach 200 but not pass it.
    ASSERT_EQ(e->AttributeSize(), 6u);
    // 6 + 1 + 2 + 191 = 200: accepted.
    ASSERT_TRUE(e->SetAttribute("A", std::string(191, 'x')));
    EXPECT_EQ(e->AttributeSize(), 200u);
    EXPECT_TRUE(prompt.shown.empty());
    // Replacing the value with one a character longer makes 201.
    EXPECT_FALSE(e->SetAttribute("A", std::string(192, 'x')));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              "Unable to add this attribute; maximum tag size reached.\nPlease contact KORVANE customer support.");
    EXPECT_EQ(prompt.shown[0].title, "Error Adding Attribute");
    EXPECT_EQ(prompt.shown[0].icon, kv::PromptIcon::Stop);
    // A refused replacement keeps the old value whole; it is neither cut nor removed.
    EXPECT_EQ(e->GetAttribute("A"), std::string(191, 'x'));
    // A shorter value is fine; a new attribute that passes the limit is refused.
    EXPECT_TRUE(e->SetAttribute("A", std::string(180, 'x')));
    // The total stands at 6 + 1 + 2 + 180 = 189 after the shorter value. The 4 is the two letters
    // of the name plus the fixed 2, so one character less in the value fits exactly.
    EXPECT_FALSE(e->SetAttribute("BB", "12345678"));   // 189 + 4 + 8 = 201
    EXPECT_TRUE(e->SetAttribute("BB", "1234567"));     // 200
    EXPECT_EQ(e->attributes.size(), 2u);
    // Two refusals gave two prompts; the accepted changes between them gave none.
    EXPECT_EQ(prompt.shown.size(), 2u);
}

TEST_F(StackEntryTest, AttributeTokens) {
    struct Case {
        const char* start;    // STYLE value, "" for none
        bool add;
        const char* token;
        const char* result;   // "" when the attribute is gone
    };
    // Tokens are separated by commas and match as a whole and without regard to case. Adding one
    // that is present changes nothing, not even its case. Removing the last one removes the
    // attribute, and in "A,,BOLD" the empty element disappears along with A.
    const Case cases[] = {
        {"", true, "BOLD", "BOLD"},
        {"ITALIC", true, "BOLD", "ITALIC,BOLD"},
        {"BOLDER", true, "BOLD", "BOLDER,BOLD"},
        {"ITALIC,bold", true, "BOLD", "ITALIC,bold"},
        {"ITALIC,BOLD", false, "ITALIC", "BOLD"},
        {"BOLD", false, "BOLD", ""},
        {"BOLDER,X", false, "BOLD", "BOLDER,X"},
        {"A,Bold,C", false, "BOLD", "A,C"},
        {"A,,BOLD", false, "A", "BOLD"},
    };
    for (const Case& c : cases) {
        // An empty start value means a tag with no STYLE at all, which is a different starting
        // point from STYLE with an empty value.
        StackEntry* e = stack.AddTag(*c.start ? std::string("<TXT STYLE=") + c.start + ">" : std::string("<TXT>"));
        if (c.add) EXPECT_TRUE(e->AddAttributeToken("STYLE", c.token));
        else e->RemoveAttributeToken("STYLE", c.token);
        // The result is optional, so a removed attribute can be told from one that is present but
        // empty.
        auto value = e->GetAttribute("STYLE");
        if (*c.result) EXPECT_EQ(value, std::string(c.result)) << c.start << " " << c.token;
        else EXPECT_FALSE(value.has_value()) << c.start << " " << c.token;
        // The style bits follow the value.
        EXPECT_EQ((e->flags & SE_BOLD) != 0, StackEntry::ValueHasToken(value.value_or(""), "BOLD"));
    }
    EXPECT_TRUE(prompt.shown.empty());

    StackEntry* e = stack.AddTag("<TXT>");
    ASSERT_TRUE(e->SetAttribute("A", std::string(185, 'x')));   // 194
    // A new attribute pays for its name, the fixed 2 and the token; a token added to an existing
    // value pays only for a comma and itself.
    EXPECT_FALSE(e->AddAttributeToken("BB", "xyz"));              // 194 + 4 + 3 = 201
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(e->AddAttributeToken("A", "12345"));              // 194 + 1 + 5 = 200
    EXPECT_FALSE(e->AddAttributeToken("A", "1"));
    // The total is already 200, yet the call succeeds: presence is checked before size, so a token
    // that is there needs no room and raises no prompt.
    EXPECT_TRUE(e->AddAttributeToken("A", "12345"));              // already there: no change
    EXPECT_EQ(prompt.shown.size(), 2u);
    EXPECT_TRUE(e->AttributeHasToken("A", "12345"));
}

TEST_F(StackEntryTest, AttributeReadersAndEndTags) {
    // Indexes: 1 is TXT, the start tags of the four tables are 2, 4, 6 and 8 with their end tags
    // between them, and the last entry is the end tag of TXT.
    auto e = Add("<SEC><TXT INDENT=0.25 JUSTIFY=left,CENTER LEFTMARGIN=x><TAB WIDTH=50></TAB><TAB WIDTH=0></TAB>"
                 "<TAB WIDTH=101></TAB><TAB></TAB></TXT>");
    StackEntry* txt = e[1];
    double d = 7;
    // The result tells whether the attribute exists, not whether it holds a number: LEFTMARGIN=x
    // gives true and 0. The last argument decides what a missing attribute does to the output:
    // true sets it to 0, false leaves it as it was.
    EXPECT_TRUE(txt->GetAttributeDouble("INDENT", d, true));
    EXPECT_DOUBLE_EQ(d, 0.25);
    EXPECT_TRUE(txt->GetAttributeDouble("LEFTMARGIN", d, true));
    EXPECT_DOUBLE_EQ(d, 0);
    d = 7;
    EXPECT_FALSE(txt->GetAttributeDouble("WIDTH", d, false));
    EXPECT_DOUBLE_EQ(d, 7);
    EXPECT_FALSE(txt->GetAttributeDouble("WIDTH", d, true));
    EXPECT_DOUBLE_EQ(d, 0);
    int i = 5;
    // Read as an integer, 0.25 gives 0. The starting value 5 shows that the output was really
    // written.
    EXPECT_TRUE(txt->GetAttributeInt("INDENT", i, true));
    EXPECT_EQ(i, 0);
    std::string s = "keep";
    EXPECT_FALSE(txt->GetAttribute("STYLE", s, false));
    EXPECT_EQ(s, "keep");

    // An end tag answers from its start tag.
    StackEntry* txtEnd = e.back();
    EXPECT_TRUE(txtEnd->HasAttribute("JUSTIFY"));
    EXPECT_FALSE(txtEnd->AttributeHasToken("justify", "CENTER"));   // names are case-sensitive
    EXPECT_TRUE(txtEnd->AttributeHasToken("JUSTIFY", "center"));
    EXPECT_FALSE(txtEnd->AttributeHasToken("JUSTIFY", "CENT"));

    // A width from 1 to 100 would be used as given; here 50 is. The values 0 and 101 and a missing
    // WIDTH all give 100, and a tag that is no table gives -1.
    EXPECT_EQ(e[2]->GetTableWidth(), 50);
    EXPECT_EQ(e[4]->GetTableWidth(), 100);
    EXPECT_EQ(e[6]->GetTableWidth(), 100);
    EXPECT_EQ(e[8]->GetTableWidth(), 100);
    EXPECT_EQ(txt->GetTableWidth(), -1);

    txt->RemoveAttribute("INDENT");
    EXPECT_FALSE(txt->HasAttribute("INDENT"));
    EXPECT_EQ(txt->attributes.size(), 2u);
}

TEST_F(StackEntryTest, SetMarginAttributeRange) {
    // TXT has a left margin of 0.16 inch: the sum must lie in 0 to 4.
    struct Case {
        double value;
        bool set;
        const char* text;
    };
    // With the 0.16 margin the sums are 0.41, 0, 3.66, -0.01 and 4.06, so the lower bound itself
    // is accepted. An accepted value is stored with two decimals.
    const Case cases[] = {
        {0.25, true, "0.25"}, {-0.16, true, "-0.16"}, {3.5, true, "3.50"},
        {-0.17, false, ""},   {3.9, false, ""},
    };
    for (const Case& c : cases) {
        StackEntry* e = stack.AddTag("<TXT>");
        EXPECT_EQ(e->SetMarginAttribute(c.value, "INDENT"), c.set) << c.value;
        if (c.set) EXPECT_EQ(e->GetAttribute("INDENT"), std::string(c.text));
        else EXPECT_FALSE(e->HasAttribute("INDENT"));
    }
    // A tag without margins: the value alone counts.
    StackEntry* itm = stack.AddTag("<TAB>");
    // The upper bound is accepted as well: 0 + 4.0 = 4.0.
    EXPECT_TRUE(itm->SetMarginAttribute(4.0, "LEFTMARGIN"));
    EXPECT_EQ(itm->GetAttribute("LEFTMARGIN"), std::string("4.00"));
}

TEST_F(StackEntryTest, FindByNameIgnoresCase) {
    // Indexes: 1 and 2 are the first TXT pair, 3 is LST, 4 and 5 the inner TXT pair, 6 the end of
    // LST, 7 the end of SEC.
    auto e = Add("<SEC><TXT></TXT><LST><TXT></TXT></LST></SEC>");
    EXPECT_EQ(e[0]->FindNextByName("txt", false), e[1]);
    // The search begins with the entry it is called on, so e[2] finds itself. With true only start
    // tags count, and the next line therefore moves on to e[4].
    EXPECT_EQ(e[2]->FindNextByName("TXT", false), e[2]);
    EXPECT_EQ(e[2]->FindNextByName("TXT", true), e[4]);
    EXPECT_EQ(e[7]->FindPreviousByName("Txt", true), e[4]);
    EXPECT_EQ(e[7]->FindPreviousByName("LST", false), e[6]);
    EXPECT_EQ(e[1]->FindPreviousByName("LST", false), nullptr);
    EXPECT_EQ(e[0]->FindNextByName("PGE", false), nullptr);
}

TEST_F(StackEntryTest, DefinitionForwarders) {
    auto e = Add("<SEC><AST><TXT>");
    EXPECT_EQ(e[0]->GetName(), "SEC");
    EXPECT_EQ(e[0]->GetDescription(), "Section File");
    EXPECT_EQ(e[1]->GetEntityText(), std::string(74, '*'));
    EXPECT_EQ(e[2]->GetEntityText(), "");
    EXPECT_TRUE(e[0]->AllowsChild("PRT"));
    EXPECT_FALSE(e[0]->AllowsChild("TXT"));
    EXPECT_TRUE(e[2]->AllowsAttribute("INDENT"));
    EXPECT_FALSE(e[2]->AllowsAttribute("indent"));
    int l = 0, r = 0;
    bool c = true;
    // Margins of 1.0 inch at 96 pixels to the inch give 96. The flag starts as true, so the test
    // shows that it is cleared.
    e[0]->GetDefinitionMarginsInPixels(l, r, c, 96);
    EXPECT_EQ(l, 96);
    EXPECT_EQ(r, 96);
    EXPECT_FALSE(c);
    auto font = e[0]->CreateDefinitionFont();
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->faceName, "Courier New");
    EXPECT_EQ(font->height, -10);
    EXPECT_EQ(e[2]->CreateDefinitionFont(), std::nullopt);
    EXPECT_EQ(e[0]->WriteMarker(), EncodeTagMarker(e[0]->ref, false));
    // Decoding the marker text must give back the entry's reference number, as this number is how
    // a marker in the text leads to its entry.
    EXPECT_EQ(DecodeMarkerRef(e[2]->MarkerText().data()), e[2]->ref);
}

TEST_F(StackEntryTest, ContentTextBetweenTheMarkers) {
    TSGMLBuffer buffer;
    ASSERT_TRUE(buffer.LoadFromIni(ini, "SECTION.INI", *fonts));
    std::vector<StackEntry*> e;
    std::string_view markup = "<SEC><TXT>ab<DEL>cd</DEL>ef<PGE></TXT><LST>g</SEC>";
    // Tags become an entry plus its marker, and the text between them is inserted as it is. Each
    // "<" in the literal needs its ">", as a failed search gives npos and end + 1 would wrap to 0,
    // starting the loop over.
    for (std::size_t i = 0; i < markup.size();) {
        if (markup[i] == '<') {
            std::size_t end = markup.find('>', i);
            StackEntry* entry = buffer.AddTag(markup.substr(i, end - i + 1));
            ASSERT_NE(entry, nullptr);
            ASSERT_GT(buffer.InsertText(-1, entry->MarkerText(), true, false), 0);
            e.push_back(entry);
            i = end + 1;
        } else {
            std::size_t end = markup.find('<', i);
            ASSERT_GT(buffer.InsertText(-1, markup.substr(i, end - i), true, false), 0);
            i = end;
        }
    }
    long pos = -1;
    // The deleted "cd" and the markers inside TXT are left out. The same content and position must
    // come from a forward search from the start and a backward one from the end.
    EXPECT_EQ(e[1]->GetContentText(buffer, 0, 1, &pos), "abef");
    EXPECT_EQ(pos, 10);
    // Reset so that the value left by the first call cannot satisfy the second check.
    pos = -1;
    EXPECT_EQ(e[1]->GetContentText(buffer, buffer.Length(), -1, &pos), "abef");
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(e[2]->GetContentText(buffer, 0, 1), "");    // all of it deleted
    EXPECT_EQ(e[4]->GetContentText(buffer, 0, 1), "");    // EMPTY
    EXPECT_EQ(e[6]->GetContentText(buffer, 0, 1), "");    // no partner
    EXPECT_EQ(e[1]->GetContentText(buffer, 40, 1), "");   // not after the start
}

} // namespace
