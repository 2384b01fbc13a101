#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/AtomicFile.h"

namespace fs = std::filesystem;
using kv::ReplaceFileContents;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

std::size_t EntryCount(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(AtomicFileTest, ReplacesContentAndKeepsMode) {
    TempDir dir;
    std::string path = dir.Write("f.txt", "old old old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    kv::WriteResult r = ReplaceFileContents(path, std::string("new\0bytes\xFF", 10));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(dir.Read("f.txt"), std::string("new\0bytes\xFF", 10));
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(EntryCount(dir.Path()), 1u);   // no temporary file left behind
    kv::FileStamp now;
    ASSERT_TRUE(kv::StampOf(path, now));
    EXPECT_EQ(now, r.written);
    EXPECT_NE(now.inode, static_cast<std::uint64_t>(before.st_ino));
}

TEST(AtomicFileTest, NewFileGetsDefaultMode) {
    TempDir dir;
    mode_t mask = umask(022);
    umask(mask);
    ASSERT_TRUE(ReplaceFileContents(dir.File("n.txt"), "x").ok);
    EXPECT_EQ(ModeOf(dir.File("n.txt")), 0644u & ~mask);
    EXPECT_EQ(dir.Read("n.txt"), "x");
}

TEST(AtomicFileTest, WritesThroughSymbolicLinksToTheirTarget) {
    TempDir dir;
    std::string target = dir.Write("real/data.ini", "old");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    fs::create_directory(dir.File("links"));
    // A relative link to a relative link: each resolves against its own folder.
    fs::create_symlink("../real/data.ini", dir.File("links/first"));
    fs::create_symlink("first", dir.File("links/second"));

    kv::WriteResult r = ReplaceFileContents(dir.File("links/second"), "new");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(fs::is_symlink(dir.File("links/second")));
    EXPECT_TRUE(fs::is_symlink(dir.File("links/first")));
    EXPECT_EQ(dir.Read("real/data.ini"), "new");
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(EntryCount(dir.File("links")), 2u);
    EXPECT_EQ(EntryCount(dir.File("real")), 1u);

    // A dangling link gets its target created.
    fs::create_symlink("../real/later.ini", dir.File("links/dangling"));
    ASSERT_TRUE(ReplaceFileContents(dir.File("links/dangling"), "born").ok);
    EXPECT_TRUE(fs::is_symlink(dir.File("links/dangling")));
    EXPECT_EQ(dir.Read("real/later.ini"), "born");
}

TEST(AtomicFileTest, FailuresLeaveTheOldFileAndSayWhy) {
    TempDir dir;
    std::string path = dir.Write("keep.txt", "precious");

    // A write that fails half-way (file size limit; works whatever the user).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    kv::WriteResult r = ReplaceFileContents(path, "much longer than four bytes");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
    EXPECT_EQ(dir.Read("keep.txt"), "precious");
    EXPECT_EQ(EntryCount(dir.Path()), 1u);

    // A missing folder, a folder in the file's place, a link loop.
    EXPECT_FALSE(ReplaceFileContents(dir.File("no/such.txt"), "x").ok);
    fs::create_directory(dir.File("folder"));
    EXPECT_FALSE(ReplaceFileContents(dir.File("folder"), "x").ok);
    fs::create_symlink("loop", dir.File("loop"));
    kv::WriteResult loop = ReplaceFileContents(dir.File("loop"), "x");
    EXPECT_FALSE(loop.ok);
    EXPECT_FALSE(loop.error.empty());
    EXPECT_FALSE(ReplaceFileContents("", "x").ok);
}

TEST(AtomicFileTest, FailsOnReadOnlyFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    std::string path = dir.Write("ro/keep.txt", "precious");
    ASSERT_EQ(chmod(dir.File("ro").c_str(), 0555), 0);
    kv::WriteResult r = ReplaceFileContents(path, "new");
    chmod(dir.File("ro").c_str(), 0755);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(dir.Read("ro/keep.txt"), "precious");
}

TEST(AtomicFileTest, ReadWholeFile) {
    TempDir dir;
    std::string bytes(200000, 'a');
    bytes[123456] = '\0';
    std::string out = "junk";
    ASSERT_TRUE(kv::ReadWholeFile(dir.Write("big.bin", bytes), out));
    EXPECT_EQ(out, bytes);
    EXPECT_FALSE(kv::ReadWholeFile(dir.File("missing"), out));
    EXPECT_FALSE(kv::ReadWholeFile(dir.Path(), out));
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(kv::ReadWholeFile(dir.File("fifo"), out));   // refused, not hung
}

} // namespace
