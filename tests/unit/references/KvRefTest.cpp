/*
 * Tests the reference list from two sides: reading it from tagged text and searching it once it is
 * sorted. The reader tests write bytes to a temporary file, build a list from it and compare the
 * organisations and keys that come out, including those from unclosed tags, overlong fields and
 * files that cannot be read. The lookup tests fill a list by hand and then sort it, because the
 * searches rely on that order. Many checks allow for records that compare equal, whose order among
 * themselves is not fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "libs/InProcessModules.h"
#include "references/KvRef.h"
#include "shell/TextLibrary.h"

namespace {

class KvRefReader : public ::testing::Test {
protected:
    // The text library must have its functions resolved before a list reads through it. The list
    // gets only a pointer to it, so the library has to outlive the reading; as a fixture member it
    // does.
    KvRefReader() : text(InProcessTagops()) { text.ResolveAll(); }

    // Calls that keep the default name write to the same file, one after the other. The fourth
    // constructor argument comes back as Kind(), and the third is true here because the list is to
    // be filled from the file.
    std::unique_ptr<KvRef> Read(std::string_view bytes, std::string_view name = "list.ref") {
        std::string path = dir.Write(name, bytes);
        return std::make_unique<KvRef>(path, 300, true, 2, &text);
    }

    TempDir dir;
    TextLibrary text;
};

// An empty body gives a reference with an organisation and no keys. The trailing line break lies
// outside the tags and must not matter to the reader.
std::string Ref(std::string_view org, std::string_view body) {
    return "<REF><ORG>" + std::string(org) + "</ORG>" + std::string(body) + "</REF>\r\n";
}

std::string Key(std::string_view rid, std::string_view title) {
    return "<RID>" + std::string(rid) + "</RID><RTL>" + std::string(title) + "</RTL>";
}

// Keeps a missing text apart from an empty one in a comparison: a missing text shows as
// "<missing>", an empty one as "".
std::string TextOr(const RecordText& t, std::string_view missing = "<missing>") {
    return t ? *t : std::string(missing);
}

TEST_F(KvRefReader, ReadsOrganisationAbbreviationAndKey) {
    auto list = Read("<?xml version=\"1.0\"?>\r\n<!DOCTYPE REFLIST>\r\n<REFLIST>\r\n" +
                     Ref("American Society for Testing and Materials (ASTM)",
                         Key("ASTM A36", "Carbon Structural Steel")) +
                     "</REFLIST>\r\n");
    ASSERT_EQ(list->Organisations().size(), 1u);
    const ORGRECORD& org = list->Organisations()[0];
    EXPECT_EQ(TextOr(org.name), "American Society for Testing and Materials (ASTM)");
    EXPECT_EQ(TextOr(org.abbreviation), "ASTM");
    ASSERT_EQ(org.keys.size(), 1u);
    EXPECT_EQ(TextOr(org.keys[0].RID), "ASTM A36");
    EXPECT_EQ(TextOr(org.keys[0].title), "Carbon Structural Steel");
    EXPECT_EQ(list->Kind(), 2);
}

TEST_F(KvRefReader, AbbreviationIsBetweenLastParentheses) {
    struct Case { const char* name; const char* abbreviation; };
    // The text is taken from the last "(" to the last ")". In "Nested (A (BC) D)" the last "("
    // stands before BC and the last ")" at the end, which gives "BC) D". In "Closed before ) open
    // (XY" the last ")" comes before the last "(", so there is nothing between them.
    const Case cases[] = {
        {"American Concrete Institute (ACI)", "ACI"},
        {"Some Board (B)", ""},                     // a single letter is no abbreviation
        {"Plain Name", ""},                          // none, even after one that had one
        {"Old (OLD) New (NEW)", "NEW"},
        {"Open (AB", ""},
        {"Closed before ) open (XY", ""},
        {"Nested (A (BC) D)", "BC) D"},
    };
    for (const Case& c : cases) {
        // The record in front has an abbreviation of its own, so one carried over from it would
        // show up in the cases that want none.
        auto list = Read(Ref("Prior (PRI)", "") + Ref(c.name, ""));
        const ORGRECORD* org = list->FindOrg(c.name);
        ASSERT_NE(org, nullptr) << c.name;
        EXPECT_EQ(TextOr(org->abbreviation), c.abbreviation) << c.name;
    }
}

TEST_F(KvRefReader, SkipsReferencesWithoutOrganisationAndKeepsOnesWithoutKeys) {
    // The three dropped references differ only in how the name is lost. In the third the tags are
    // removed first and the blank that remains is trimmed, so it ends as empty as the second.
    auto list = Read("<REF>" + Key("LOST 1", "t") + "</REF>" +      // no ORG
                     Ref("   ", Key("LOST 2", "t")) +               // empty ORG
                     Ref("<B> </B>", Key("LOST 3", "t")) +          // ORG of tags only
                     Ref("Lonely Org (LON)", ""));
    ASSERT_EQ(list->Organisations().size(), 1u);
    EXPECT_EQ(TextOr(list->Organisations()[0].name), "Lonely Org (LON)");
    EXPECT_TRUE(list->Organisations()[0].keys.empty());
}

TEST_F(KvRefReader, IdentifierLengthsAndMissingTitles) {
    // The limit lies between the first two: 30 characters are kept as they are, while 31 and 80
    // are replaced by a fixed text. The key itself stays, with its title.
    const std::string rid30(30, 'A'), rid31 = "B" + std::string(30, 'B'), rid80(80, 'C');
    // "NO TITLE" is followed by another RID before any title, so it must not take "next title". A
    // blank RID drops its key together with the title, while LAST has an empty title, which is
    // kept as empty and does not count as not found.
    auto list = Read(Ref("Org (ORG)", Key(rid30, "thirty") + Key(rid31, "thirty-one") + Key(rid80, "eighty") +
                                          "<RID>NO TITLE</RID>" + Key("NEXT", "next title") +
                                          "<RID>  </RID><RTL>empty rid</RTL>" +
                                          "<RID>LAST</RID><RTL></RTL>"));
    ASSERT_EQ(list->Organisations().size(), 1u);
    const ORGRECORD& org = list->Organisations()[0];
    std::vector<std::pair<std::string, std::string>> got;
    for (const KEYRECORD& k : org.keys) got.emplace_back(TextOr(k.RID), TextOr(k.title));
    // Two keys now share the same replaced identifier, so their order in the list is not fixed.
    // The titles all differ, and sorting by them gives one order to compare with.
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::vector<std::pair<std::string, std::string>> want = {
        {"LAST", ""},
        {"NO TITLE", "-- Title Not Found --"},
        {"Too many characters", "eighty"},
        {"NEXT", "next title"},
        {rid30, "thirty"},
        {"Too many characters", "thirty-one"},
    };
    EXPECT_EQ(got, want);
}

TEST_F(KvRefReader, NormalisesFieldsAndStripsTags) {
    // Line breaks, tabs and runs of blanks shrink to one space, and the ends are trimmed. Tags
    // vanish without leaving a blank: the spaces around "Joist" come from the text beside the
    // tags.
    auto list = Read("<REF>\r\n  <ORG>\r\n   Steel   <SUB>Joist</SUB>\tInstitute (SJI)  \r\n</ORG>\r\n"
                     "  <RID>  SJI   100 </RID>\r\n  <RTL> Standard\r\n  Specification </RTL>\r\n</REF>");
    ASSERT_EQ(list->Organisations().size(), 1u);
    const ORGRECORD& org = list->Organisations()[0];
    EXPECT_EQ(TextOr(org.name), "Steel Joist Institute (SJI)");
    EXPECT_EQ(TextOr(org.abbreviation), "SJI");
    ASSERT_EQ(org.keys.size(), 1u);
    EXPECT_EQ(TextOr(org.keys[0].RID), "SJI 100");
    EXPECT_EQ(TextOr(org.keys[0].title), "Standard Specification");
}

TEST_F(KvRefReader, LastReferenceWithoutEndTagIsReadToTheEnd) {
    // Nothing closes the second reference, so it ends where the bytes end, and both of its keys
    // must still be found.
    auto list = Read(Ref("First (FIR)", Key("FIR 1", "one")) + "<REF><ORG>Second (SEC)</ORG>" +
                     Key("SEC 1", "s1") + Key("SEC 2", "s2"));
    const ORGRECORD* second = list->FindOrg("Second (SEC)");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->keys.size(), 2u);
    EXPECT_EQ(TextOr(second->keys[1].title), "s2");
}

TEST_F(KvRefReader, TitleSearchStaysInsideItsReference) {
    // The last RID of a reference has no title; the next reference's title is not its.
    auto list = Read(Ref("A Org (AAA)", "<RID>AAA 1</RID>") + Ref("B Org (BBB)", Key("BBB 1", "b title")));
    const KEYRECORD* key = list->FindRid("AAA 1");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(TextOr(key->title), "-- Title Not Found --");
}

// The whole list in order, as "Org: RID=title, ...; Org: ...".
std::string Describe(const KvRef& list) {
    std::string out;
    for (const ORGRECORD& org : list.Organisations()) {
        if (!out.empty()) out += "; ";
        out += TextOr(org.name) + ":";
        // Each key brings its own leading space, so an organisation without keys ends at the
        // colon, as in "B (BBB):".
        for (const KEYRECORD& k : org.keys) out += " " + TextOr(k.RID) + "=" + TextOr(k.title);
    }
    return out;
}

TEST_F(KvRefReader, UnclosedReferenceEndsAtTheNextOne) {
    std::string many;
    // Numbers from 1000 to 1599 keep the names equally long and distinct. If each reference ran on
    // to the end of the file, the first would hold 600 keys, the next 599 and so on, 180300 in
    // all.
    for (int i = 0; i < 600; ++i) many += "<REF><ORG>Org " + std::to_string(1000 + i) + "</ORG><RID>R</RID>";
    struct Case { const char* what; std::string bytes; std::string want; };
    // A reference ends at its own end tag or at the next start tag, whichever comes first, and no
    // field is looked for beyond that point. In the last case "AAA 1" has no end tag before the
    // next reference begins, so A is left with no key at all, not even one without a title.
    const Case cases[] = {
        {"keys stay with their own reference",
         "<REF><ORG>A (AAA)</ORG>" + Key("AAA 1", "a") + Ref("B (BBB)", Key("BBB 1", "b")),
         "A (AAA): AAA 1=a; B (BBB): BBB 1=b"},
        {"a title in the next reference is not taken",
         "<REF><ORG>A (AAA)</ORG><RID>AAA 1</RID><REF><ORG>B (BBB)</ORG><RTL>b</RTL></REF>",
         "A (AAA): AAA 1=-- Title Not Found --; B (BBB):"},
        {"the organisation of the next reference is not taken",
         "<REF><RID>LOST</RID>" + Ref("B (BBB)", Key("BBB 1", "b")), "B (BBB): BBB 1=b"},
        {"an end tag after the next reference ends nothing early",
         "<REF><ORG>A (AAA)</ORG><RID>AAA 1</RID><REF><ORG>B (BBB)</ORG><RID>BBB 1</RID></REF>"
         "<REF><ORG>C (CCC)</ORG>" + Key("CCC 1", "c"),
         "A (AAA): AAA 1=-- Title Not Found --; B (BBB): BBB 1=-- Title Not Found --; C (CCC): CCC 1=c"},
        {"a field is not closed by the next reference's end tag",
         "<REF><ORG>A (AAA)</ORG><RID>AAA 1<REF><ORG>B (BBB)</ORG>" + Key("BBB 1", "b") + "</REF>",
         "A (AAA):; B (BBB): BBB 1=b"},
    };
    // The list returned by Read is a temporary; it lives to the end of the full expression, so
    // Describe can still walk it.
    for (const Case& c : cases) EXPECT_EQ(Describe(*Read(c.bytes)), c.want) << c.what;

    // 600 unclosed references of one identifier each hold 600 keys, not every later one.
    auto list = Read(many);
    std::size_t keys = 0;
    for (const ORGRECORD& org : list->Organisations()) keys += org.keys.size();
    EXPECT_EQ(list->Organisations().size(), 600u);
    EXPECT_EQ(keys, 600u);
}

TEST_F(KvRefReader, LongAndUnclosedFieldsKeepTheirLimits) {
    const std::string longTitle(1000, 't');
    struct Case { const char* what; std::string bytes; std::string want; };
    // Inside one reference an unclosed title runs on to the next title end tag. In the second case
    // that tag belongs to AAA 2, and with the tags stripped the text is "first", "AAA 2" and
    // "second" joined together. AAA 2 is still read as a key of its own, with its own title.
    const Case cases[] = {
        {"a title is cut to 300 characters", Ref("A (AAA)", Key("AAA 1", longTitle)),
         "A (AAA): AAA 1=" + std::string(300, 't')},
        {"an unclosed title takes the next one's end tag",
         Ref("A (AAA)", "<RID>AAA 1</RID><RTL>first<RID>AAA 2</RID><RTL>second</RTL>"),
         "A (AAA): AAA 1=firstAAA 2second AAA 2=second"},
        {"identifiers without titles", Ref("A (AAA)", "<RID>AAA 1</RID><RID>AAA 2</RID>"),
         "A (AAA): AAA 1=-- Title Not Found -- AAA 2=-- Title Not Found --"},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(*Read(c.bytes)), c.want) << c.what;
}

TEST_F(KvRefReader, RepeatedOrganisationStaysSeparateAndListIsSorted) {
    // The first and third names differ only in case. They are neither merged nor put in a fixed
    // order, because the sort sees them as equal; only "Alpha" has a sure place.
    auto list = Read(Ref("zeta Org (ZZ)", Key("ZZ 2", "z2") + Key("zz 1", "z1")) +
                     Ref("Alpha (AL)", Key("AL 1", "a1")) + Ref("ZETA ORG (ZZ)", Key("ZZ 3", "z3")));
    const auto& orgs = list->Organisations();
    ASSERT_EQ(orgs.size(), 3u);
    EXPECT_EQ(TextOr(orgs[0].name), "Alpha (AL)");
    EXPECT_TRUE(orgs[1].NameEquals("Zeta Org (ZZ)") && orgs[2].NameEquals("Zeta Org (ZZ)"));
    std::size_t keys = orgs[1].keys.size() + orgs[2].keys.size();
    EXPECT_EQ(keys, 3u);
    // Tells the two equal names apart by their keys: the first reference brought two, the third
    // brought one.
    const ORGRECORD& two = orgs[1].keys.size() == 2 ? orgs[1] : orgs[2];
    ASSERT_EQ(two.keys.size(), 2u);
    EXPECT_EQ(TextOr(two.keys[0].RID), "zz 1");   // sorted ignoring case
    EXPECT_EQ(TextOr(two.keys[1].RID), "ZZ 2");
    int count = 0;
    // With the last argument true every organisation is searched, so the key is found whichever of
    // the two records holds it.
    EXPECT_NE(list->FindRid("zz 3", nullptr, &count, 0, true), nullptr);
    EXPECT_EQ(count, 1);
}

TEST_F(KvRefReader, MissingEmptyOrUnreadableFileGivesEmptyList) {
    // Each kind of failure ends in a list without organisations and not in an exception, so a
    // caller cannot tell them apart by the list alone.
    EXPECT_TRUE(Read("").get()->Organisations().empty());
    EXPECT_TRUE(KvRef(dir.File("absent.ref"), 300, true, 1, &text).Organisations().empty());
    EXPECT_TRUE(KvRef(dir.Path(), 300, true, 1, &text).Organisations().empty());   // a folder
    std::string path = dir.Write("plain.ref", Ref("Org (ORG)", Key("ORG 1", "t")));
    EXPECT_TRUE(KvRef(path, 300, true, 1, nullptr).Organisations().empty());   // no text library
    // The same file read with a library gives one organisation, which shows that the null library
    // and not the file emptied the list before.
    EXPECT_EQ(KvRef(path, 300, true, 1, &text).Organisations().size(), 1u);
}

TEST_F(KvRefReader, DownloadedListIsNotReadThroughALink) {
    // Both links lead to the same good file, so only the name of the link can make the difference:
    // kdax.ref is not followed, other.ref is.
    std::string target = dir.Write("real.ref", Ref("Org (ORG)", Key("ORG 1", "t")));
    std::filesystem::create_directories(dir.File("dl"));
    std::filesystem::create_symlink(target, dir.File("dl/kdax.ref"));
    std::filesystem::create_symlink(target, dir.File("dl/other.ref"));
    EXPECT_TRUE(KvRef(dir.File("dl/kdax.ref"), 300, true, 1, &text).Organisations().empty());
    EXPECT_EQ(KvRef(dir.File("dl/other.ref"), 300, true, 1, &text).Organisations().size(), 1u);
}

TEST_F(KvRefReader, PathIsKeptAsGivenAndFoldedOnlyForComparison) {
    std::string path = dir.Write("Lists/Master.REF", Ref("Org (ORG)", Key("ORG 1", "t")));
    KvRef list(path, 300, true, 1, &text);
    EXPECT_EQ(list.Path(), path);
    std::string lower = path;
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
    // to unsigned char first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(list.PathKey(), lower);
    EXPECT_EQ(list.Organisations().size(), 1u);
}

// ---- lookups over a list built in memory ----

class KvRefLookup : public ::testing::Test {
protected:
    // With false and no text library nothing is read, and the records are added by hand. "ASTM
    // C90" is stored four times on purpose: twice under ASTM, once under ACI and once under the
    // organisation without abbreviation. Each pointer from AddOrg is used up before the next
    // organisation is added, so nothing here depends on records staying in place.
    KvRefLookup() : list("mem", 20, false, 0, nullptr) {
        ORGRECORD* astm = list.AddOrg(ORGRECORD("ASTM International (ASTM)", "ASTM"));
        astm->AddKey(KEYRECORD("ASTM A36", "steel"));
        astm->AddKey(KEYRECORD("ASTM C90", "masonry"));
        astm->AddKey(KEYRECORD("ASTM C90", "masonry again"));
        ORGRECORD* aci = list.AddOrg(ORGRECORD("American Concrete Institute (ACI)", "ACI"));
        aci->AddKey(KEYRECORD("ACI 318", "code"));
        aci->AddKey(KEYRECORD("ASTM C90", "cited by ACI"));
        ORGRECORD* plain = list.AddOrg(ORGRECORD("No Abbreviation", ""));
        plain->AddKey(KEYRECORD("ASTM C90", "plain"));
        plain->AddKey(KEYRECORD("P 1", "p"));
        // The searches need organisations and keys in order, so this must follow the last key
        // added. It puts "American" before "ASTM", and "No Abbreviation" last.
        list.SortAndCompact();
    }
    KvRef list;
};

TEST_F(KvRefLookup, FindOrgExactAndNotExact) {
    // Starts as true so that the exact match has to set it to false.
    bool notExact = true;
    const ORGRECORD* org = list.FindOrg("astm international (astm)", &notExact);
    ASSERT_NE(org, nullptr);
    EXPECT_FALSE(notExact);
    EXPECT_EQ(TextOr(org->abbreviation), "ASTM");

    // No name equals "AS", so the search gives the first name that sorts after it: "American" lies
    // before, "ASTM International" after. Only a caller that passes the flag gets such a
    // neighbour; without it the same text gives null.
    org = list.FindOrg("AS", &notExact);
    ASSERT_NE(org, nullptr);
    EXPECT_TRUE(notExact);
    EXPECT_EQ(TextOr(org->abbreviation), "ASTM");

    EXPECT_EQ(list.FindOrg("AS"), nullptr);
    // Nothing sorts after "zzz", so there is no neighbour to give, yet the flag still reports that
    // the match was not exact.
    EXPECT_EQ(list.FindOrg("zzz", &notExact), nullptr);
    EXPECT_TRUE(notExact);
    EXPECT_EQ(list.FindOrg("", &notExact), nullptr);
    EXPECT_EQ(list.FindOrg(" ASTM International (ASTM)"), nullptr);   // callers' texts are not trimmed
}

TEST_F(KvRefLookup, FindKeyCountsAndPicksTheNth) {
    const ORGRECORD* astm = list.FindOrg("ASTM International (ASTM)");
    ASSERT_NE(astm, nullptr);
    int count = -1;
    // Positions 0 and 1 both give the first match. The count is that of all matches and does not
    // depend on the position asked for, so it stays 2 even when position 3 gives null.
    const KEYRECORD* first = astm->FindKey("astm c90", &count, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(astm->FindKey("ASTM C90", nullptr, 1), first);
    const KEYRECORD* second = astm->FindKey("ASTM C90", &count, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(astm->FindKey("ASTM C90", &count, 3), nullptr);
    EXPECT_EQ(count, 2);

    bool notExact = false;
    // "ASTM B" falls between "ASTM A36" and "ASTM C90", so the later one is given. The count stays
    // 0, since a neighbour is not a match.
    const KEYRECORD* after = astm->FindKey("ASTM B", &count, 0, &notExact);
    EXPECT_TRUE(notExact);
    EXPECT_EQ(count, 0);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(TextOr(after->RID), "ASTM C90");
    EXPECT_EQ(astm->FindKey("ZZZ", nullptr, 0, &notExact), nullptr);
    EXPECT_EQ(astm->FindKey("", nullptr, 0, &notExact), nullptr);
}

TEST_F(KvRefLookup, FindRidByAbbreviationOrOverAll) {
    // A title may list several accepted texts joined by "|", because keys with equal identifiers
    // have no fixed order; the check only looks for the found title inside it. A null title means
    // that no key and no organisation may come back.
    struct Case { const char* rid; int n; bool all; const char* title; int count; };
    // Positions run on across organisations. Over all, "ASTM C90" is at 1 under ACI, at 2 and 3
    // under ASTM and at 4 under the plain one, so 5 gives null while the count is still 4.
    const Case cases[] = {
        // Only ASTM's abbreviation occurs in "ASTM C90": ACI and the plain one are skipped.
        {"ASTM C90", 0, false, "masonry|masonry again", 2},
        {"ASTM C90", 2, false, "masonry|masonry again", 2},
        {"ASTM C90", 3, false, nullptr, 2},
        // Over all: ACI sorts first, then ASTM, then the plain one.
        {"ASTM C90", 1, true, "cited by ACI", 4},
        {"ASTM C90", 4, true, "plain", 4},
        {"ASTM C90", 5, true, nullptr, 4},
        {"astm a36", 0, true, "steel", 1},     // a lower-case RID finds the stored one
        {"astm a36", 0, false, nullptr, 0},    // abbreviations match by case
        {"P 1", 0, false, nullptr, 0},         // an organisation without abbreviation is skipped
        {"P 1", 0, true, "p", 1},
        {"", 0, true, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rid) + " n=" + std::to_string(c.n) + (c.all ? " all" : ""));
        const ORGRECORD* org = nullptr;
        int count = -1;
        const KEYRECORD* key = list.FindRid(c.rid, &org, &count, c.n, c.all);
        EXPECT_EQ(count, c.count);
        if (!c.title) {
            EXPECT_EQ(key, nullptr);
            EXPECT_EQ(org, nullptr);
            continue;
        }
        ASSERT_NE(key, nullptr);
        ASSERT_NE(org, nullptr);
        EXPECT_NE(std::string(c.title).find(TextOr(key->title)), std::string::npos);
        // The organisation handed out is the one that holds the key.
        EXPECT_TRUE(key >= org->keys.data() && key < org->keys.data() + org->keys.size());
        // Without a count the walk stops at the same result.
        EXPECT_EQ(list.FindRid(c.rid, nullptr, nullptr, c.n, c.all), key);
    }
    KvRef empty("e", 20, false, 0, nullptr);
    EXPECT_EQ(empty.FindRid("ASTM C90", nullptr, nullptr, 0, true), nullptr);
}

TEST_F(KvRefLookup, CollectRidMatchesStopsAtTheMaximum) {
    std::vector<RidMatch> out;
    EXPECT_EQ(list.CollectRidMatches("astm c90", 10, out), 4);
    ASSERT_EQ(out.size(), 4u);
    // The pairs point into the list itself and copy nothing, so they hold only as long as the list
    // is left unchanged.
    for (const auto& [key, org] : out) {
        EXPECT_EQ(TextOr(key->RID), "ASTM C90");
        EXPECT_TRUE(key >= org->keys.data() && key < org->keys.data() + org->keys.size());
    }
    out.clear();
    // Four keys match, but the result is the number collected, so a maximum of 3 hides that there
    // was another.
    EXPECT_EQ(list.CollectRidMatches("ASTM C90", 3, out), 3);
    EXPECT_EQ(out.size(), 3u);
    out.clear();
    EXPECT_EQ(list.CollectRidMatches("ASTM C90", 0, out), 0);
    EXPECT_EQ(list.CollectRidMatches("none", 5, out), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(KvRefLookup, NameEqualsTrimsTheTextAndIgnoresCase) {
    const ORGRECORD* aci = list.FindOrg("American Concrete Institute (ACI)");
    ASSERT_NE(aci, nullptr);
    // The text is trimmed here, unlike in FindOrg, where a leading blank already spoils the match.
    EXPECT_TRUE(aci->NameEquals("  american concrete institute (aci)\t\r\n"));
    EXPECT_FALSE(aci->NameEquals("American Concrete Institute"));
    EXPECT_FALSE(aci->NameEquals("   "));
    // A missing name matches nothing, and an empty one does not even match an empty text, so
    // records without a name cannot be taken for each other.
    EXPECT_FALSE(ORGRECORD(std::nullopt, std::nullopt).NameEquals("x"));
    EXPECT_FALSE(ORGRECORD("", "").NameEquals(""));
}

TEST(KvRefOrder, MissingTextsSortLastAndAreNeverFoundInexactly) {
    KvRef list("mem", 20, false, 0, nullptr);
    list.AddOrg(ORGRECORD(std::nullopt, std::nullopt));
    ORGRECORD* b = list.AddOrg(ORGRECORD("beta", ""));
    list.AddOrg(ORGRECORD(std::nullopt, "X"));
    list.AddOrg(ORGRECORD("Alpha", ""));
    b->AddKey(KEYRECORD(std::nullopt, "no rid"));
    b->AddKey(KEYRECORD("K2", "two"));
    b->AddKey(KEYRECORD(std::nullopt, std::nullopt));
    b->AddKey(KEYRECORD("k1", "one"));
    // Afterwards the two named organisations come first and the two without a name last; under
    // "beta" the keys stand as k1, K2 and then the two without an identifier.
    list.SortAndCompact();

    const auto& orgs = list.Organisations();
    ASSERT_EQ(orgs.size(), 4u);
    EXPECT_EQ(TextOr(orgs[0].name), "Alpha");
    EXPECT_EQ(TextOr(orgs[1].name), "beta");
    EXPECT_FALSE(orgs[2].name || orgs[3].name);

    // The order is strict: a missing text is not below itself or below a present text.
    const RecordText missing, present = std::string("a");
    // Standard sorting and searching need a comparison that is false for equal items; one that put
    // a missing text below another missing text would make their behaviour undefined.
    EXPECT_FALSE(RecordTextLess(missing, missing));
    EXPECT_FALSE(RecordTextLess(missing, present));
    EXPECT_TRUE(RecordTextLess(present, missing));

    bool notExact = false;
    // The place after "beta" is taken by a record without a name. It is not handed out as a
    // neighbour, so the result is null with the flag set.
    EXPECT_EQ(list.FindOrg("c", &notExact), nullptr);
    EXPECT_TRUE(notExact);
    const ORGRECORD* beta = list.FindOrg("BETA");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(TextOr(beta->keys[0].RID), "k1");
    EXPECT_EQ(TextOr(beta->keys[1].RID), "K2");
    EXPECT_EQ(beta->FindKey("K3", nullptr, 0, &notExact), nullptr);
    EXPECT_TRUE(notExact);
    // Ignoring case, "k10" sorts after "k1" and before "K2", so the neighbour is K2.
    const KEYRECORD* k2 = beta->FindKey("k10", nullptr, 0, &notExact);
    ASSERT_NE(k2, nullptr);
    EXPECT_EQ(TextOr(k2->RID), "K2");
}

TEST(KvRefRecords, SettersDropTrailingBlanksAndCopiesAreDeep) {
    KEYRECORD key;
    key.SetRid("ASTM A36 \t\r\n");
    // The control byte counts as blank like the space behind it, so both are dropped from the end.
    key.SetTitle("Title\x01 ");
    EXPECT_EQ(TextOr(key.RID), "ASTM A36");
    EXPECT_EQ(TextOr(key.title), "Title");

    ORGRECORD org("Org", "O");
    org.AddKey(key);
    // The copy owns its keys: changing its first identifier must not reach the record it came
    // from.
    ORGRECORD copy = org;
    copy.keys[0].SetRid("changed");
    copy = copy;   // self-assignment keeps the record
    EXPECT_EQ(TextOr(org.keys[0].RID), "ASTM A36");
    EXPECT_EQ(TextOr(copy.keys[0].RID), "changed");

    RecordText field = std::string("long old text");
    ReplaceHeapString(field, std::string_view("new"));
    EXPECT_EQ(TextOr(field), "new");
    // Passing no text makes the field missing, which is not the same as setting it to an empty
    // one.
    ReplaceHeapString(field, std::nullopt);
    EXPECT_FALSE(field);
}

TEST(KvRefList, ReserveFollowsTheOrganisationReserve) {
    // A reserve of 20 is taken over as it is, while 300 gives 100 for the keys.
    EXPECT_EQ(KvRef("a", 20, false, 2, nullptr).KeyReserve(), 20);
    EXPECT_EQ(KvRef("a", 300, false, 2, nullptr).KeyReserve(), 100);
    KvRef list("a", 20, false, 2, nullptr);
    // A vector may reserve more than it was asked for, so only a lower bound can be checked.
    EXPECT_GE(list.AddOrg(ORGRECORD("o", ""))->keys.capacity(), 20u);
}

} // namespace
