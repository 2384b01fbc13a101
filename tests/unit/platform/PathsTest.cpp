/*
 * Checks the path helpers on a real temporary folder and a scoped home, so links, letter case and
 * folder creation are judged by the file system itself. Environment variables steer the
 * configuration folder, while the other helpers work on the paths handed to them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "platform/Paths.h"

namespace {

TEST(PathsTest, ConfigHomeFollowsTheEnvironment) {
    ScopedUserHome home;
    EXPECT_EQ(kv::ConfigHome(), home.ConfigDir());
    EXPECT_EQ(kv::DefaultIniFolder(), home.ConfigDir() + "/korvane/");

    // Each step takes away one more source: first a usable XDG value, then the variable itself,
    // then HOME, until only the fixed folder is left.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);   // not absolute: ignored
    EXPECT_EQ(kv::ConfigHome(), home.Dir().Path() + "/.config");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(kv::ConfigHome(), home.Dir().Path() + "/.config");
    unsetenv("HOME");
    EXPECT_EQ(kv::ConfigHome(), "/tmp");
}

TEST(PathsTest, ExistenceAndFolderCreation) {
    TempDir dir;
    std::string file = dir.Write("f.txt", "x");
    // The target is relative, so it resolves against the folder that holds the link and reaches
    // f.txt wherever the temporary folder lies.
    std::filesystem::create_symlink("f.txt", dir.File("link"));
    EXPECT_TRUE(kv::FileExists(file));
    EXPECT_TRUE(kv::FileExists(dir.File("link")));
    EXPECT_FALSE(kv::FileExists(dir.Path()));
    EXPECT_FALSE(kv::FileExists(dir.File("none")));
    EXPECT_FALSE(kv::FileExists(""));
    EXPECT_TRUE(kv::FolderExists(dir.Path()));
    EXPECT_FALSE(kv::FolderExists(file));

    EXPECT_TRUE(kv::MakeFolders(dir.File("a/b/c")));
    EXPECT_TRUE(kv::FolderExists(dir.File("a/b/c")));
    EXPECT_TRUE(kv::MakeFolders(dir.File("a/b/c")));   // already there
    EXPECT_FALSE(kv::MakeFolders(file + "/sub"));       // a file in the way
    EXPECT_FALSE(kv::MakeFolders(""));
}

TEST(PathsTest, NameHelpers) {
    EXPECT_EQ(kv::NormalizeSeparators("C:\\Specs\\a/b\\"), "C:/Specs/a/b/");
    struct Case { std::string_view name; bool bare; };
    // The last name needs its explicit length of 3: a plain literal would end at the zero byte and
    // test "a", which is bare.
    const Case cases[] = {
        {"kvsgml.ini", true}, {"..x", true}, {"a b.sec", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"a\\b", false},
        {"/etc/passwd", false}, {"..\\up.ini", false}, {std::string_view("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::IsBareFileName(c.name), c.bare) << c.name;
}

TEST(PathsTest, FindInFolderNoCase) {
    TempDir dir;
    dir.Write("Kvsgml.INI", "");
    dir.Write("SECTION.ini", "");
    dir.Write("section.ini", "");
    EXPECT_EQ(kv::FindInFolderNoCase(dir.Path(), "kvsgml.ini"), "Kvsgml.INI");
    EXPECT_EQ(kv::FindInFolderNoCase(dir.Path(), "section.ini"), "section.ini");   // exact preferred
    EXPECT_EQ(kv::FindInFolderNoCase(dir.Path(), "SECTION.ini"), "SECTION.ini");
    // Neither entry matches exactly, so either may come back. Both names have 11 characters, so
    // the size holds for both.
    EXPECT_EQ(kv::FindInFolderNoCase(dir.Path(), "Section.Ini").size(), 11u);
    EXPECT_EQ(kv::FindInFolderNoCase(dir.Path(), "other.ini"), "");
    EXPECT_EQ(kv::FindInFolderNoCase(dir.Path(), "../x"), "");
    EXPECT_EQ(kv::FindInFolderNoCase(dir.File("missing"), "kvsgml.ini"), "");
    EXPECT_EQ(kv::FindInFolderNoCase("", "kvsgml.ini"), "");
}

} // namespace
