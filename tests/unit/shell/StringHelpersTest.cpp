/*
 * Checks small text and path helpers against fixed inputs, above all at their edges: sizes that
 * count a terminator, missing separators, ranges outside the text and templates with too few
 * arguments. The calls are compared with expected results directly or from tables, while the
 * folder probe works on a real temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "shell/StringHelpers.h"

TEST(StringHelpers, CopiesAndCaseFolding) {
    // The size counts a terminating zero, so 4 leaves room for three characters and 0 gives an
    // empty string.
    EXPECT_EQ(SafeStrCopy("abcdef", 4), "abc");
    EXPECT_EQ(SafeStrCopy("abc", 0), "");
    EXPECT_EQ(SafeStrCopy("abc", 10), "abc");
    std::string s = "MiXed\xE9";
    StrLower(s);
    EXPECT_EQ(s, "mixed\xE9");   // bytes above ASCII stay
    StrUpper(s);
    EXPECT_EQ(s, "MIXED\xE9");

    struct Case { const char* text; const char* pattern; long index; };
    // The index is that of the first match, or -1. For aaab and AAB the comparison at 0 fails on
    // the third letter and the one at 1 succeeds.
    const Case cases[] = {
        {"Hello World", "world", 6}, {"Hello", "HELLO", 0}, {"", "a", -1},
        {"abc", "abcd", -1}, {"aaab", "AAB", 1}, {"abc", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FindNoCase(c.text, c.pattern), c.index) << c.text << "/" << c.pattern;
    EXPECT_TRUE(EqualsNoCase("Section.INI", "SECTION.ini"));
    EXPECT_FALSE(EqualsNoCase("SEC", "SECT"));
}

TEST(StringHelpers, PathPieces) {
    EXPECT_EQ(GetTextAfterLast("a/b/c", '/'), "c");
    EXPECT_EQ(GetTextAfterLast("a/b/", '/'), "");
    EXPECT_EQ(GetTextAfterLast("abc", '/'), "abc");
    EXPECT_EQ(GetTextAfterLast("", '/'), "");
    EXPECT_EQ(GetFileNameFromPath("/jobs/x/010000.sec"), "010000.sec");
    EXPECT_EQ(GetFileNameFromPath("C:\\jobs\\x\\010000.sec"), "010000.sec");
    EXPECT_EQ(GetFileTitleFromPath("/a/b.c.sec", true), "b.c");
    EXPECT_EQ(GetFileTitleFromPath("/a/b.c.sec", false), "b.c.sec");
    EXPECT_EQ(GetFileTitleFromPath("/a.d/b", true), "b");
    EXPECT_EQ(StripFileName("/a/b/c.sec", false), "/a/b");
    EXPECT_EQ(StripFileName("/a/b/c.sec", true), "/a/b/");
    EXPECT_EQ(StripFileName("c.sec", true), "c.sec");

    // The start is included and the end is not, and the size again counts a terminator: 1 to 4 is
    // bcd, and a size of 3 leaves bc. An end past the text is cut back to it, while a negative
    // start gives nothing.
    EXPECT_EQ(CopySubstring("abcdef", 1, 4, 100), "bcd");
    EXPECT_EQ(CopySubstring("abcdef", 1, 4, 3), "bc");
    EXPECT_EQ(CopySubstring("abcdef", 4, 40, 100), "ef");
    EXPECT_EQ(CopySubstring("abcdef", -1, 4, 100), "");
    EXPECT_EQ(CopySubstring("abcdef", 3, 3, 100), "");
    EXPECT_EQ(CopySubstring("", 0, 3, 100), "");
}

TEST(StringHelpers, FolderWritableProbeLeavesNothingBehind) {
    TempDir dir;
    EXPECT_TRUE(IsFolderWritable(dir.Path()));
    EXPECT_TRUE(IsFolderWritable(dir.Path() + "/"));
    EXPECT_FALSE(IsFolderWritable(dir.Path() + "/missing"));
    EXPECT_FALSE(IsFolderWritable(""));
    // Only the probe could have touched the folder; it must be empty again.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(StringHelpers, FillTemplateNeverReadsItsArgumentsAsFormats) {
    struct Case { std::string form; std::vector<std::string> args; std::string out; };
    // A width pads on the left and a precision cuts, so %3.3s turns SECTION.INI into SEC. A
    // placeholder without an argument becomes empty.
    const std::vector<Case> cases = {
        {"Could not open file %s.", {"a.sec"}, "Could not open file a.sec."},
        {"<%3.3s> in %s%s", {"SECTION.INI", "/p", ""}, "<SEC> in /p"},
        {"[%5s]", {"ab"}, "[   ab]"},
        {"%d of %d, 100%%", {"3", "4"}, "3 of 4, 100%"},
        {"%s and %s", {"only"}, "only and "},
        {"%s", {"%s%n%d"}, "%s%n%d"},          // document text stays text
        {"50% off %x", {}, "50% off %x"},
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> views(c.args.begin(), c.args.end());
        std::string out;
        // A braced list has a fixed length in the source, so each argument count needs its own
        // call; the default reads three views, so a case with more arguments needs another branch.
        switch (views.size()) {
        case 0: out = FillTemplate(c.form, {}); break;
        case 1: out = FillTemplate(c.form, {views[0]}); break;
        case 2: out = FillTemplate(c.form, {views[0], views[1]}); break;
        default: out = FillTemplate(c.form, {views[0], views[1], views[2]}); break;
        }
        EXPECT_EQ(out, c.out) << c.form;
    }
}
