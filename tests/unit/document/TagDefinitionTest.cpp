/*
 * Checks how a TagDefinition turns the text values of a tag table (font, colours, margins,
 * attributes, rules) into flags and typed fields, and how it writes or computes results from them.
 * Tables of cases feed one value each to a fresh definition and compare the fields, the flag bits
 * and, for fonts, the text written back. The remaining tests apply several values to one
 * definition, to show what a later call replaces, keeps or clears. An empty value has a different
 * effect for each kind, so the tests pin each one down: it leaves a font alone, removes colours,
 * sets no margins, allows no attribute and allows every child.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "document/ColorTable.h"
#include "document/TagDefinition.h"

namespace {

// White and black are the background and foreground used when a colour name is missing or unknown.
constexpr std::uint32_t kWhite = MakeColorRef(255, 255, 255);
constexpr std::uint32_t kBlack = 0;

// A definition without description, entity text or flags, so that what a test finds set comes from
// the name or from the call under test.
TagDefinition Plain(std::string_view name = "TXT") { return TagDefinition(name, std::nullopt, false, false, std::nullopt); }

// Kinds follow from the exact upper-case name: "DEL" sets two bits, "del" none. A name can also
// carry a general and a specific kind, as HDR and SPT do.
TEST(TagDefinitionTest, ConstructorSetsKindsFromTheNameAndArguments) {
    struct Case {
        const char* name;
        std::uint32_t kinds;
    };
    const Case cases[] = {
        {"DEL", TK_DEL | TK_MARKUP},   {"ADD", TK_ADD | TK_MARKUP}, {"CHG", TK_MARKUP},
        {"HL1", TK_MARKUP},            {"HL2", 0},                  {"NTE", TK_NOTE},
        {"HDR", TK_NOTE | TK_HDR},     {"PRT", TK_PARTORSUBPART},   {"SPT", TK_PARTORSUBPART | TK_SPT},
        {"TAB", TK_TAB},               {"NUP", TK_NUP},             {"PGE", TK_PGE},
        {"sec", 0},                    {"del", 0},                  {"TXT", 0},
    };
    // The whole word is compared, so an extra bit fails as well as a missing one.
    for (const Case& c : cases) EXPECT_EQ(Plain(c.name).kindFlags, c.kinds) << c.name;

    TagDefinition def("PGE", "Page Break", true, false, std::nullopt);
    EXPECT_EQ(def.description, "Page Break");
    EXPECT_EQ(def.kindFlags, TK_PGE | TK_EMPTY);
    EXPECT_EQ(def.formatFlags, 0xE0u);
    EXPECT_FALSE(def.font);
    EXPECT_FALSE(def.foreground);

    TagDefinition entity("&END", "", true, true, "-- End of Section --");
    EXPECT_EQ(entity.description, "&END");   // no description: the name
    // The two booleans give EMPTY and TRANSPARENT, and a non-empty entity text gives ENTITY.
    EXPECT_EQ(entity.kindFlags, TK_ENTITY | TK_EMPTY | TK_TRANSPARENT);
    std::string text = "untouched";
    EXPECT_TRUE(entity.GetEntityText(text));
    EXPECT_EQ(text, "-- End of Section --");

    // An empty entity text counts as none: the kind bit stays off, and GetEntityText returns false
    // without touching the caller's string.
    TagDefinition noEntity("AST", "Asterisk", true, false, "");
    EXPECT_FALSE(noEntity.entityText);
    EXPECT_EQ(noEntity.kindFlags & TK_ENTITY, 0u);
    text = "untouched";
    EXPECT_FALSE(noEntity.GetEntityText(text));
    EXPECT_EQ(text, "untouched");
}

// A font value is a face, a size and keywords, separated by commas. The face matches regardless of
// case and is stored in its installed spelling, so "arial" becomes "Arial". Sizes are stored as
// negative heights, 12 as -12, and 0 means that the size is inherited.
TEST(TagDefinitionTest, FontValueGrammar) {
    auto fonts = kv::FixedFontCatalog::Standard();
    // Limits the comparison to the bits a font value controls, so that other format bits do not
    // have to be repeated in the rows.
    constexpr std::uint32_t kFontBits = TF_STYLEBITS | TF_PERSIST | TF_INHERITBITS | TF_HASFONT;
    struct Case {
        const char* value;
        const char* face;
        std::int32_t height;
        std::int32_t weight;
        std::uint32_t format;       // bits of kFontBits
        std::uint32_t script;       // TK_SUPERSCRIPT / TK_SUBSCRIPT
        const char* written;        // FontValue afterwards
    };
    // The last column is what FontValue writes afterwards. Its keywords have a fixed order, so
    // "SUPERSCRIPT,INHERIT" comes back as "INHERIT,SUPERSCRIPT". A size written with a minus sign
    // gives the same height as one without.
    const Case cases[] = {
        {"Inherit,0,BOLD", "Inherit", 0, 700, TF_INHERITFACE | TF_INHERITHEIGHT | TF_HASFONT | TF_BOLD, 0,
         "Inherit,0,BOLD"},
        {"Courier New,10", "Courier New", -10, 400, TF_HASFONT, 0, "Courier New,10"},
        {"inherit,0,UNDERLINE,PERSIST", "Inherit", 0, 400,
         TF_INHERITFACE | TF_INHERITHEIGHT | TF_HASFONT | TF_UNDERLINE | TF_PERSIST, 0, "Inherit,0,UNDERLINE,PERSIST"},
        {"arial,12,ITALIC,STRIKEOUT,INHERIT", "Arial", -12, 400, TF_HASFONT | TF_ITALIC | TF_STRIKEOUT | TF_INHERIT, 0,
         "Arial,12,ITALIC,STRIKEOUT,INHERIT"},
        {"Inherit,8,SUPERSCRIPT,INHERIT", "Inherit", -8, 400, TF_INHERITFACE | TF_HASFONT | TF_INHERIT, TK_SUPERSCRIPT,
         "Inherit,8,INHERIT,SUPERSCRIPT"},
        {"Inherit,8,SUBSCRIPT", "Inherit", -8, 400, TF_INHERITFACE | TF_HASFONT, TK_SUBSCRIPT, "Inherit,8,SUBSCRIPT"},
        // An unknown face takes the first installed one.
        {"Wingdings,11", "Courier New", -11, 400, TF_HASFONT, 0, "Courier New,11"},
        // Malformed sizes read as 0, that is inherited.
        {"Arial,abc", "Arial", 0, 400, TF_HASFONT | TF_INHERITHEIGHT, 0, "Arial,0"},
        {"Arial,", "Arial", 0, 400, TF_HASFONT | TF_INHERITHEIGHT, 0, "Arial,0"},
        {"Arial,99999999999999999999", "Arial", 0, 400, TF_HASFONT | TF_INHERITHEIGHT, 0, "Arial,0"},
        {"Arial,-12", "Arial", -12, 400, TF_HASFONT, 0, "Arial,12"},
        {"Arial, 14x", "Arial", -14, 400, TF_HASFONT, 0, "Arial,14"},
        // Keywords are case-sensitive and need their comma.
        {"Arial,10,bold", "Arial", -10, 400, TF_HASFONT, 0, "Arial,10"},
        {"Arial,BOLD", "Arial", 0, 400, TF_HASFONT | TF_INHERITHEIGHT, 0, "Arial,0"},
        // No comma: an all-zero description, and weight 0 is not bold.
        {"Arial", "", 0, 0, TF_HASFONT | TF_INHERITFACE | TF_INHERITHEIGHT, 0, ",0"},
    };
    for (const Case& c : cases) {
        // A new definition for each row keeps the flags of one value from hiding a fault in the
        // next.
        TagDefinition def = Plain();
        def.ApplyFont(c.value, *fonts);
        ASSERT_TRUE(def.font) << c.value;
        EXPECT_EQ(def.font->faceName, c.face) << c.value;
        EXPECT_EQ(def.font->height, c.height) << c.value;
        EXPECT_EQ(def.font->weight, c.weight) << c.value;
        EXPECT_EQ(def.font->width, 0) << c.value;
        EXPECT_EQ(def.formatFlags & kFontBits, c.format) << c.value;
        EXPECT_EQ(def.kindFlags & (TK_SUPERSCRIPT | TK_SUBSCRIPT), c.script) << c.value;
        EXPECT_EQ(def.FontValue(), c.written) << c.value;
    }
}

TEST(TagDefinitionTest, FontValueReplacesTheOldOneAndEmptyChangesNothing) {
    auto fonts = kv::FixedFontCatalog::Standard();
    TagDefinition def = Plain();
    // An empty font value is ignored, whereas ApplyColors with an empty value takes existing
    // colours away.
    def.ApplyFont("", *fonts);
    EXPECT_FALSE(def.font);
    EXPECT_EQ(def.formatFlags, 0xE0u);

    def.ApplyFont("Inherit,8,SUPERSCRIPT,PERSIST,INHERIT", *fonts);
    // This value names a face and a size and has none of the earlier keywords, so the bits set by
    // the first value must be cleared, not merged.
    def.ApplyFont("Times New Roman,12,BOLD", *fonts);
    EXPECT_EQ(def.font->faceName, "Times New Roman");
    EXPECT_EQ(def.formatFlags & (TF_PERSIST | TF_INHERIT | TF_INHERITFACE | TF_INHERITHEIGHT), 0u);
    EXPECT_EQ(def.kindFlags & TK_SUPERSCRIPT, 0u);
    EXPECT_NE(def.formatFlags & TF_BOLD, 0u);
}

// FontValue has just the BOLD keyword for weight. Weights 600 and 700 are therefore written alike,
// and reading BOLD back gives 700.
TEST(TagDefinitionTest, BoldMeansWeight600OrMore) {
    struct Case {
        std::int32_t weight;
        bool bold;
    };
    for (Case c : {Case{0, false}, Case{400, false}, Case{500, false}, Case{600, true}, Case{700, true}}) {
        kv::FontDescription font;
        font.faceName = "Arial";
        font.height = -10;
        font.weight = c.weight;
        TagDefinition def = Plain();
        def.SetFont(font, false, false, false, false);
        EXPECT_EQ((def.formatFlags & TF_BOLD) != 0, c.bold) << c.weight;
        EXPECT_EQ(def.FontValue(), c.bold ? "Arial,10,BOLD" : "Arial,10") << c.weight;
    }
}

// Passing a font description directly must lead to the same normalised form as parsing a value:
// "Inherit" recognised regardless of case, height negative, width 0.
TEST(TagDefinitionTest, SetFontAndClearFont) {
    kv::FontDescription font;
    font.faceName = "inherit";
    font.height = 12;      // made negative
    font.width = 7;        // dropped
    font.italic = 1;
    TagDefinition def = Plain();
    def.SetFont(font, true, true, false, true);
    EXPECT_EQ(def.font->height, -12);
    EXPECT_EQ(def.font->width, 0);
    // The inherited-height bit is in the mask but not in the expected value, because a height of
    // 12 was given.
    EXPECT_EQ(def.formatFlags & (TF_INHERITFACE | TF_INHERITHEIGHT | TF_INHERIT | TF_PERSIST | TF_HASFONT | TF_ITALIC),
              TF_INHERITFACE | TF_INHERIT | TF_PERSIST | TF_HASFONT | TF_ITALIC);
    EXPECT_EQ(def.kindFlags & (TK_SUPERSCRIPT | TK_SUBSCRIPT), TK_SUBSCRIPT);

    font.faceName = "Arial";
    font.height = 0;
    font.italic = 0;
    // The inherit bits are worked out anew from the description: a real face clears one, and
    // height 0 sets the other.
    def.SetFont(font, false, false, false, false);
    EXPECT_EQ(def.formatFlags & (TF_INHERITFACE | TF_INHERITHEIGHT | TF_INHERIT | TF_PERSIST | TF_ITALIC),
              TF_INHERITHEIGHT);

    font.height = INT_MIN;   // never negated into overflow
    def.SetFont(font, false, false, false, false);
    // INT_MIN has no positive counterpart in an int. The nearest height that can change sign
    // without overflow is -INT_MAX.
    EXPECT_EQ(def.font->height, -INT_MAX);

    // Cleared beforehand so that the check below proves ClearFont sets them. A definition without
    // a font inherits both face and size.
    def.formatFlags &= ~TF_INHERITBITS;
    def.ClearFont();
    EXPECT_FALSE(def.font);
    EXPECT_EQ(def.formatFlags & (TF_HASFONT | TF_PERSIST | TF_STYLEBITS), 0u);
    EXPECT_EQ(def.formatFlags & TF_INHERITBITS, TF_INHERITBITS);
    EXPECT_FALSE(def.CreateFont());
}

// An inherited face or size cannot be handed to a font as it stands, so CreateFont fills in
// Courier New and -10 and keeps the other attributes, here italic.
TEST(TagDefinitionTest, CreateFontSubstitutesInheritedFaceAndSize) {
    auto fonts = kv::FixedFontCatalog::Standard();
    TagDefinition def = Plain();
    def.ApplyFont("Inherit,0,ITALIC", *fonts);
    auto made = def.CreateFont();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->faceName, "Courier New");
    EXPECT_EQ(made->height, -10);
    EXPECT_EQ(made->italic, 1);
    EXPECT_EQ(def.font->faceName, "Inherit");   // the description itself stays
    EXPECT_EQ(def.font->height, 0);

    // A face and size that are given pass through unchanged.
    def.ApplyFont("Arial,14", *fonts);
    EXPECT_EQ(def.CreateFont()->faceName, "Arial");
    EXPECT_EQ(def.CreateFont()->height, -14);
}

// The value is a foreground and a background name. Case and surrounding spaces do not matter, and
// each half falls back on its own: "RED,NOSUCH" keeps red and takes a white background.
TEST(TagDefinitionTest, ColorValueGrammar) {
    struct Case {
        const char* value;
        std::uint32_t fore, back;
    };
    const Case cases[] = {
        {"magenta,white", MakeColorRef(127, 0, 127), kWhite},
        {"GREEN,WHITE", MakeColorRef(0, 127, 0), kWhite},
        {"ORANGE,LIGHTGRAY", MakeColorRef(236, 79, 0), MakeColorRef(192, 192, 192)},
        {"PURPLE", kBlack, kWhite},             // unknown: the defaults
        {"LIGHTBLUE", MakeColorRef(0, 0, 255), kWhite},
        {"RED,NOSUCH", MakeColorRef(127, 0, 0), kWhite},
        {",BLUE", kBlack, MakeColorRef(0, 0, 127)},
        {" red , yellow ", MakeColorRef(127, 0, 0), MakeColorRef(127, 127, 0)},
        {"LIGHTMAGENTAX,WHITE", kBlack, kWhite}, // names are compared whole
    };
    for (const Case& c : cases) {
        TagDefinition def = Plain();
        def.ApplyColors(c.value);
        // The flag records that a value was given, even when neither name is known.
        EXPECT_NE(def.kindFlags & TK_HASCOLORS, 0u) << c.value;
        ASSERT_TRUE(def.foreground && def.background) << c.value;
        EXPECT_EQ(*def.foreground, c.fore) << c.value;
        EXPECT_EQ(*def.background, c.back) << c.value;
    }
    TagDefinition def = Plain();
    def.ApplyColors("RED,WHITE");
    // An empty value removes the colours set just before, along with the flag.
    def.ApplyColors("");
    EXPECT_EQ(def.kindFlags & TK_HASCOLORS, 0u);
    EXPECT_FALSE(def.foreground);
    EXPECT_FALSE(def.background);
}

// The second argument is the name to use when the first is absent or unknown. If that is unknown
// too, the result is 0, black.
TEST(TagDefinitionTest, ColorFromNameFallsBackToTheDefaultThenBlack) {
    EXPECT_EQ(ColorFromName("lightcyan", "WHITE"), MakeColorRef(0, 255, 255));
    EXPECT_EQ(ColorFromName(std::nullopt, "YELLOW"), MakeColorRef(127, 127, 0));
    EXPECT_EQ(ColorFromName("nope", "gray"), MakeColorRef(127, 127, 127));
    EXPECT_EQ(ColorFromName("nope", "nope"), 0u);
    EXPECT_EQ(ColorFromName("", ""), 0u);
    // The table has 16 slots, so 15 is the last index.
    EXPECT_EQ(ColorTable::Standard().Name(15), "WHITE");
    // A list with long or missing names never reads past its 16 slots.
    ColorTable odd("ABCDEFGHIJKLMNOP,X");
    // Names are cut to 12 characters, here A to L out of A to P.
    EXPECT_EQ(odd.Name(0), "ABCDEFGHIJKL");
    EXPECT_EQ(odd.Find("ABCDEFGHIJKL"), ColorTable::kValues[0]);
    EXPECT_EQ(odd.Find("x"), ColorTable::kValues[1]);
    // The list fills two of the 16 slots and leaves the others without a name. A search for an
    // empty name must not match one of those.
    EXPECT_FALSE(odd.Find(""));
}

// Black on white given as a pair turns the flag off and keeps the stored colours, unlike
// ApplyColors with an empty value, which drops both.
TEST(TagDefinitionTest, SetColorsBlackOnWhiteOnlyClearsTheFlag) {
    TagDefinition def = Plain();
    def.SetColors("RED,YELLOW");
    EXPECT_NE(def.kindFlags & TK_HASCOLORS, 0u);
    def.SetColors("black,White");
    EXPECT_EQ(def.kindFlags & TK_HASCOLORS, 0u);
    EXPECT_EQ(def.foreground, MakeColorRef(127, 0, 0));   // the stored colours stay
    EXPECT_EQ(def.background, MakeColorRef(127, 127, 0));
    // A single "BLACK" is not that pair. The colours come out as black on white all the same, but
    // this time they are stored and the flag is set.
    def.SetColors("BLACK");
    EXPECT_NE(def.kindFlags & TK_HASCOLORS, 0u);
    EXPECT_EQ(def.foreground, kBlack);
    EXPECT_EQ(def.background, kWhite);
}

TEST(TagDefinitionTest, MarginValueGrammar) {
    struct Case {
        const char* value;
        double left, right;
        bool centred;
        int leftPx, rightPx;   // at 96 pixels per inch
    };
    // CENTER counts in the first field as well as in the third. A third field with other text
    // changes nothing, as in "1,2,3".
    const Case cases[] = {
        {"0,0,CENTER", 0, 0, true, 0, 0},
        {"0.85,0", 0.85, 0, false, 81, 0},
        {"1,1", 1, 1, false, 96, 96},
        {"0.13,0.13", 0.13, 0.13, false, 12, 12},
        {"CENTER", 0, 0, true, 0, 0},
        {"2.7", 2.7, 0, false, 259, 0},
        {",1", 0, 1, false, 0, 96},
        {"0.5x,zz", 0.5, 0, false, 48, 0},
        {"abc,def", 0, 0, false, 0, 0},
        {" 0.25 , 0.5 ", 0.25, 0.5, false, 24, 48},
        {"-0.25,+1.5", -0.25, 1.5, false, -24, 144},
        {"inf,nan", 0, 0, false, 0, 0},
        {"1e400,1", 0, 1, false, 0, 96},
        {"1,2,3", 1, 2, false, 96, 192},
    };
    for (const Case& c : cases) {
        TagDefinition def = Plain();
        def.ReadMargins(c.value);
        // Starting at -1 shows that a result of 0 was written and not merely left over.
        double left = -1, right = -1;
        bool centred = false;
        def.GetMargins(left, right, centred);
        // A non-empty value sets the flag even if both numbers are unreadable, as in "abc,def".
        EXPECT_NE(def.formatFlags & TF_HASMARGINS, 0u) << c.value;
        EXPECT_DOUBLE_EQ(left, c.left) << c.value;
        EXPECT_DOUBLE_EQ(right, c.right) << c.value;
        EXPECT_EQ(centred, c.centred) << c.value;
        int leftPx = -1, rightPx = -1;
        def.GetMarginsInPixels(leftPx, rightPx, centred, 96);
        EXPECT_EQ(leftPx, c.leftPx) << c.value;
        EXPECT_EQ(rightPx, c.rightPx) << c.value;
    }
    TagDefinition none = Plain();
    // An empty value means no margins at all, which differs from margins of 0.
    none.ReadMargins("");
    EXPECT_EQ(none.formatFlags & TF_HASMARGINS, 0u);
}

TEST(TagDefinitionTest, MarginSettersAndPixelBounds) {
    TagDefinition def = Plain();
    // Writing the field directly bypasses the setter, so the flag stays off and the stored inch
    // must be ignored.
    def.leftMargin = 1;   // without TF_HASMARGINS the pixels are 0
    int left = -1, right = -1;
    bool centred = true;
    def.GetMarginsInPixels(left, right, centred, 96);
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(centred);

    def.formatFlags |= 0x8000;   // a stray bit 15 is cleared by every writer of bit 14
    def.SetMargins(1e300, -1e300, true);
    EXPECT_TRUE(def.IsCentred());
    def.GetMarginsInPixels(left, right, centred, 96);
    // Converting a double outside the range of int is undefined in C++, so the product with the
    // resolution has to be limited to INT_MAX and INT_MIN first.
    EXPECT_EQ(left, INT_MAX);
    EXPECT_EQ(right, INT_MIN);
    EXPECT_TRUE(centred);

    // Clearing resets the numbers as well as the flags, so an old margin cannot come back if the
    // flag is set later.
    def.ClearMargins();
    EXPECT_EQ(def.formatFlags & (TF_HASMARGINS | TF_CENTERMASK), 0u);
    EXPECT_EQ(def.leftMargin, 0);
    EXPECT_EQ(def.rightMargin, 0);
}

// Spaces are trimmed, empty names skipped and repeats dropped, so the five fields leave three
// names in their first order. The lookup is case-sensitive.
TEST(TagDefinitionTest, AttributeLists) {
    TagDefinition def = Plain();
    EXPECT_FALSE(def.AllowsAttribute("INDENT"));   // no ATTRIBUTES value: none allowed
    def.ReadAttributes("INDENT,JUSTIFY,,STYLE, INDENT ");
    EXPECT_NE(def.kindFlags & TK_HASATTRIBUTES, 0u);
    EXPECT_EQ(def.attributes.Names(), (std::vector<std::string>{"INDENT", "JUSTIFY", "STYLE"}));
    EXPECT_TRUE(def.AllowsAttribute("STYLE"));
    EXPECT_FALSE(def.AllowsAttribute("style"));

    TagDefinition empty = Plain();
    empty.ReadAttributes("");
    // The flag says that a list was given, even an empty one, and an empty list has no name to
    // allow.
    EXPECT_NE(empty.kindFlags & TK_HASATTRIBUTES, 0u);
    EXPECT_TRUE(empty.attributes.Empty());

    TagDefinition longName = Plain();
    // A name of 70 characters is found under its first 60.
    longName.ReadAttributes(std::string(70, 'A'));
    EXPECT_TRUE(longName.AllowsAttribute(std::string(60, 'A')));
}

// Without rules, or with empty ones, every child is allowed, the opposite of a missing attribute
// list. ALLTAGS opens the element wherever it stands in the list. PCDATA does not admit a child,
// not even one of that name. Otherwise the child must be listed in the same case.
TEST(TagDefinitionTest, ChildRules) {
    struct Case {
        const char* rules;      // nullptr: no RULES value
        // A transparent element accepts a child that its own rules do not list: with "PCDATA"
        // alone, TXT is refused normally and allowed here.
        bool transparent;
        const char* child;
        bool allowed;
    };
    const Case cases[] = {
        {nullptr, false, "TXT", true},
        {"", false, "TXT", true},
        {"ALLTAGS", false, "ANY", true},
        {"PCDATA,ALLTAGS", false, "TXT", true},
        {"PCDATA", false, "TXT", false},
        {"PCDATA", false, "PCDATA", false},
        {"PCDATA", true, "TXT", true},
        {"PCDATA,RID,SRF", false, "RID", true},
        {"PCDATA,RID,SRF", false, "rid", false},
        {"PCDATA,RID,SRF", false, "SUB", false},
        {"PCDATA,alltags", false, "TXT", false},
    };
    for (const Case& c : cases) {
        TagDefinition def("XYZ", std::nullopt, false, c.transparent, std::nullopt);
        if (c.rules) def.ReadRules(c.rules);
        // The null check matters in the message too, because a null character pointer may not be
        // passed to a stream.
        EXPECT_EQ(def.AllowsChild(c.child), c.allowed) << (c.rules ? c.rules : "(none)") << " " << c.child;
    }
}

} // namespace
