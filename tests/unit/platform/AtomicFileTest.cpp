/*
 * Exercises whole-file replacement on real files, with a fresh temporary folder for each test. The
 * tests start from a known state, run ReplaceFileContents or the Prepare and Commit pair of
 * PendingReplacement, and then check the bytes, the mode and the number of folder entries, because
 * a leftover temporary file shows up as an extra entry. The stale-file tests plant files with
 * temporary names and check which of them RemoveStaleTemporaries deletes. Limits, signal handlers
 * and folder permissions are changed around a single call and put back before the expectations
 * run.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "LiveWriter.h"
#include "TestSupport.h"
#include "platform/AtomicFile.h"

namespace fs = std::filesystem;
using kv::ReplaceFileContents;

namespace {

// stat follows links, so a link gives the mode of its target. The mask drops the file type bits
// and keeps the permission, set-id and sticky bits. After a failed stat the zeroed struct yields
// 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Counts direct children only. Names starting with a dot are included, so temporary files count,
// while "." and ".." are not.
std::size_t EntryCount(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// The temporary files of a save of the named file in the folder.
std::vector<std::string> Temporaries(const std::string& folder, const std::string& name) {
    std::vector<std::string> found;
    const std::string prefix = "." + name + std::string(kv::kTemporaryMark);
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string entry = e.path().filename().string();
        // A temporary name is the prefix plus exactly six letters or digits: AbC123 fits, AbC12
        // and AbC-12 do not. The prefix test comes first so that the offset into the name is in
        // range. The kind of entry is not looked at, so folders and links count too.
        if (entry.starts_with(prefix) && entry.size() == prefix.size() + 6 &&
            std::all_of(entry.begin() + static_cast<long>(prefix.size()), entry.end(), ::isalnum))
            found.push_back(entry);
    }
    return found;
}

TEST(AtomicFileTest, ReplacesContentAndKeepsMode) {
    TempDir dir;
    std::string path = dir.Write("f.txt", "old old old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    // The length is given because the text holds a null byte: 3 + 1 + 5 + 1 = 10. Without it the
    // string would end after "new".
    kv::WriteResult r = ReplaceFileContents(path, std::string("new\0bytes\xFF", 10));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(dir.Read("f.txt"), std::string("new\0bytes\xFF", 10));
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(EntryCount(dir.Path()), 1u);   // no temporary file left behind
    kv::FileStamp now;
    ASSERT_TRUE(kv::StampOf(path, now));
    EXPECT_EQ(now, r.written);
    // A different inode shows that the path now names another file, rather than the old one
    // overwritten in place.
    EXPECT_NE(now.inode, static_cast<std::uint64_t>(before.st_ino));
}

TEST(AtomicFileTest, NewFileGetsDefaultMode) {
    TempDir dir;
    // The mask can only be read by setting it, so it is set and at once put back.
    mode_t mask = umask(022);
    umask(mask);
    ASSERT_TRUE(ReplaceFileContents(dir.File("n.txt"), "x").ok);
    // A mask of 022 gives 0644, one of 077 gives 0600.
    EXPECT_EQ(ModeOf(dir.File("n.txt")), 0644u & ~mask);
    EXPECT_EQ(dir.Read("n.txt"), "x");
}

TEST(AtomicFileTest, WritesThroughSymbolicLinksToTheirTarget) {
    TempDir dir;
    std::string target = dir.Write("real/data.ini", "old");
    // Differs from the 0644 a new file would get under the common mask 022, so the later check
    // tells a kept mode from a default one.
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
    // Just the two links: neither a regular file nor a temporary one was left beside them.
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
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    struct rlimit small = old;
    small.rlim_cur = 4;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    kv::WriteResult r = ReplaceFileContents(path, "much longer than four bytes");
    // Restored before any expectation, since the limit would also cut test output that goes to a
    // file.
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
    // The link names itself, so following it never arrives at a file.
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
    // Without write permission on the folder no entry can be created or renamed in it, even though
    // the file itself is still writable.
    ASSERT_EQ(chmod(dir.File("ro").c_str(), 0555), 0);
    kv::WriteResult r = ReplaceFileContents(path, "new");
    chmod(dir.File("ro").c_str(), 0755);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(dir.Read("ro/keep.txt"), "precious");
}

TEST(AtomicFileTest, PreparedReplacementWaitsForItsCommit) {
    TempDir dir;
    const std::string path = dir.Write("f.txt", "old");
    {
        kv::PendingReplacement pending;
        kv::WriteResult prepared = pending.Prepare(path, "new");
        ASSERT_TRUE(prepared.ok) << prepared.error;
        EXPECT_EQ(dir.Read("f.txt"), "old");
        ASSERT_EQ(Temporaries(dir.Path(), "f.txt").size(), 1u);
        kv::WriteResult committed = pending.Commit();
        ASSERT_TRUE(committed.ok) << committed.error;
        EXPECT_FALSE(pending.IsPrepared());
        EXPECT_EQ(dir.Read("f.txt"), "new");
        kv::FileStamp now;
        ASSERT_TRUE(kv::StampOf(path, now));
        // The stamp from Prepare still holds after Commit, so a caller can note it before the file
        // is swapped in.
        EXPECT_EQ(now, prepared.written);
    }
    {
        // Dropped uncommitted: the old file stays and the temporary file goes.
        kv::PendingReplacement dropped;
        ASSERT_TRUE(dropped.Prepare(path, "never").ok);
    }
    // Still the text of the first block; "never" went away with its object.
    EXPECT_EQ(dir.Read("f.txt"), "new");
    EXPECT_EQ(EntryCount(dir.Path()), 1u);
    // Commit without a Prepare before it reports failure.
    EXPECT_FALSE(kv::PendingReplacement().Commit().ok);
}

TEST(AtomicFileTest, RefusedLinksAreNeitherFollowedNorReplaced) {
    TempDir dir;
    const std::string target = dir.Write("real.txt", "kept");
    fs::create_symlink("real.txt", dir.File("link"));
    kv::PendingReplacement pending;
    kv::WriteResult r = pending.Prepare(dir.File("link"), "x", kv::LinkPolicy::Refuse);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("symbolic link"), std::string::npos) << r.error;
    EXPECT_FALSE(kv::ReplaceFileContents(dir.File("link"), "x", kv::LinkPolicy::Refuse).ok);
    EXPECT_EQ(dir.Read("real.txt"), "kept");
    EXPECT_TRUE(fs::is_symlink(dir.File("link")));
    // The file and the link. The refused object is still alive here, so the count shows that no
    // temporary file is waiting for its destructor.
    EXPECT_EQ(EntryCount(dir.Path()), 2u);
    // A plain file is replaced in its own place.
    ASSERT_TRUE(kv::ReplaceFileContents(target, "new", kv::LinkPolicy::Refuse).ok);
    EXPECT_EQ(dir.Read("real.txt"), "new");
}

TEST(AtomicFileTest, StaleTemporariesGoAndLiveOnesStay) {
    TempDir dir;
    const std::string path = dir.Write("f.txt", "old");
    LiveWriter writer(path);
    ASSERT_TRUE(writer.Ready());
    const std::string stale = ".f.txt" + std::string(kv::kTemporaryMark) + "AbC123";
    dir.Write(stale, "left by a writer that died");
    // Not a temporary file of f.txt: another file's, other names, a folder, a link.
    const std::string mark(kv::kTemporaryMark);
    const std::vector<std::string> others = {".g.txt" + mark + "AbC123", ".f.txt" + mark + "AbC12",
                                             ".f.txt" + mark + "AbC123.bak", ".f.txt" + mark + "AbC-12", "f.txt.AbC123"};
    for (const std::string& name : others) dir.Write(name, "other");
    // "Folder" here and "Linked" below are six letters each, so both names pass as temporary ones
    // and only the kind of entry can spare them.
    fs::create_directory(dir.File(".f.txt" + mark + "Folder"));
    const std::string elsewhere = dir.Write("elsewhere/data", "linked");
    fs::create_symlink(elsewhere, dir.File(".f.txt" + mark + "Linked"));

    ASSERT_EQ(Temporaries(dir.Path(), "f.txt").size(), 4u);   // stale, folder, link, live
    // Four names match, but only the regular file without a live writer is removed.
    EXPECT_EQ(kv::RemoveStaleTemporaries(path), 1u);
    EXPECT_FALSE(fs::exists(dir.File(stale)));
    const std::vector<std::string> live = Temporaries(dir.Path(), "f.txt");
    EXPECT_EQ(live.size(), 3u);
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(dir.File(name))) << name;
    EXPECT_EQ(dir.Read("elsewhere/data"), "linked");
    EXPECT_EQ(dir.Read("f.txt"), "old");

    // Once the writer is gone its file is stale too; the next replacement removes it.
    writer.Kill();
    ASSERT_TRUE(kv::ReplaceFileContents(path, "new").ok);
    EXPECT_EQ(Temporaries(dir.Path(), "f.txt").size(), 2u);   // the folder and the link
    EXPECT_EQ(dir.Read("f.txt"), "new");
}

TEST(AtomicFileTest, StaleTemporariesOfALinkedFileAreBesideItsTarget) {
    TempDir dir;
    dir.Write("real/data.ini", "old");
    fs::create_symlink("real/data.ini", dir.File("link.ini"));
    // Named after the target, data.ini, and not after the link.
    const std::string stale = ".data.ini" + std::string(kv::kTemporaryMark) + "zzzzzz";
    dir.Write("real/" + stale, "stale");
    // The refusing call has to come first: it must find the stale file and leave it, while the
    // next call removes it.
    EXPECT_EQ(kv::RemoveStaleTemporaries(dir.File("link.ini"), kv::LinkPolicy::Refuse), 0u);
    EXPECT_EQ(kv::RemoveStaleTemporaries(dir.File("link.ini")), 1u);
    EXPECT_FALSE(fs::exists(dir.File("real/" + stale)));
    EXPECT_EQ(kv::RemoveStaleTemporaries(dir.File("missing/none")), 0u);
    EXPECT_EQ(kv::RemoveStaleTemporaries(""), 0u);
}

TEST(AtomicFileTest, ReadWholeFile) {
    TempDir dir;
    // A large size and a null byte inside would show up a read that stops early or treats the
    // content as a C string.
    std::string bytes(200000, 'a');
    bytes[123456] = '\0';
    // Old content of the output must be replaced, not appended to.
    std::string out = "junk";
    ASSERT_TRUE(kv::ReadWholeFile(dir.Write("big.bin", bytes), out));
    EXPECT_EQ(out, bytes);
    EXPECT_FALSE(kv::ReadWholeFile(dir.File("missing"), out));
    EXPECT_FALSE(kv::ReadWholeFile(dir.Path(), out));
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(kv::ReadWholeFile(dir.File("fifo"), out));   // refused, not hung
}

} // namespace
