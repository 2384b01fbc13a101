/*
 * Checks the table of tag definitions: how it is written from a built-in set into an INI file,
 * loaded back, searched and partly rewritten. Each test points the INI object at a temporary
 * folder, loads a table, and compares definitions or raw INI values with what the built-in set or
 * a handwritten file should give. A lookup also moves the table's current definition, on which
 * several other calls act, so the order of the lookups matters. Changes made through the INI
 * object reach a table only when it is loaded again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "document/ColorTable.h"
#include "document/TSGMLArray.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "shell/AppIni.h"

namespace {

// Gives each test a user home and an INI folder of its own, so no real settings are read or
// written.
class TSGMLArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache is shared by the whole process, so values read by an earlier test have to be
        // dropped before this one starts.
        kv::IniFile::ClearCache();
        ini.SetIniFolder(iniFolder.Path());
    }
    // A missing key gives "(none)", which lets a test tell a deleted key from one with an empty
    // value.
    std::string Value(std::string_view section, std::string_view key, std::string_view file = "SECTION.INI") {
        return ini.GetIniString(section, key, "(none)", 1000, file);
    }
    // A definition built straight from a built-in entry, as the loader must rebuild it
    // from the written INI file.
    TagDefinition Expected(const TSGMLArray::TagSetEntry& e) {
        std::string_view codes = e.codes;
        // In "Page Break,EMPTY" the part after the comma is "EMPTY". Without a comma, npos + 1
        // wraps to 0 and rest is the whole text, so hasComma has to guard the flag searches; a
        // description containing one of these words would otherwise set the flag.
        std::string_view rest = codes.substr(std::min(codes.size(), codes.find(',') + 1));
        bool hasComma = codes.find(',') != std::string_view::npos;
        TagDefinition def(e.tag, codes.substr(0, codes.find(',')),
                          hasComma && rest.find("EMPTY") != std::string_view::npos,
                          hasComma && rest.find("TRANSPARENT") != std::string_view::npos, e.entities);
        // Font and colours are applied even when empty, while margins, attributes and rules are
        // read only when the entry has them. The comparison with a loaded definition depends on
        // this.
        def.ApplyFont(e.fonts, *fonts);
        def.ApplyColors(e.colors);
        if (!e.margins.empty()) def.ReadMargins(e.margins);
        if (!e.attributes.empty()) def.ReadAttributes(e.attributes);
        if (!e.rules.empty()) def.ReadRules(e.rules);
        return def;
    }

    // Declared first, so the replaced home is in place before the INI object is built and is put
    // back only after that object is gone.
    ScopedUserHome home;
    TempDir iniFolder;
    AppIni ini{nullptr};
    std::unique_ptr<kv::FixedFontCatalog> fonts = kv::FixedFontCatalog::Standard();
};

// A missing INI file is written from the set its name selects and then loaded; a
// second table reads the written file back to the same definitions.
TEST_F(TSGMLArrayTest, FreshIniIsWrittenFromItsBuiltInSetAndReadsBackTheSame) {
    struct Case {
        const char* file;
        int set;
    };
    // The names select sets 2 and 3 for DOCUMENT and OTHER, whatever their case; a name without a
    // set of its own, such as CUSTOM.INI, gets set 1.
    for (Case c : {Case{"SECTION.INI", 1}, Case{"document.ini", 2}, Case{"OTHER.INI", 3}, Case{"CUSTOM.INI", 1}}) {
        SCOPED_TRACE(c.file);
        TSGMLArray table;
        ASSERT_TRUE(table.LoadFromIni(ini, c.file, *fonts));
        ASSERT_EQ(table.Count(), 55);
        EXPECT_TRUE(kv::FileExists(iniFolder.File(c.file)));
        // Entries of a set count from 1, positions in the table from 0; the order is the same.
        for (int i = 1; i <= 55; ++i) {
            auto entry = TSGMLArray::LoadTagSetEntry(c.set, i);
            ASSERT_TRUE(entry);
            EXPECT_EQ(*table.GetAt(i - 1), Expected(*entry)) << entry->tag;
        }

        // Without this the second table could be filled from cached values, and the test would not
        // show that the file on disk is complete.
        kv::IniFile::ClearCache();
        TSGMLArray again;
        ASSERT_TRUE(again.LoadFromIni(ini, c.file, *fonts));
        ASSERT_EQ(again.Count(), 55);
        for (int i = 0; i < 55; ++i) EXPECT_EQ(*again.GetAt(i), *table.GetAt(i)) << i;
    }
}

TEST_F(TSGMLArrayTest, SectionTableValues) {
    TSGMLArray table;
    ASSERT_TRUE(table.LoadFromIni(ini, "SECTION.INI", *fonts));

    const TagDefinition* sec = table.Find("SEC");
    ASSERT_NE(sec, nullptr);
    // Find makes its result the current definition. SEC is entry 37 of the set, hence index 36.
    EXPECT_EQ(table.CurrentIndex(), 36);
    EXPECT_EQ(sec->description, "Section File");
    ASSERT_TRUE(sec->font);
    EXPECT_EQ(sec->font->faceName, "Courier New");
    EXPECT_EQ(sec->font->height, -10);
    // The mask names the bits that must be clear as well: SEC has a font of its own, is not bold
    // and inherits neither face nor height.
    EXPECT_EQ(sec->formatFlags & (TF_HASFONT | TF_BOLD | TF_INHERITFACE | TF_INHERITHEIGHT), TF_HASFONT);
    double left = 0, right = 0;
    // Starts as the opposite of what is expected, so the check fails if the call leaves it alone.
    bool centred = true;
    sec->GetMargins(left, right, centred);
    EXPECT_EQ(left, 1.0);
    EXPECT_EQ(right, 1.0);
    EXPECT_FALSE(centred);
    EXPECT_EQ(sec->foreground, 0u);
    EXPECT_EQ(sec->background, MakeColorRef(255, 255, 255));
    EXPECT_FALSE(sec->AllowsChild("TXT"));
    EXPECT_TRUE(sec->AllowsChild("PRT"));

    const TagDefinition* del = table.Find("DEL");
    EXPECT_EQ(del->description, "Deletion");
    // TK_EMPTY is in the mask but not in the expected value: a deletion encloses text.
    EXPECT_EQ(del->kindFlags & (TK_DEL | TK_MARKUP | TK_TRANSPARENT | TK_EMPTY), TK_DEL | TK_MARKUP | TK_TRANSPARENT);
    EXPECT_NE(table.Find("PGE")->kindFlags & TK_EMPTY, 0u);
    EXPECT_EQ(table.Find("NTE")->kindFlags & (TK_NOTE | TK_HDR), TK_NOTE);
    // HDR carries the note bit together with its own, so code that tests only for notes also
    // accepts HDR.
    EXPECT_EQ(table.Find("HDR")->kindFlags & (TK_NOTE | TK_HDR), TK_NOTE | TK_HDR);
    EXPECT_EQ(*table.Find("&AST")->entityText, std::string(74, '*'));
    EXPECT_EQ(*table.Find("END")->entityText, "-- End of Section --");
    EXPECT_EQ(table.Find("DTE")->font->weight, 700);
    EXPECT_TRUE(table.Find("DTE")->IsCentred());

    // Names are case-sensitive.
    EXPECT_EQ(table.Find("sec"), nullptr);
    EXPECT_EQ(table.FindIndex("sec"), -1);
    // A failed lookup leaves the index one past the last of the 55 definitions, which stands for
    // no current definition.
    EXPECT_EQ(table.CurrentIndex(), 55);
}

TEST_F(TSGMLArrayTest, SetsTwoAndThreeDifferWhereTheyShould) {
    TSGMLArray section, document, other;
    ASSERT_TRUE(section.LoadFromIni(ini, "SECTION.INI", *fonts));
    ASSERT_TRUE(document.LoadFromIni(ini, "DOCUMENT.INI", *fonts));
    ASSERT_TRUE(other.LoadFromIni(ini, "OTHER.INI", *fonts));

    EXPECT_DOUBLE_EQ(section.Find("RTL")->leftMargin, 2.7);
    EXPECT_DOUBLE_EQ(document.Find("RTL")->leftMargin, 2.0);
    EXPECT_DOUBLE_EQ(other.Find("RTL")->leftMargin, 1.0);
    EXPECT_DOUBLE_EQ(document.Find("ITM")->leftMargin, 0.85);
    EXPECT_DOUBLE_EQ(other.Find("ITM")->leftMargin, 0.18);
    EXPECT_DOUBLE_EQ(other.Find("ORG")->leftMargin, 0.6);
    // TST has no colours in set 1 but a dark red foreground in set 2, so the flag has to be
    // checked, not only the colour values.
    EXPECT_EQ(section.Find("TST")->kindFlags & TK_HASCOLORS, 0u);
    EXPECT_EQ(document.Find("TST")->foreground, MakeColorRef(127, 0, 0));

    // Rules: set 1 lists HDR's children, set 2 allows all, set 3 has none.
    EXPECT_FALSE(section.Find("HDR")->AllowsChild("TXT"));
    EXPECT_TRUE(section.Find("HDR")->AllowsChild("PRA"));
    // ALLTAGS is stored as an ordinary name and not expanded into a list of tags.
    EXPECT_EQ(document.Find("HDR")->rules.Names(), std::vector<std::string>{"ALLTAGS"});
    EXPECT_TRUE(other.Find("HDR")->rules.Empty());
    EXPECT_FALSE(document.Find("TAB")->AllowsChild("TXT"));
    EXPECT_TRUE(document.Find("TAB")->AllowsChild("SRF"));

    // The widest INDENT margin: ITM in sets 1 and 2, LST in set 3.
    EXPECT_DOUBLE_EQ(section.GetMinimumIndent(), -0.85);
    EXPECT_DOUBLE_EQ(document.GetMinimumIndent(), -0.85);
    // The result is the widest margin with its sign turned, the furthest a negative indent can go.
    // In set 3 the margin of ITM is only 0.18, so the 0.60 of LST decides.
    EXPECT_DOUBLE_EQ(other.GetMinimumIndent(), -0.60);
}

TEST_F(TSGMLArrayTest, LookupsAndTheCurrentDefinition) {
    TSGMLArray table;
    // With no current definition the table answers true, and the setters do nothing; this holds
    // for an empty table as well as after a failed lookup.
    EXPECT_TRUE(table.IsCurrentTransparent());   // empty table: no current
    table.SetCurrentHidden(true);                // no current: nothing happens
    ASSERT_TRUE(table.LoadFromIni(ini, "SECTION.INI", *fonts));

    struct Case {
        const char* text;
        const char* name;     // expected definition, nullptr for none
    };
    // Leading brackets and slashes are skipped, however many there are, and the name ends at a
    // blank, a slash or the closing bracket. Text without brackets works too. The whole name must
    // match, in its exact case.
    const Case cases[] = {
        {"<SEC>", "SEC"},   {"</SEC>", "SEC"},      {"<PGE/>", "PGE"},  {"<ITM INDENT=1>", "ITM"},
        {"<<//TXT>", "TXT"}, {"&AST", "&AST"},      {"<&END/>", "&END"}, {"SEC", "SEC"},
        {"<sec>", nullptr}, {"", nullptr},         {"<>", nullptr},    {"<SECX>", nullptr},
    };
    for (const Case& c : cases) {
        const TagDefinition* def = table.FindFromTagText(c.text);
        if (c.name) {
            ASSERT_NE(def, nullptr) << c.text;
            EXPECT_EQ(def->name, c.name) << c.text;
        } else {
            EXPECT_EQ(def, nullptr) << c.text;
        }
    }
    std::string scratch;
    // A limit of 4 leaves room for 3 characters, so "SECX" is cut to "SEC" and matches. The
    // characters taken are also returned in scratch.
    EXPECT_EQ(table.FindFromTagText("<SECX>", &scratch, 4)->name, "SEC");   // 3 characters taken
    EXPECT_EQ(scratch, "SEC");
    EXPECT_EQ(table.FindFromTagText(std::string(500, '<') + "TTL>", nullptr, 0), nullptr);

    EXPECT_EQ(table.GetAt(-1), nullptr);
    EXPECT_EQ(table.GetAt(55), nullptr);
    EXPECT_EQ(table.GetAt(0)->name, "ADD");

    // Called only for its effect on the current definition; the result is not needed.
    table.Find("ADD");
    EXPECT_TRUE(table.IsCurrentTransparent());
    table.Find("SEC");
    EXPECT_FALSE(table.IsCurrentTransparent());
    table.SetCurrentHidden(true);
    table.SetCurrentUnstyled(true);
    EXPECT_EQ(table.Find("SEC")->formatFlags & (TF_HIDDEN | TF_UNSTYLED), TF_HIDDEN | TF_UNSTYLED);
    table.SetCurrentHidden(false);
    // The two bits are independent: clearing the hidden one leaves the unstyled one set.
    EXPECT_EQ(table.Find("SEC")->formatFlags & (TF_HIDDEN | TF_UNSTYLED), TF_UNSTYLED);
    // The failed lookup takes the current definition away from SEC, which is why the setter two
    // lines below must not reach it.
    table.Find("NOPE");
    EXPECT_TRUE(table.IsCurrentTransparent());
    table.SetCurrentUnstyled(false);             // no current: SEC keeps its bit
    EXPECT_NE(table.Find("SEC")->formatFlags & TF_UNSTYLED, 0u);

    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find("SEC"), nullptr);
    // An empty table has no margin to turn into an indent and gives 0.
    EXPECT_EQ(table.GetMinimumIndent(), 0.0);
}

// An existing CODES section is read as it stands, whatever its values hold.
TEST_F(TSGMLArrayTest, HandWrittenFileWithMalformedAndOverlongValues) {
    // Both lengths exceed what is read: a CODES value stops at 254 characters and an entity at 99.
    const std::string longCodes(400, 'x');
    const std::string longEntity(150, 'e');
    iniFolder.Write("SECTION.INI",
                    "[CODES]\r\n"
                    "AAA=" + longCodes + "\r\n"
                    "BBB=\r\n"
                    "END=-- end of section --,EMPTY\r\n"
                    "CCC=Odd,TRANSPARENT EMPTY\r\n"
                    "DDD=Font far out\r\n"
                    "[ENTITIES]\r\n"
                    "AAA=" + longEntity + "\r\n"
                    "[FONTS]\r\n"
                    "AAA=Arial,abc\r\n"
                    "BBB=Arial\r\n"
                    "DDD=Arial,10," + std::string(200, 'z') + ",BOLD\r\n"
                    "[COLORS]\r\n"
                    "AAA=nonsense\r\n"
                    "BBB=\r\n"
                    "[MARGINS]\r\n"
                    "AAA=0.5x,zz\r\n"
                    "BBB=\r\n"
                    "[RULES]\r\n"
                    "AAA=" + std::string(300, 'R') + "\r\n");
    TSGMLArray table;
    ASSERT_TRUE(table.LoadFromIni(ini, "SECTION.INI", *fonts));
    ASSERT_EQ(table.Count(), 5);   // not merged with the built-in set

    const TagDefinition& a = *table.GetAt(0);
    EXPECT_EQ(a.description, std::string(254, 'x'));
    EXPECT_EQ(*a.entityText, std::string(99, 'e'));
    EXPECT_EQ(a.font->faceName, "Arial");
    // "abc" is no number, so the height is 0 and is marked as inherited.
    EXPECT_EQ(a.font->height, 0);
    EXPECT_NE(a.formatFlags & TF_INHERITHEIGHT, 0u);
    // Unknown colour names give black on white, the same as for a tag with default colours.
    EXPECT_EQ(a.foreground, 0u);
    EXPECT_EQ(a.background, MakeColorRef(255, 255, 255));
    // The number is read up to the first character that does not fit: "0.5x" gives 0.5, and "zz"
    // gives 0.
    EXPECT_DOUBLE_EQ(a.leftMargin, 0.5);
    EXPECT_DOUBLE_EQ(a.rightMargin, 0.0);
    EXPECT_EQ(a.rules.Names(), std::vector<std::string>{std::string(254, 'R')});

    const TagDefinition& b = *table.GetAt(1);
    // An empty CODES value still makes a definition, with the tag's own name as its description.
    EXPECT_EQ(b.description, "BBB");
    EXPECT_TRUE(b.font);                       // a value without a comma
    EXPECT_EQ(b.formatFlags & TF_BOLD, 0u);
    // Keys with an empty value count as absent: no colours and no margins are marked as set.
    EXPECT_EQ(b.kindFlags & TK_HASCOLORS, 0u);
    EXPECT_EQ(b.formatFlags & TF_HASMARGINS, 0u);

    // This text gets a fixed replacement on loading, indented by four blanks and with capitals, so
    // the description differs from what the file holds.
    EXPECT_EQ(table.GetAt(2)->description, "    -- End of Section --");
    EXPECT_NE(table.GetAt(2)->kindFlags & TK_EMPTY, 0u);
    // The two words are separated by a blank and not a comma, yet both flags are set, since each
    // word is looked for anywhere after the first comma.
    EXPECT_EQ(table.GetAt(3)->kindFlags & (TK_EMPTY | TK_TRANSPARENT), TK_EMPTY | TK_TRANSPARENT);
    // ",BOLD" lies beyond the 159 characters read.
    EXPECT_EQ(table.GetAt(4)->font->weight, 400);
}

TEST_F(TSGMLArrayTest, TableHoldsAtMost255Definitions) {
    std::string text = "[CODES]\r\n";
    for (int i = 0; i < 300; ++i) {
        // The letter stands for the hundreds and two digits follow: 0 gives A00, 254 gives C54.
        // All 300 keys differ, so only the limit can reduce the count.
        char key[4] = {static_cast<char>('A' + i / 100), static_cast<char>('0' + i / 10 % 10),
                       static_cast<char>('0' + i % 10), 0};
        text += std::string(key) + "=Tag\r\n";
    }
    iniFolder.Write("SECTION.INI", text);
    TSGMLArray table;
    ASSERT_TRUE(table.LoadFromIni(ini, "SECTION.INI", *fonts));
    // The load still succeeds; the keys after the first 255 are left out, and C55 is the first of
    // them.
    EXPECT_EQ(table.Count(), 255);
    EXPECT_EQ(table.GetAt(254)->name, "C54");
    EXPECT_EQ(table.GetAt(255), nullptr);
    EXPECT_EQ(table.Find("C55"), nullptr);
}

// When nothing can be written the load fails once instead of retrying.
TEST_F(TSGMLArrayTest, UnwritableIniFolderGivesAnEmptyTable) {
    // A path below an ordinary file cannot be created as a folder, so writing there fails even for
    // a user with full rights.
    const std::string blocker = iniFolder.Write("blocker", "a file, not a folder");
    // The default folder has to be blocked too, or the write would fall back to it and succeed.
    setenv("XDG_CONFIG_HOME", (blocker + "/config").c_str(), 1);   // restored by ScopedUserHome
    ini.SetIniFolder(blocker + "/ini");
    // Proves that writing fails before anything depends on it; where it succeeds, the test has
    // nothing to check.
    if (ini.WriteIniString("PROBE", "KEY", "1", "SECTION.INI", true)) GTEST_SKIP() << "writing did not fail";

    TSGMLArray table;
    EXPECT_FALSE(table.LoadFromIni(ini, "SECTION.INI", *fonts));
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find("SEC"), nullptr);
    EXPECT_FALSE(TSGMLArray::WriteIniFromResources(ini, "SECTION.INI", std::nullopt, true));
}

// Without a usable INI folder the file goes to the default INI folder.
TEST_F(TSGMLArrayTest, MissingIniFolderFallsBackToTheDefaultFolder) {
    ini.SetIniFolder(iniFolder.File("missing"));
    TSGMLArray table;
    ASSERT_TRUE(table.LoadFromIni(ini, "OTHER.INI", *fonts));
    EXPECT_EQ(table.Count(), 55);
    // The fallback lies in the temporary home, so the file can be looked for without touching the
    // user's own folder.
    EXPECT_TRUE(kv::FileExists(home.ConfigDir() + "/korvane/OTHER.INI"));
}

// The font dialog's default button: one tag's keys back to the built-in values.
TEST_F(TSGMLArrayTest, RewritingOneTagFromTheBuiltInSet) {
    TSGMLArray table;
    ASSERT_TRUE(table.LoadFromIni(ini, "SECTION.INI", *fonts));
    ASSERT_TRUE(ini.WriteIniString("FONTS", "SEC", "Arial,12,BOLD", "SECTION.INI", false));
    // Passing no value deletes the key, so the rewrite below has to restore a missing key as well
    // as correct changed ones.
    ASSERT_TRUE(ini.WriteIniString("MARGINS", "SEC", std::nullopt, "SECTION.INI", false));
    ASSERT_TRUE(ini.WriteIniString("COLORS", "SEC", "RED,WHITE", "SECTION.INI", false));
    ASSERT_TRUE(ini.WriteIniString("ATTRIBUTES", "SEC", "EXTRA", "SECTION.INI", false));
    ASSERT_TRUE(ini.WriteIniString("FONTS", "DOC", "Arial,8", "SECTION.INI", false));

    EXPECT_TRUE(TSGMLArray::WriteIniFromResources(ini, "SECTION.INI", "SEC", false));
    EXPECT_EQ(Value("FONTS", "SEC"), "Courier New,10");
    EXPECT_EQ(Value("MARGINS", "SEC"), "1,1");
    EXPECT_EQ(Value("COLORS", "SEC"), "BLACK,WHITE");
    // The built-in SEC has no attributes, so the rewrite deletes the added key rather than leaving
    // it or writing an empty value.
    EXPECT_EQ(Value("ATTRIBUTES", "SEC"), "(none)");
    EXPECT_EQ(Value("RULES", "SEC"), "HDR,DTE,NTE,SCN,STL,PRT,&END,END,&EOD,EOD,MTA,NTE,TOC,PGE");
    EXPECT_EQ(Value("FONTS", "DOC"), "Arial,8");   // other tags untouched

    // Tag names of the set compare case-sensitively: "sec" names no entry.
    ASSERT_TRUE(ini.WriteIniString("FONTS", "SEC", "Arial,9", "SECTION.INI", false));
    // Naming no entry is not an error: the call returns true and changes nothing, so the result
    // does not tell whether a tag was rewritten.
    EXPECT_TRUE(TSGMLArray::WriteIniFromResources(ini, "SECTION.INI", "sec", false));
    EXPECT_EQ(Value("FONTS", "SEC"), "Arial,9");
}

TEST_F(TSGMLArrayTest, ClearFirstDropsTheValueSectionsButKeepsCodes) {
    TSGMLArray table;
    ASSERT_TRUE(table.LoadFromIni(ini, "SECTION.INI", *fonts));
    // A tag that no built-in set knows, with keys in several sections, shows which sections are
    // emptied before writing.
    ASSERT_TRUE(ini.WriteIniString("CODES", "ZZZ", "Extra", "SECTION.INI", false));
    ASSERT_TRUE(ini.WriteIniString("FONTS", "ZZZ", "Arial,10", "SECTION.INI", false));
    ASSERT_TRUE(ini.WriteIniString("RULES", "ZZZ", "ALLTAGS", "SECTION.INI", false));

    // No tag is named, so the whole set is written; true clears the value sections first. Without
    // clearing, the FONTS and RULES keys of ZZZ would remain.
    EXPECT_TRUE(TSGMLArray::WriteIniFromResources(ini, "SECTION.INI", std::nullopt, true));
    EXPECT_EQ(Value("CODES", "ZZZ"), "Extra");
    EXPECT_EQ(Value("FONTS", "ZZZ"), "(none)");
    EXPECT_EQ(Value("RULES", "ZZZ"), "(none)");
    EXPECT_EQ(Value("FONTS", "SEC"), "Courier New,10");

    TSGMLArray reloaded;
    ASSERT_TRUE(reloaded.LoadFromIni(ini, "SECTION.INI", *fonts));
    // The 55 built-in tags and ZZZ. It was added to CODES last, so it stands at the end, at index
    // 55: the order of the table is the order of the keys.
    EXPECT_EQ(reloaded.Count(), 56);
    EXPECT_EQ(reloaded.GetAt(55)->name, "ZZZ");
}

TEST_F(TSGMLArrayTest, WriteFontRoundTripsAndDeletesWithoutAFont) {
    TSGMLArray table;
    ASSERT_TRUE(table.LoadFromIni(ini, "SECTION.INI", *fonts));
    TagDefinition& dte = *table.Find("DTE");
    EXPECT_EQ(dte.FontValue(), "Inherit,0,BOLD");

    kv::FontDescription font = *fonts->FindLogFont("Times New Roman");
    // Heights are negative in the font and positive in the file, so -14 is written as 14. Weight
    // 700 becomes BOLD.
    font.height = -14;
    font.weight = 700;
    font.underline = 1;
    dte.SetFont(font, true, true, true, false);
    ASSERT_TRUE(dte.WriteFont(ini, "SECTION.INI"));
    EXPECT_EQ(Value("FONTS", "DTE"), "Times New Roman,14,BOLD,UNDERLINE,INHERIT,PERSIST,SUPERSCRIPT");

    // Only the name is given, as it is the key that ReadFont looks up; everything else compared
    // below must come from the file.
    TagDefinition reread("DTE", std::nullopt, false, false, std::nullopt);
    reread.ReadFont(ini, "SECTION.INI", *fonts);
    EXPECT_EQ(reread.font, dte.font);
    // Limits the comparison to the format bits that a FONTS value can carry. Superscript is kept
    // in the kind flags and so is checked separately.
    constexpr std::uint32_t kFontBits = TF_STYLEBITS | TF_PERSIST | TF_INHERITBITS | TF_HASFONT;
    EXPECT_EQ(reread.formatFlags & kFontBits, dte.formatFlags & kFontBits);
    EXPECT_EQ(reread.kindFlags & TK_SUPERSCRIPT, TK_SUPERSCRIPT);

    dte.ClearFont();
    // Writing a definition without a font deletes the key, so an old font cannot return at the
    // next load.
    ASSERT_TRUE(dte.WriteFont(ini, "SECTION.INI"));
    EXPECT_EQ(Value("FONTS", "DTE"), "(none)");
}

} // namespace

// The built-in set is written only into a tag-definition file: never into the
// program's settings files, present or not, nor into another existing file without
// CODES; a kind's INI without CODES gets the set, its other sections kept.
TEST_F(TSGMLArrayTest, BuiltInSetGoesOnlyIntoTagDefinitionFiles) {
    struct Case {
        const char* file;
        const char* bytes;   // nullptr: not there
        bool written;
    };
    const Case cases[] = {
        {"registry.ini", "[FrontEnd\\Settings]\r\nLastSearch=x\r\n", false},
        {"KVSGML.INI", nullptr, false},
        {"kvsgml.ini", "[KVEditor]\r\nVALIDATE=0\r\n", false},
        {"notes.ini", "[Notes]\r\nline=1\r\n", false},
        {"SECTION.INI", "[DESKTOP]\r\nTABS=5\r\n", true},
        {"CUSTOM.INI", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.bytes) iniFolder.Write(c.file, c.bytes);
        // Asked before the load, because a successful load adds a CODES section and the answer
        // could then no longer be told from that of a file that had one. The load and the rewrite
        // must both follow this answer.
        EXPECT_EQ(TSGMLArray::IsTagDefinitionIni(ini, c.file), c.written);
        TSGMLArray table;
        EXPECT_EQ(table.LoadFromIni(ini, c.file, *fonts), c.written);
        EXPECT_EQ(table.Count(), c.written ? 55 : 0);
        // Even a direct request to clear and write is refused for a protected file; the check is
        // not made by the load alone.
        EXPECT_EQ(TSGMLArray::WriteIniFromResources(ini, c.file, std::nullopt, true), c.written);
        if (!c.written && c.bytes) {
            // The whole file is compared byte for byte, so even a rewrite with the same values in
            // another layout would be noticed.
            EXPECT_EQ(iniFolder.Read(c.file), c.bytes);
        } else if (!c.written) {
            EXPECT_FALSE(kv::FileExists(iniFolder.File(c.file)));
        } else if (c.bytes) {
            // Clearing drops only the tag sections; the DESKTOP section that was there before the
            // set was written keeps its value.
            EXPECT_EQ(Value("DESKTOP", "TABS", c.file), "5");
        }
    }
}
