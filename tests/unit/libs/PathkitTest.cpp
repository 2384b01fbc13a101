/*
 * Checks the path and settings functions, mostly through SettingsLibrary over the in-process
 * module, and directly where buffer sizes or null arguments matter. Every fixture test has its own
 * user home, so registry values and files written by one don't reach the next. Several tests first
 * write a registry value and then see how it changes the path or master name that another call
 * returns. The direct calls show the shared buffer rule: a result that doesn't fit with its
 * terminator fails and is not cut short.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "libs/InProcessModules.h"
#include "libs/pathkit/pathkit_api.h"
#include "platform/Paths.h"
#include "shell/SettingsLibrary.h"

namespace {

// Members are built in the order they are declared, so the user home is in place before the
// library and is torn down after it. Keep home first.
class PathkitTest : public ::testing::Test {
protected:
    ScopedUserHome home;
    SettingsLibrary lib{InProcessPathkit()};
    std::string Korvane() const { return home.ConfigDir() + "/korvane/"; }
};

TEST_F(PathkitTest, RegistryRoundTrip) {
    EXPECT_FALSE(lib.ReadRegistryString("FrontEnd", "Settings", "Ini Files Path"));
    ASSERT_TRUE(lib.WriteRegistryString("FrontEnd", "Settings", "Ini Files Path", "/opt/kv ini"));
    ASSERT_TRUE(lib.WriteRegistryString("KVEditor", "Batch", "Lead", "  blank first"));
    // 4000000000 is above the largest signed 32-bit number, 2147483647, so it would read back as
    // negative if it were handled as signed.
    ASSERT_TRUE(lib.WriteRegistryValue("FrontEnd", "IconColors", "Sections", 4000000000u));

    EXPECT_EQ(lib.ReadRegistryString("FrontEnd", "Settings", "Ini Files Path"), "/opt/kv ini");
    // Key and value names match ignoring case.
    EXPECT_EQ(lib.ReadRegistryString("frontend", "settings", "ini files path"), "/opt/kv ini");
    EXPECT_EQ(lib.ReadRegistryString("KVEditor", "Batch", "Lead"), "  blank first");
    EXPECT_EQ(lib.ReadRegistryString("FrontEnd", "IconColors", "Sections"), "4000000000");
    EXPECT_TRUE(std::filesystem::exists(Korvane() + "registry.ini"));

    // A value that does not fit is not read at all rather than cut.
    EXPECT_FALSE(lib.ReadRegistryString("FrontEnd", "Settings", "Ini Files Path", 11));
    // The value has 11 characters and needs a twelfth place for its terminator, so 12 is the
    // smallest size that works.
    EXPECT_EQ(lib.ReadRegistryString("FrontEnd", "Settings", "Ini Files Path", 12), "/opt/kv ini");
}

TEST_F(PathkitTest, RegistryRefusesBrokenKeysAndValues) {
    EXPECT_FALSE(lib.WriteRegistryString("", "Settings", "x", "v"));
    EXPECT_FALSE(lib.WriteRegistryString("FrontEnd", "Set]tings", "x", "v"));
    EXPECT_FALSE(lib.WriteRegistryString("FrontEnd", "Settings", "", "v"));
    EXPECT_FALSE(lib.WriteRegistryString("FrontEnd", "Settings", "x", "two\nlines"));
    // The explicit length of 5 keeps the embedded NUL. Passed on as a plain C string, the name
    // would end at "Set" and look like a valid key.
    EXPECT_FALSE(lib.WriteRegistryString("FrontEnd", std::string_view("Set\0x", 5), "x", "v"));
    // Three of the refused writes differ from a good one only in the key or value text. This shows
    // that nothing was stored under the intended name.
    EXPECT_FALSE(lib.ReadRegistryString("FrontEnd", "Settings", "x"));
    EXPECT_EQ(ReadRegistryString(nullptr, "Settings", "x", nullptr, 10), 0);
    int number = 1;
    EXPECT_EQ(WriteRegistryValue("FrontEnd", "Settings", "x", &number, 2, 0), 0);   // not a 32-bit number
}

// Names and data alternate with a bar between them, in the order written and not sorted. The last
// entry has empty data, so the text ends with the bar after "Empty". Code that splits it has to
// keep that empty last piece.
TEST_F(PathkitTest, UserSettingsJoinNamesAndData) {
    EXPECT_FALSE(lib.KVGetUserSettings("FrontEnd", "Masters"));
    ASSERT_TRUE(lib.WriteRegistryString("FrontEnd", "Masters", "Office", "/srv/masters/office,1"));
    ASSERT_TRUE(lib.WriteRegistryString("FrontEnd", "Masters", "Default Master", "Office"));
    ASSERT_TRUE(lib.WriteRegistryString("FrontEnd", "Masters", "Empty", ""));
    EXPECT_EQ(lib.KVGetUserSettings("FrontEnd", "Masters"),
              "Office|/srv/masters/office,1|Default Master|Office|Empty|");
}

TEST_F(PathkitTest, RegFolderNamesTheKeyPath) {
    EXPECT_EQ(lib.KVRegFolder("KVEditor", "SSCE"), "KVEditor\\SSCE");
    // The size goes in as the room available and comes back as the room needed: 8 + 1 + 4
    // characters and a terminator make 14. A caller can use it to allocate and call again.
    char small[5];
    int size = sizeof small;
    EXPECT_EQ(KVRegFolder("KVEditor", "SSCE", small, &size), 0);
    EXPECT_EQ(size, 14);   // what it would take
    EXPECT_STREQ(small, "");
}

TEST_F(PathkitTest, IniPathResolvesBareNames) {
    EXPECT_EQ(lib.GetIniPath("kvsgml.ini"), Korvane() + "kvsgml.ini");
    // The file on disk is spelled differently from the name asked for. The result takes the
    // spelling on disk, which matters where file names are case-sensitive.
    home.Dir().Write("config/korvane/Section.Ini", "[CODES]\r\n");
    EXPECT_EQ(lib.GetIniPath("SECTION.INI"), Korvane() + "Section.Ini");

    // A configured folder that exists takes over; its file names still match ignoring case.
    std::string shared = home.Dir().Path() + "/shared";
    home.Dir().Write("shared/SECTION.INI", "");
    ASSERT_TRUE(lib.WriteRegistryString("FrontEnd", "Settings", "Ini Files Path", shared));
    EXPECT_EQ(lib.GetIniPath("section.ini"), shared + "/SECTION.INI");
    EXPECT_EQ(lib.GetIniPath("new.ini"), shared + "/new.ini");
    // A configured folder that doesn't exist is passed over, and the path falls back to the user's
    // own folder instead of failing.
    ASSERT_TRUE(lib.WriteRegistryString("FrontEnd", "Settings", "Ini Files Path", shared + "/gone"));
    EXPECT_EQ(lib.GetIniPath("new.ini"), Korvane() + "new.ini");

    EXPECT_EQ(lib.GetIniPath("/etc/Other.INI"), "/etc/Other.INI");   // a folder is kept as given
    EXPECT_FALSE(lib.GetIniPath(""));
    EXPECT_FALSE(lib.GetIniPath(".."));
    // "kvsgml.ini" has 10 characters, and the eleventh place is for the terminator. One byte less
    // fails and leaves an empty string.
    std::string exact(Korvane().size() + 11, 'x');   // the path and its terminator
    EXPECT_EQ(GetIniPath("kvsgml.ini", exact.data(), static_cast<int>(exact.size()) - 1), 0);
    EXPECT_EQ(exact[0], '\0');
    EXPECT_EQ(GetIniPath("kvsgml.ini", exact.data(), static_cast<int>(exact.size())), 1);
}

// The result has three values: 1 when the list exists, 0 when the path is filled in but no file is
// there, and -1 when no path could be given. A zero therefore still comes with a usable path.
TEST_F(PathkitTest, KdaxPathReportsWhetherTheListIsThere) {
    std::string path;
    EXPECT_EQ(lib.GetKDAXPath(path), 0);
    EXPECT_EQ(path, Korvane() + "kdax/kdax.ref");
    home.Dir().Write("config/korvane/kdax/kdax.ref", "");
    EXPECT_EQ(lib.GetKDAXPath(path), 1);

    // The configured value is a folder to which the file name is added, without doubling the slash
    // at its end.
    ASSERT_TRUE(lib.WriteRegistryString("FrontEnd", "Settings", "KDAX Path", "/srv/Kdax/"));
    EXPECT_EQ(lib.GetKDAXPath(path), 0);
    EXPECT_EQ(path, "/srv/Kdax/kdax.ref");
    char small[10];
    // The full path has 18 characters, so a 10-byte buffer can't hold it. That is -1, distinct
    // from the 0 for a missing file.
    EXPECT_EQ(GetKDAXPath(small, sizeof small), -1);
    EXPECT_EQ(GetKDAXPath(nullptr, 0), -1);
}

TEST_F(PathkitTest, SupplementalListIsCreatedOnce) {
    std::string path;
    EXPECT_EQ(lib.GetSupRefPath(path), 0);
    EXPECT_EQ(path, Korvane() + "supplemental.ref");

    // The default folder does not exist yet: the list creates it.
    ASSERT_TRUE(lib.GenSuppNoMstr(path));
    EXPECT_EQ(lib.GetSupRefPath(path), 1);
    std::string created = home.Dir().Read("config/korvane/supplemental.ref");
    // rfind with position 0 can only match at the very start, so this asks whether the file begins
    // with the document type. The new list has no entries yet.
    EXPECT_EQ(created.rfind("<!DOCTYPE ", 0), 0u);
    EXPECT_EQ(created.find("<REF>"), std::string::npos);

    home.Dir().Write("config/korvane/supplemental.ref", "<REF>mine</REF>");
    EXPECT_FALSE(lib.GenSuppNoMstr(path));   // never replaces a list
    EXPECT_EQ(home.Dir().Read("config/korvane/supplemental.ref"), "<REF>mine</REF>");
    EXPECT_FALSE(lib.GenSuppNoMstr(""));

    // Unlike the KDAX setting, this one names the file itself, so nothing is added to it.
    std::string configured = home.Dir().Path() + "/refs/Supp.ref";
    ASSERT_TRUE(lib.WriteRegistryString("FrontEnd", "Settings", "Supplemental Reference Path", configured));
    EXPECT_EQ(lib.GetSupRefPath(path), 0);
    EXPECT_EQ(path, configured);
}

TEST_F(PathkitTest, MakePathCreatesParents) {
    std::string deep = home.Dir().Path() + "/a/b/c";
    EXPECT_TRUE(lib.KVMakePath(deep));
    EXPECT_TRUE(kv::FolderExists(deep));
    EXPECT_TRUE(lib.KVMakePath(deep));   // already there
    EXPECT_FALSE(lib.KVMakePath(""));
    // A plain file in the middle of the path can't become a folder, so the call has to fail.
    home.Dir().Write("file", "x");
    EXPECT_FALSE(lib.KVMakePath(home.Dir().File("file") + "/sub"));
}

// Only the last part of a path counts. It needs six digits, either together or as three pairs with
// blanks, then optionally a dot with two more digits, a title and an extension. "01 42 001.sec"
// fails because a seventh digit follows directly, and "01 42 00.1x" because the extra pair is not
// all digits.
TEST(SectionNameTest, NewerNumbering) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"01 42 00", true},        {"01 42 00.sec", true},       {"01 42 00.13", true},
        {"01 42 00.13.sec", true}, {"01 42 00.13 Abbreviations.sec", true},
        {"014200.sec", true},      {"/x/jobs/j/pulldata/01 42 00 - Refs.sec", true},
        {"01420.sec", false},      {"01 42 0.sec", false},       {"01 42 00.1x", false},
        {"01 42 001.sec", false},  {"01-42-00.sec", false},      {"AB 42 00.sec", false},
        {"", false},               {"01 42", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValid2004SectionName(c.name) != 0, c.valid) << c.name;
    EXPECT_EQ(IsValid2004SectionName(nullptr), 0);
}

TEST_F(PathkitTest, JobMasterFromTheJobOrTheDefault) {
    EXPECT_EQ(lib.KVJobDefaultMaster(home.Dir().File("jobs/none")), "");
    ASSERT_TRUE(lib.WriteRegistryString("FrontEnd", "Masters", "Default Master", "Office"));
    // The job folder doesn't exist yet, and the default master is still returned.
    EXPECT_EQ(lib.KVJobDefaultMaster(home.Dir().File("jobs/j1/pulldata")), "Office");

    // Job.INI lies in the job folder, not in pulldata. Both the job folder and its pulldata
    // subfolder, with or without a slash at the end, lead to it, and its master wins over the
    // default.
    home.Dir().Write("jobs/j1/Job.INI", "[job]\r\nmaster=Hospital Master\r\n");
    std::filesystem::create_directories(home.Dir().File("jobs/j1/pulldata"));
    EXPECT_EQ(lib.KVJobDefaultMaster(home.Dir().File("jobs/j1/pulldata/")), "Hospital Master");
    EXPECT_EQ(lib.KVJobDefaultMaster(home.Dir().File("jobs/j1")), "Hospital Master");

    // "Hospital Master" needs 16 bytes with its terminator. The buffer starts with other text to
    // show that a failure empties it.
    char small[5] = "xxxx";
    EXPECT_EQ(KVJobDefaultMaster(small, sizeof small, home.Dir().File("jobs/j1").c_str()), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(KVJobDefaultMaster(nullptr, 10, nullptr), 0);
}

TEST_F(PathkitTest, SameFileTimeCopiesTheSourceTimes) {
    std::string source = home.Dir().Write("master.sec", "m");
    std::string destination = home.Dir().Write("job.sec", "j");
    // The first entry is the access time and the second the modification time. The uneven
    // nanoseconds would show a copy that kept only whole seconds.
    const struct timespec old[2] = {{1000000000, 5000}, {1100000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), old, 0), 0);
    EXPECT_TRUE(lib.KVSetSameFileTime(destination, source));
    struct stat st {};
    ASSERT_EQ(::stat(destination.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_FALSE(lib.KVSetSameFileTime(destination, home.Dir().File("missing")));
    EXPECT_FALSE(lib.KVSetSameFileTime(home.Dir().File("missing"), source));
}

TEST_F(PathkitTest, PrintConfigurationFillsTheFlagWords) {
    // Copies the four bytes out instead of casting the pointer, which avoids alignment and
    // aliasing trouble. The word is read in the machine's own byte order.
    auto word = [](const std::array<unsigned char, 1024>& r, std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, r.data() + at, sizeof v);
        return v;
    };
    std::array<unsigned char, 1024> record{};
    std::array<unsigned char, 790> record2{};
    // A fill that is neither zero nor a flag value used below makes any stray write visible.
    record.fill(0xAB);
    std::string job = home.Dir().File("jobs/j1");

    EXPECT_FALSE(lib.ReadPrntCnfg(true, "j1", job, record, record2, "lastprnt.dft"));   // no folder, no file
    std::filesystem::create_directories(job);
    EXPECT_FALSE(lib.ReadPrntCnfg(true, "j1", job, record, record2, "lastprnt.dft"));
    EXPECT_EQ(word(record, 920), 0xABABABABu);

    // The file is spelled differently from the name asked for and is still found. One word is
    // hexadecimal and the other decimal, and both forms are read.
    home.Dir().Write("jobs/j1/LastPrnt.dft", "[Print]\r\nFLAGS=0x00800001\r\nFLAGS2=12\r\n");
    ASSERT_TRUE(lib.ReadPrntCnfg(true, "j1", job, record, record2, "lastprnt.dft"));
    EXPECT_EQ(word(record, 920), 0x00800001u);
    EXPECT_EQ(word(record, 924), 12u);
    // The two words take up bytes 920 to 927, so these are the neighbours on either side.
    EXPECT_EQ(record[919], 0xAB);   // nothing else is touched
    EXPECT_EQ(record[928], 0xAB);

    // A word that does not read as a number is left as it was.
    record.fill(0);
    // Neither "1,5" nor "-3" counts as a number. With no word read the call reports failure,
    // although the file and its section were found.
    home.Dir().Write("jobs/j1/LastPrnt.dft", "[PRINT]\r\nFLAGS=1,5\r\nFLAGS2=-3\r\n");
    EXPECT_FALSE(lib.ReadPrntCnfg(true, "j1", job, record, record2, "lastprnt.dft"));
    EXPECT_EQ(word(record, 920), 0u);
    EXPECT_EQ(word(record, 924), 0u);

    EXPECT_FALSE(lib.ReadPrntCnfg(true, "j1", job, record, record2, "../j1/LastPrnt.dft"));
}

} // namespace
