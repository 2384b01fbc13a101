/*
 * Checks reading and writing of INI files through the static functions of IniFile, which share one
 * cache of parsed files for the whole process. Reads are compared with a sample full of odd lines,
 * and writes with the exact bytes expected in the file afterwards. Further tests cover when the
 * cache must be read anew, what a failed or refused write leaves behind, and readers running
 * beside a writer. The last one covers batches of edits.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "platform/IniFile.h"

using kv::IniFile;
using kv::IniPairs;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // The cache outlives a test, so it is cleared on both sides to keep a parse from one test out
    // of the next.
    void SetUp() override { IniFile::ClearCache(); }
    void TearDown() override { IniFile::ClearCache(); }
    TempDir dir;
};

// Mixed LF and CR LF lines, duplicates, quotes, a comment holding '=', raw bytes.
const char* const kSample =
    "; top=comment\r\n"
    "stray=before any section\n"
    "[Alpha]\r\n"
    "Key1=plain\r\n"
    "  Spaced  =  padded value \t\r\n"
    "Quoted=\"  kept  \"\n"
    "Single='x'\r\n"
    "Mixed=\"x'\r\n"
    "Empty=\r\n"
    "Eq=a=b\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "NoEquals line\r\n"
    "; Hidden=comment\r\n"
    "[alpha]\r\n"
    "Key1=from duplicate section\r\n"
    "Other=only in duplicate\r\n"
    "[ Beta ]\n"
    "Raw=caf\xE9 \x80\xFF\n"
    "crlf=yes\r\n";

// An empty optional means the key is not found, while an empty string means it is there without a
// value.
struct ReadCase {
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

TEST_F(IniFileTest, ReadsWithProfileSemantics) {
    std::string path = dir.Write("sample.ini", kSample);
    const ReadCase cases[] = {
        {"Alpha", "Key1", "plain"},
        {"ALPHA", "kEY1", "plain"},                   // names ignore case
        {"Alpha", "spaced", "padded value"},          // blanks trimmed on both sides
        {"Alpha", "Quoted", "  kept  "},              // one pair of quotes removed
        {"Alpha", "Single", "x"},
        {"Alpha", "Mixed", "\"x'"},                   // unmatched quotes stay
        {"Alpha", "Empty", ""},
        {"Alpha", "Eq", "a=b"},                       // split at the first '='
        {"Alpha", "DUP", "first"},                    // first duplicate key wins
        {"Alpha", "Other", std::nullopt},             // first duplicate section wins
        {"Alpha", "NoEquals line", std::nullopt},
        {"Alpha", "; Hidden", std::nullopt},
        {"Beta", "Raw", "caf\xE9 \x80\xFF"},           // bytes pass through
        {"beta", "CRLF", "yes"},
        {"Gamma", "Key1", std::nullopt},
        {"Alpha", "Missing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(IniFile::GetString(path, c.section, c.key), c.expected);
    }
    // Keys come in file order and with the file's spelling. The second Dup is left out, and so is
    // Other, which stands in the repeated section.
    EXPECT_EQ(IniFile::GetKeys(path, "alpha"),
              (std::vector<std::string>{"Key1", "Spaced", "Quoted", "Single", "Mixed", "Empty", "Eq", "Dup"}));
    // The repeated [alpha] is not listed again, and the blanks inside "[ Beta ]" are trimmed.
    EXPECT_EQ(IniFile::GetSections(path), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(IniFile::GetSection(path, "BETA"), (IniPairs{{"Raw", "caf\xE9 \x80\xFF"}, {"crlf", "yes"}}));
    EXPECT_TRUE(IniFile::SectionExists(path, "beta"));
    EXPECT_FALSE(IniFile::SectionExists(path, "Gamma"));
    // GetSection tells a missing section from an empty one. GetKeys, below, gives an empty list
    // here.
    EXPECT_EQ(IniFile::GetSection(path, "Gamma"), std::nullopt);
    EXPECT_TRUE(IniFile::GetKeys(path, "Gamma").empty());
}

TEST_F(IniFileTest, MissingOrUnreadableFileReadsAsEmpty) {
    std::string missing = dir.File("none.ini");
    EXPECT_EQ(IniFile::GetString(missing, "A", "b"), std::nullopt);
    EXPECT_TRUE(IniFile::GetSections(missing).empty());
    EXPECT_FALSE(IniFile::SectionExists(dir.Path(), "A"));   // a folder is no INI file
    EXPECT_TRUE(IniFile::GetSections(dir.Write("empty.ini", "")).empty());
}

// One edit with the whole file before and after it. The operation gets the path and returns
// whether it succeeded.
struct WriteCase {
    const char* name;
    const char* before;
    std::function<bool(const std::string&)> op;
    const char* after;
};

TEST_F(IniFileTest, WritesKeepEverythingElse) {
    // An empty optional in place of a value asks for deletion.
    const std::optional<std::string_view> del;
    const WriteCase cases[] = {
        {"new key after the last key line, before the gap",
         "[a]\r\nx=1\r\nnote\r\n\r\n[b]\r\ny=2\r\n",
         [](auto& p) { return IniFile::WriteString(p, "A", "New", "v"); },
         "[a]\r\nx=1\r\nNew=v\r\nnote\r\n\r\n[b]\r\ny=2\r\n"},
        {"new key in a section without keys",
         "[a]\r\n; about a\r\n\r\n[b]\r\n",
         [](auto& p) { return IniFile::WriteString(p, "a", "k", "v"); },
         "[a]\r\n; about a\r\nk=v\r\n\r\n[b]\r\n"},
        {"existing key keeps its spelling; LF becomes CR LF",
         "; top\n[Sec]\n  Key = old \nb=2\n",
         [](auto& p) { return IniFile::WriteString(p, "SEC", "key", "new"); },
         "; top\r\n[Sec]\r\nKey=new\r\nb=2\r\n"},
        {"only the first duplicate is changed",
         "[a]\r\nk=1\r\nK=2\r\n",
         [](auto& p) { return IniFile::WriteString(p, "a", "k", "3"); },
         "[a]\r\nk=3\r\nK=2\r\n"},
        {"missing value deletes the key",
         "[a]\r\nx=1\r\ny=2\r\n",
         [del](auto& p) { return IniFile::WriteString(p, "a", "X", del); },
         "[a]\r\ny=2\r\n"},
        {"new section at the end, apart from the last line",
         "[a]\r\nx=1",
         [](auto& p) { return IniFile::WriteString(p, "New Sec", "k", "v"); },
         "[a]\r\nx=1\r\n\r\n[New Sec]\r\nk=v\r\n"},
        {"raw bytes in value and other lines",
         "\xEF\xBB\xBF[a]\r\n;\x93quoted\x94\r\n",
         [](auto& p) { return IniFile::WriteString(p, "a", "r", "\x80\xFF"); },
         "\xEF\xBB\xBF[a]\r\n;\x93quoted\x94\r\nr=\x80\xFF\r\n"},
        {"section data replaces every key line, comments stay",
         "[a]\r\nx=1\r\n; c\r\nX=dup\r\nloose\r\n\r\n[b]\r\nz=3\r\n",
         [](auto& p) { return IniFile::WriteSection(p, "A", IniPairs{{"p", "1"}, {"q", "2"}}); },
         "[a]\r\np=1\r\nq=2\r\n; c\r\nloose\r\n\r\n[b]\r\nz=3\r\n"},
        {"section data for a new section",
         "[a]\r\nx=1\r\n\r\n",
         [](auto& p) { return IniFile::WriteSection(p, "b", IniPairs{{"p", "1"}}); },
         "[a]\r\nx=1\r\n\r\n[b]\r\np=1\r\n"},
        {"missing section data deletes the first such section",
         "[a]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n; c\r\n\r\n[c]\r\nz=3\r\n[b]\r\nw=4\r\n",
         [](auto& p) { return IniFile::WriteSection(p, "b", std::nullopt); },
         "[a]\r\nx=1\r\n\r\n[c]\r\nz=3\r\n[b]\r\nw=4\r\n"},
        {"deleting what is not there changes nothing",
         "[a]\nx=1\n",
         [del](auto& p) {
             // Having nothing to delete counts as success. The LF endings in the expected text
             // show that the file was not rewritten, because a real write turns them into CR LF.
             return IniFile::WriteString(p, "a", "y", del) && IniFile::WriteString(p, "b", "y", del) &&
                    IniFile::WriteSection(p, "b", std::nullopt);
         },
         "[a]\nx=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write("w.ini", c.before);
        // All cases use the same path, so a parse kept from the case before could otherwise answer
        // for this file if its stamp happened to match.
        IniFile::ClearCache();
        EXPECT_TRUE(c.op(path));
        // Compares every byte, so a changed line ending or a lost blank line is noticed.
        EXPECT_EQ(dir.Read("w.ini"), c.after);
    }
}

TEST_F(IniFileTest, WriteThenReadUsesTheNewContent) {
    std::string path = dir.Write("rw.ini", "[S]\r\nk=old\r\n");
    // This read fills the cache, so the reads after the writes would show a stale parse.
    ASSERT_EQ(IniFile::GetString(path, "S", "k"), "old");
    ASSERT_TRUE(IniFile::WriteString(path, "S", "k", "new"));
    // Quotes are stored as given and taken off on reading, so the value comes back as plain
    // quoted.
    ASSERT_TRUE(IniFile::WriteString(path, "S", "n", "\"quoted\""));
    EXPECT_EQ(IniFile::GetString(path, "s", "K"), "new");
    EXPECT_EQ(IniFile::GetString(path, "S", "n"), "quoted");
    EXPECT_EQ(IniFile::GetKeys(path, "S"), (std::vector<std::string>{"k", "n"}));
}

TEST_F(IniFileTest, MissingFileIsCreatedOnlyWhenSomethingIsWritten) {
    std::string path = dir.File("new.ini");
    // Deleting from a file that does not exist succeeds and must not create it.
    EXPECT_TRUE(IniFile::WriteString(path, "S", "k", std::nullopt));
    EXPECT_TRUE(IniFile::WriteSection(path, "S", std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(IniFile::WriteString(path, "S", "k", "v"));
    // A section that opens the file gets no blank line before it.
    EXPECT_EQ(dir.Read("new.ini"), "[S]\r\nk=v\r\n");
}

TEST_F(IniFileTest, RefusesWritesThatWouldBreakTheFile) {
    std::string path = dir.Write("r.ini", "[S]\r\nk=v\r\n");
    // Lines are split at the first '=', so this key would be read back as "a" with the value
    // "b=v".
    EXPECT_FALSE(IniFile::WriteString(path, "S", "a=b", "v"));
    EXPECT_FALSE(IniFile::WriteString(path, "S", "", "v"));
    // The line would be read back as a comment and the key lost.
    EXPECT_FALSE(IniFile::WriteString(path, "S", ";k", "v"));
    // A line break in the value would let it start a section of its own.
    EXPECT_FALSE(IniFile::WriteString(path, "S", "k", "v\r\n[Injected]"));
    EXPECT_FALSE(IniFile::WriteString(path, "S\n", "k", "v"));
    // One bad pair refuses the whole call, so the good pair is not written either.
    EXPECT_FALSE(IniFile::WriteSection(path, "S", IniPairs{{"ok", "1"}, {"bad\n", "2"}}));
    EXPECT_EQ(dir.Read("r.ini"), "[S]\r\nk=v\r\n");
    // The folder of a written file is not created here.
    EXPECT_FALSE(IniFile::WriteString(dir.File("sub/x.ini"), "S", "k", "v"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("sub")));
}

TEST_F(IniFileTest, FailedWriteLeavesFileAndCacheUntouched) {
    std::string path = dir.Write("keep.ini", "[S]\nk=v\n");
    // Puts the old value into the cache, which must survive the failed write below.
    ASSERT_EQ(IniFile::GetString(path, "S", "k"), "v");
    // Writes stop after 4 bytes: fails half-way whatever the user's rights.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The hard limit is kept, so that the soft one can be raised again afterwards.
    struct rlimit small = old;
    small.rlim_cur = 4;
    // Keeps the signal for an oversized file from ending the test process, so the write returns an
    // error.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool wrote = IniFile::WriteString(path, "S", "k", "changed");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(dir.Read("keep.ini"), "[S]\nk=v\n");
    // The new value may enter the cache only after the file has been replaced. Otherwise this
    // would read "changed".
    EXPECT_EQ(IniFile::GetString(path, "S", "k"), "v");
    // One entry, the file itself: the half-written temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(IniFileTest, WriteIntoReadOnlyFolderFails) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    std::string path = dir.Write("ro/keep.ini", "[S]\nk=v\n");
    // Replacing a file needs write permission on its folder, so the mode of the file does not
    // matter here.
    ASSERT_EQ(chmod(dir.File("ro").c_str(), 0555), 0);
    EXPECT_FALSE(IniFile::WriteString(path, "S", "k", "changed"));
    chmod(dir.File("ro").c_str(), 0755);
    EXPECT_EQ(dir.Read("ro/keep.ini"), "[S]\nk=v\n");
    EXPECT_EQ(IniFile::GetString(path, "S", "k"), "v");
}

// Rewrites the file in place with content of the same size and sets its mtime.
void RewriteInPlace(const std::string& path, const std::string& bytes, const timespec& mtime) {
    {
        // Opening for both reading and writing does not truncate the file and keeps its inode. The
        // inner block closes the stream before the time is set, because a later flush would change
        // the mtime again.
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const timespec times[2] = {mtime, mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(IniFileTest, CacheFollowsTheFileStamp) {
    std::string path = dir.Write("c.ini", "[S]\r\nk=1\r\n");
    struct stat st {};
    // The stamp is taken before the first read, so that it is the one the cached parse belongs to.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(IniFile::GetString(path, "S", "k"), "1");

    // Same inode, size and mtime: the cached parse answers (nothing is re-read).
    RewriteInPlace(path, "[S]\r\nk=2\r\n", st.st_mtim);
    EXPECT_EQ(IniFile::GetString(path, "S", "k"), "1");

    // A newer mtime, by a single nanosecond, makes it re-read.
    timespec later = st.st_mtim;
    // Nanoseconds run from 0 to 999999999. At the top value they wrap to 0, and the next line
    // carries one second.
    later.tv_nsec = later.tv_nsec == 999999999 ? 0 : later.tv_nsec + 1;
    if (later.tv_nsec == 0) ++later.tv_sec;
    RewriteInPlace(path, "[S]\r\nk=3\r\n", later);
    EXPECT_EQ(IniFile::GetString(path, "S", "k"), "3");

    // A changed size does too, and a removed file reads as missing.
    dir.Write("c.ini", "[S]\r\nk=44\r\n");
    // The previous mtime is put back, so it cannot be what gives the change away. The content grew
    // from 10 bytes to 11.
    const timespec times[2] = {later, later};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(IniFile::GetString(path, "S", "k"), "44");
    std::filesystem::remove(path);
    // The cached value 44 must not outlive the file.
    EXPECT_EQ(IniFile::GetString(path, "S", "k"), std::nullopt);
}

TEST_F(IniFileTest, ReadersSeeWholeVersionsWhileAWriterWrites) {
    std::string text = "[S]\r\n";
    // Key54 is the last of these lines, so a reader that got only the front of the file would miss
    // it.
    for (int i = 0; i < 55; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    std::string path = dir.Write("t.ini", text);
    // The readers only raise this flag, and the main thread checks it once they have finished.
    std::atomic<bool> bad{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto v = IniFile::GetString(path, "S", "Key54");
                auto w = IniFile::GetString(path, "S", "Writer");
                // Writer may be absent until the first write lands. The values run from 100 to
                // 149, so any length other than 3 means a broken read. A missing Key54 compares
                // unequal to "54" and counts as bad too.
                if (v != "54" || (w && w->size() != 3)) bad = true;
            }
        });
    for (int i = 100; i < 150; ++i) ASSERT_TRUE(IniFile::WriteString(path, "S", "Writer", std::to_string(i)));
    // The threads use locals of this test by reference, so they must end before the flag is judged
    // and the locals go.
    for (auto& r : readers) r.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(IniFile::GetString(path, "S", "Writer"), "149");
}

} // namespace

// A batch of edits is one replacement: applied in order as single writes would be, all
// or nothing, and with createNew only into a name that is still free.
TEST_F(IniFileTest, EditsGoInOneReplacement) {
    const std::string path = dir.Write("b.ini", "[Keep]\r\nk=v\r\n[Gone]\r\nx=1\r\n");
    // An edit without a value deletes the key, and one without a key deletes the section. In
    // order: [New] gets a=1 and b=2, then a goes, [Gone] goes with all its keys, and k in [Keep]
    // becomes w. That leaves only b in [New].
    const std::vector<kv::IniEdit> edits = {
        {"New", std::string("a"), std::string("1")},
        {"New", std::string("b"), std::string("2")},
        {"New", std::string("a"), std::nullopt},
        {"Gone", std::nullopt, std::nullopt},
        {"Keep", std::string("k"), std::string("w")},
    };
    ASSERT_TRUE(IniFile::WriteEdits(path, edits, false));
    EXPECT_EQ(dir.Read("b.ini"), "[Keep]\r\nk=w\r\n[New]\r\nb=2\r\n");

    // One bad edit refuses them all.
    std::vector<kv::IniEdit> bad = edits;
    bad.push_back({"New", std::string("c"), std::string("x\r\n[Injected]")});
    EXPECT_FALSE(IniFile::WriteEdits(path, bad, false));
    EXPECT_EQ(dir.Read("b.ini"), "[Keep]\r\nk=w\r\n[New]\r\nb=2\r\n");

    // createNew: an existing file or link is never written; a free name is created.
    EXPECT_FALSE(IniFile::WriteEdits(path, edits, true));
    // The target does not exist, but the name of the link is taken, and that alone must stop the
    // write.
    ASSERT_EQ(::symlink(dir.File("elsewhere.ini").c_str(), dir.File("link.ini").c_str()), 0);
    EXPECT_FALSE(IniFile::WriteEdits(dir.File("link.ini"), edits, true));
    EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.ini")));
    // Deleting [Gone] finds nothing in a new file and does not make the batch fail.
    ASSERT_TRUE(IniFile::WriteEdits(dir.File("fresh.ini"), edits, true));
    EXPECT_EQ(IniFile::GetString(dir.File("fresh.ini"), "New", "b"), "2");
    // b.ini, link.ini and fresh.ini, with no temporary file from the refused batches.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);
}
