/*
 * Checks the built-in string table, which holds messages, markup templates and the three tag sets,
 * by comparing chosen ids with their exact text. Lookups by id give a pointer, null for an unknown
 * id, or text with a default. The tag sets are read through TSGMLArray, which gathers the strings
 * of one tag into an entry, and are compared with each other entry by entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "document/TSGMLArray.h"
#include "resources/StringTable.h"

namespace {

TEST(StringTableTest, SpotChecks) {
    struct Case {
        unsigned id;
        const char* text;
    };
    // Tag-set ids are built from the set and the entry number. 21000 holds the number of tags,
    // 21001 the first tag of set 1, and the rules lie 100 higher: 21137 is for entry 37 of set 1,
    // 22137 for the same entry of set 2.
    const Case cases[] = {
        {104, "Windows sockets initialization failed."},
        {137, "Could not open file %s. It may already be in use by another program."},
        {320, "BLACK,BLUE,GREEN,RED,ORANGE,CYAN,MAGENTA,YELLOW,GRAY,LIGHTGRAY,LIGHTBLUE,LIGHTRED,LIGHTCYAN,"
              "LIGHTMAGENTA,LIGHTYELLOW,WHITE"},
        {21000, "55"},
        {21001, "ADD=Addition,TRANSPARENT||Inherit,0,UNDERLINE,PERSIST|GREEN,WHITE"},
        {21031, "PGE=Page Break,EMPTY"},
        {21137, "HDR,DTE,NTE,SCN,STL,PRT,&END,END,&EOD,EOD,MTA,NTE,TOC,PGE"},
        {22137, "ALLTAGS"},
        {23147, "PCDATA,RID,SRF,SUB"},
        {57344, "KVEditor"},
        {59140, "OVR"},
        // Escapes stand for the real control characters.
        {107, "Unable to %s all tailoring options; file will be opened for reading only.\n"
              "Please contact KORVANE customer support."},
        {217, "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
              "<?xml-stylesheet type=\"text/xsl\" href=\"%s\"?>\r\n"},
        // Markup templates keep byte 20 between their tags.
        {121, "<REF><ORG>%s</ORG>\x14\x14<RID>%s</RID><RTL>%s</RTL>\x14\x14</REF>"},
        {126, "<RTL>%s</RTL>\x14"},
    };
    for (const Case& c : cases) {
        const std::string* s = LoadString(c.id);
        // Must stop the test on a missing id, because the next line reads through the pointer.
        ASSERT_NE(s, nullptr) << c.id;
        EXPECT_EQ(*s, c.text) << c.id;
    }
}

TEST(StringTableTest, MissingIdsGiveNoneOrTheDefault) {
    EXPECT_EQ(LoadString(0), nullptr);
    EXPECT_EQ(LoadString(21056), nullptr);        // past the 55 tags
    EXPECT_EQ(LoadString(23113), nullptr);        // HDR has no rules in set 3
    // The default is used only when the id is missing, and it is empty unless given; an existing
    // id ignores it.
    EXPECT_EQ(LoadStringOr(99999, "fallback"), "fallback");
    EXPECT_EQ(LoadStringOr(99999), "");
    EXPECT_EQ(LoadStringOr(57344, "x"), "KVEditor");
}

TEST(StringTableTest, WholeSubpartTemplateEndsWithTheReferenceTemplate) {
    const std::string& subpart = *LoadString(127);
    const std::string& ref = *LoadString(121);
    // A search backwards from position 0 can match only at the start, so a result of 0 means that
    // the text begins with this prefix.
    EXPECT_EQ(subpart.rfind("<SPT><TTL>1.1   REFERENCES</TTL>\x14<NTE>\x14<AST/>\x14", 0), 0u);
    // The 6 is the length of "</SPT>". The tail must equal the reference template, so a change to
    // one of the two strings has to be made in both.
    EXPECT_EQ(subpart.substr(subpart.size() - ref.size() - 6), ref + "</SPT>");
}

// The three sets hold the same tags in the same order and differ only where stated.
TEST(StringTableTest, BuiltInSetsAreConsistent) {
    ASSERT_EQ(TSGMLArray::TagSetCount(), 55);
    // Entries count from 1, so 56 is the first number past the end.
    EXPECT_FALSE(TSGMLArray::LoadTagSetEntry(1, 56));
    // Indexed by set number; places 0 and 1 stay unused, since set 1 is what the others are
    // compared with.
    int differences[4] = {};
    for (int i = 1; i <= 55; ++i) {
        auto one = TSGMLArray::LoadTagSetEntry(1, i);
        ASSERT_TRUE(one) << i;
        EXPECT_FALSE(one->codes.empty()) << i;
        for (int set = 2; set <= 3; ++set) {
            auto other = TSGMLArray::LoadTagSetEntry(set, i);
            ASSERT_TRUE(other) << set << ":" << i;
            EXPECT_EQ(other->tag, one->tag);
            EXPECT_EQ(other->codes, one->codes);
            EXPECT_EQ(other->fonts, one->fonts);
            EXPECT_EQ(other->attributes, one->attributes);
            EXPECT_EQ(other->entities, one->entities);
            // An entry counts once even when both its margins and its colours differ. Rules are
            // not compared in this loop; they may differ between the sets.
            if (other->margins != one->margins || other->colors != one->colors) ++differences[set];
        }
    }
    // Set 2: HDR, LST, NTE, NPR, RTL, TST. Set 3 also ITM and ORG.
    EXPECT_EQ(differences[2], 6);
    // The six tags of set 2 plus two more.
    EXPECT_EQ(differences[3], 8);

    auto ast = TSGMLArray::LoadTagSetEntry(1, 2);
    EXPECT_EQ(ast->tag, "&AST");
    EXPECT_EQ(ast->entities, std::string(74, '*'));
    auto rtl2 = TSGMLArray::LoadTagSetEntry(2, 36), rtl3 = TSGMLArray::LoadTagSetEntry(3, 36);
    EXPECT_EQ(rtl2->margins, "2.0,0");
    EXPECT_EQ(rtl3->margins, "1.0,0");
    // Entry 13 has no rules string in set 3, and a missing string reads as an empty value rather
    // than making the entry fail.
    EXPECT_EQ(TSGMLArray::LoadTagSetEntry(3, 13)->rules, "");   // HDR
    EXPECT_EQ(TSGMLArray::LoadTagSetEntry(2, 13)->rules, "ALLTAGS");
}

} // namespace
