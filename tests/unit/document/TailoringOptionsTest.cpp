/*
 * Checks how a document gathers the option names on its TAI elements, holds them as a list of
 * selected and unselected options, and uses that list to hide elements and to cut names out of
 * option values. The tests build small markup, then either collect and load the names in two steps
 * or let RebuildTailoringOptions do the work on top of the list already there. Results are read
 * back from the document's list, its selectedOptions string and its written output. Where loading
 * fails, the tests also look at the recorded prompt and at whether the document can still be
 * written.
 */
#include <string>
#include <string_view>
#include <vector>

#include "EditFixture.h"
#include "document/DocumentOpen.h"
#include "document/DocumentWriter.h"
#include "document/StackEntry.h"

namespace {

class TailoringOptionsTest : public EditFixture {
protected:
    // A section with one tailoring element per option O1 .. On.
    void BuildWithOptions(int n) {
        std::string markup = "<SEC>";
        for (int i = 1; i <= n; ++i) markup += "<TAI OPT=O" + std::to_string(i) + ">t</TAI>";
        Build(markup + "</SEC>");
    }
    // Collecting is expected to succeed here, so the returned value tells about loading alone.
    // With append false the names replace the list instead of adding to it.
    bool CollectAndLoad(bool append) {
        std::vector<std::string> names;
        EXPECT_TRUE(doc.CollectTailoringOptions(names, kv::doc::kTailorScratch));
        return doc.LoadTailoringOptions(names, append);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        // An unselected A reads "A-" and a selected X reads "X+", so one vector comparison covers
        // names, order and selection together.
        for (const TailoringOption& o : doc.m_pTailorOptions) out.push_back(o.name + (o.selected ? "+" : "-"));
        return out;
    }
    std::string Written() {
        StringTarget target;
        EXPECT_TRUE(doc.WriteDocument(target, 0, 0).ok);
        return target.bytes;
    }
};

// --- Loading -----------------------------------------------------------------------------------

TEST_F(TailoringOptionsTest, HundredFiftyOptionsLoadAllSelected) {
    BuildWithOptions(150);
    ASSERT_TRUE(CollectAndLoad(false));
    EXPECT_EQ(doc.CountTailoringOptions(), 150);
    EXPECT_FALSE(doc.HasUnselectedTailoringOption());
    EXPECT_EQ(doc.m_pTailorOptions.back().name, "O150");
    EXPECT_FALSE(doc.someOptionUnselected);
    // A bar follows every name, the last included, so the string starts with O1|O2| in list order.
    EXPECT_EQ(doc.selectedOptions.substr(0, 6), "O1|O2|");
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(TailoringOptionsTest, HundredFiftyFirstOptionFailsAndMakesTheDocumentReadOnly) {
    BuildWithOptions(151);
    // Building the markup loads no options, so the 150 counted below come from the rebuild.
    EXPECT_EQ(doc.CountTailoringOptions(), 0);
    EXPECT_FALSE(doc.RebuildTailoringOptions());
    // The names read up to the stop stay, selected.
    EXPECT_EQ(doc.CountTailoringOptions(), 150);
    EXPECT_EQ(doc.m_pTailorOptions.back().name, "O150");
    EXPECT_FALSE(doc.HasUnselectedTailoringOption());
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].title, "Error Processing Tailoring Options");
    EXPECT_NE(prompt.shown[0].text.find("Unable to load all tailoring options"), std::string::npos);
    EXPECT_FALSE(doc.IsWritable());
}

TEST_F(TailoringOptionsTest, OverflowingTheScratchListReportsList) {
    // 70 names of over 150 characters do not fit in the room for collected names.
    std::string markup = "<SEC>";
    // Seventy names stay well under the limit of 150 options, so the count cannot be what fails.
    // Their length is: 10 names of 151 characters and 60 of 152 make 10630. The number at the end
    // keeps names apart once the letters repeat after 26.
    for (int i = 0; i < 70; ++i) {
        std::string name(150, 'a' + i % 26);
        name += std::to_string(i);
        markup += "<TAI OPT=" + name + ">t</TAI>";
    }
    Build(markup + "</SEC>");
    EXPECT_FALSE(doc.RebuildTailoringOptions());
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].text.find("Unable to list all tailoring options"), std::string::npos);
    EXPECT_FALSE(doc.IsWritable());
}

TEST_F(TailoringOptionsTest, RebuildAfterPasteAddsNewOptionsSelectedAndKeepsTheSelection) {
    Build("<SEC><TAI OPT=A,X>t</TAI><TAI OPT=a>u</TAI></SEC>");
    // A starts out known and unselected, so the rebuild must leave it alone while it adds the
    // other two names.
    doc.m_pTailorOptions = {{"A", false}};
    ASSERT_TRUE(doc.RebuildTailoringOptions());
    // Names compare exactly: a is an option of its own.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A-", "X+", "a+"}));
    // The string holds the two names just added and leaves out A, which is still unselected.
    EXPECT_EQ(doc.selectedOptions, "X|a|");
    EXPECT_TRUE(doc.someOptionUnselected);
    EXPECT_TRUE(doc.HasUnselectedTailoringOption());
    EXPECT_TRUE(doc.IsWritable());

    // Nothing new: nothing changes.
    doc.selectedOptions.clear();
    ASSERT_TRUE(doc.RebuildTailoringOptions());
    EXPECT_EQ(Names(), (std::vector<std::string>{"A-", "X+", "a+"}));
    // Emptied before the second rebuild, the string is still empty, which shows that a rebuild
    // without new names does not write it again.
    EXPECT_EQ(doc.selectedOptions, "");

    // Without append the list is replaced.
    ASSERT_TRUE(CollectAndLoad(false));
    // A turns selected because a replaced list forgets earlier choices.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A+", "X+", "a+"}));
}

TEST_F(TailoringOptionsTest, FullListTakesPastedTextThatBringsNoNewOption) {
    BuildWithOptions(150);
    ASSERT_TRUE(CollectAndLoad(false));
    // One cleared choice makes a reload visible: had the rebuild replaced the list, this option
    // would be selected again. It also shows that names already listed do not count against the
    // limit a second time.
    doc.m_pTailorOptions[0].selected = false;
    ASSERT_TRUE(doc.RebuildTailoringOptions());
    EXPECT_EQ(doc.CountTailoringOptions(), 150);
    EXPECT_FALSE(doc.m_pTailorOptions[0].selected);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(doc.IsWritable());
}

TEST_F(TailoringOptionsTest, LongOptionNameIsKeptWholeSoItsElementStaysShownAndWritten) {
    const std::string longName(80, 'L');
    Build("<SEC><TAI OPT=" + longName + ">long text</TAI><TAI OPT=B>b text</TAI></SEC>");
    ASSERT_TRUE(doc.RebuildTailoringOptions());
    ASSERT_EQ(doc.CountTailoringOptions(), 2);
    EXPECT_EQ(doc.m_pTailorOptions[0].name, longName);

    // B hidden, the long option selected.
    doc.m_pTailorOptions[1].selected = false;
    doc.ApplyTailoringOptions(doc.m_pTailorOptions, true);
    EXPECT_FALSE(doc.head->next->IsHidden());
    // From the SEC entry the chain runs to the first TAI, its end tag and then the second TAI, so
    // three steps reach the element of option B.
    EXPECT_TRUE(doc.head->next->next->next->IsHidden());
    const std::string out = Written();
    EXPECT_NE(out.find("long text"), std::string::npos) << out;
    EXPECT_NE(out.find(longName), std::string::npos) << out;
    EXPECT_EQ(out.find("b text"), std::string::npos) << out;

    std::string kept;
    bool dropped = true;
    EXPECT_TRUE(doc.StripHiddenOptions(longName + ",B", &kept, &dropped));
    // The comma before B goes with it, leaving no trailing separator.
    EXPECT_EQ(kept, longName);
    EXPECT_TRUE(dropped);
    // Hidden, the whole name goes; its first 60 characters alone name another option.
    doc.m_pTailorOptions[0].selected = false;
    // The result is false because no option remains in the value. The kept text may be passed as
    // null when it is not wanted.
    EXPECT_FALSE(doc.StripHiddenOptions(longName, nullptr, &dropped));
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(doc.StripHiddenOptions(longName.substr(0, 60), nullptr, &dropped));
    EXPECT_FALSE(dropped);
}

// --- Taking hidden options out of a value ------------------------------------------------------

TEST_F(TailoringOptionsTest, StripHiddenOptions) {
    // The dropped field says whether a hidden name was taken out, and remains is the expected
    // return value, true while at least one name is left.
    struct Case {
        const char* value;
        TailoringOptionList options;
        const char* kept;
        bool dropped, remains;
    };
    // The two answers are independent. In "B," the empty piece after the comma does not count as a
    // remaining option, and an empty value gives false for both, since nothing was there to drop.
    const Case cases[] = {
        {"A,B,C", {{"A", true}, {"B", false}, {"C", true}}, "A,C", true, true},
        {"A,B,C", {{"A", false}, {"B", false}, {"C", false}}, "", true, false},
        {"B", {{"b", false}}, "B", false, true},   // names compare exactly
        {"A,D", {{"A", false}}, "D", true, true},  // an unknown option stays
        {"Phase Two,A", {{"Phase Two", false}, {"A", true}}, "A", true, true},
        {"A,B", {{"A", true}, {"B", true}}, "A,B", false, true},
        {"B,", {{"B", false}}, "", true, false},
        {"", {}, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        doc.m_pTailorOptions = c.options;
        // The output starts with text in it, so the check below proves that the kept names are
        // appended and do not replace what the caller already has.
        std::string out = "OPT=";
        // Starting from the opposite of the expected value means the call must set the flag in
        // both cases, false as well as true.
        bool dropped = !c.dropped;
        EXPECT_EQ(doc.StripHiddenOptions(c.value, &out, &dropped), c.remains);
        EXPECT_EQ(out, std::string("OPT=") + c.kept);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(doc.StripHiddenOptions(c.value), c.remains);
    }
}

} // namespace
