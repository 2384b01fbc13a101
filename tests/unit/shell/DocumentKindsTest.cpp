/*
 * Checks how the string describing a document kind is split into numbered fields, and how a path
 * is matched against the extension list held in one of those fields.
 */
#include <gtest/gtest.h>

#include "resources/StringTable.h"
#include "shell/DocumentKinds.h"

namespace {

TEST(DocumentKinds, DocStringFields) {
    const std::string section = LoadStringOr(130);
    EXPECT_EQ(DocStringField(section, kDocWindowTitle), "");
    EXPECT_EQ(DocStringField(section, kDocName), "0000");
    EXPECT_EQ(DocStringField(section, kDocFilterName), "KV Section Files (*.sec, *.prn)");
    EXPECT_EQ(DocStringField(section, kDocFilterExt), ".sec;*.prn");
    EXPECT_EQ(DocStringField(section, kDocRegFileTypeName), "KV Section File");
    // An index outside the fields, above or below, yields an empty string instead of an error.
    EXPECT_EQ(DocStringField(section, 7), "");
    EXPECT_EQ(DocStringField(section, -1), "");
    EXPECT_EQ(DocStringField(LoadStringOr(131), kDocFilterExt), ".rpt;*.doc;*.toc;*.ref");
    EXPECT_EQ(DocStringField(LoadStringOr(132), kDocFilterExt), ".oth");
}

TEST(DocumentKinds, ExtensionMatching) {
    struct Case {
        const char* path;
        const char* list;
        bool match;
    };
    // Case is ignored and the star before the dot is optional. The whole last extension of the
    // file name must match: ".secx" fails, a dot in a folder name does not count, and an empty
    // list matches nothing.
    const Case cases[] = {
        {"/jobs/a.SEC", ".sec;*.prn", true},
        {"/jobs/a.prn", ".sec;.prn", true},
        {"/jobs/a.Doc", ".rpt;*.doc;*.toc;*.ref", true},
        // Every extension of a list of four counts.
        {"/jobs/a.toc", ".rpt;*.doc;*.toc;*.ref", true},
        {"/jobs/a.ref", ".rpt;*.doc;*.toc;*.ref", true},
        {"/jobs/a.ref", ".sec;*.prn", false},
        {"/jobs/a.secx", ".sec;*.prn", false},
        {"/jobs/sec", ".sec;*.prn", false},
        {"/jobs.sec/readme", ".sec;*.prn", false},
        {"/jobs/a.tar.sec", ".sec", true},
        {"/jobs/a.sec", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesExtensionList(c.path, c.list), c.match) << c.path << " " << c.list;
}

} // namespace
