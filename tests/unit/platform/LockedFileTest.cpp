/*
 * Checks a file handle that holds a lock while open: exclusive for writing and shared for reading,
 * with an unlocked read-only open when a writer already has the file. Several handles are opened
 * on one path, in this process and in a child, and ProbeExclusive tells whether the path could be
 * locked exclusively at that moment. A lock ends with Close or when another handle is assigned
 * over its holder.
 */
#include "platform/LockedFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "TestSupport.h"

using kv::LockedFile;

TEST(LockedFileTest, ExclusiveHolderKeepsOthersReadOnly) {
    TempDir dir;
    std::string path = dir.Write("a.sec", "hello world");

    // The probe keeps no lock of its own, or the open below would fail.
    EXPECT_TRUE(LockedFile::ProbeExclusive(path));
    LockedFile first;
    ASSERT_TRUE(first.OpenReadWrite(path));
    EXPECT_TRUE(first.IsWritable());
    EXPECT_TRUE(first.IsLocked());

    // Locks belong to the open description: a second descriptor of this very process
    // conflicts with the first.
    EXPECT_FALSE(LockedFile::ProbeExclusive(path));
    LockedFile second;
    EXPECT_FALSE(second.OpenReadWrite(path));
    EXPECT_FALSE(second.IsOpen());
    // Reading is still possible beside a writer, but without a lock, which IsLocked reports.
    ASSERT_TRUE(second.OpenReadOnly(path));
    EXPECT_FALSE(second.IsLocked());
    EXPECT_FALSE(second.IsWritable());

    char buf[5] = {};
    // Offset 6 is just past "hello ", which leaves 5 of the 11 bytes.
    EXPECT_EQ(second.ReadAt(6, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(second.ReadAt(6, buf, 100), 5);   // stops at the end
    EXPECT_EQ(second.Size(), 11);

    first.Close();
    EXPECT_FALSE(first.IsOpen());
    // The read-only holder has no lock, so the file is free again.
    EXPECT_TRUE(LockedFile::ProbeExclusive(path));
    EXPECT_TRUE(first.OpenReadWrite(path));
}

TEST(LockedFileTest, SharedHoldersBlockWritersButNotEachOther) {
    TempDir dir;
    std::string path = dir.Write("a.sec", "x");
    LockedFile r1, r2, w;
    ASSERT_TRUE(r1.OpenReadOnly(path));
    EXPECT_TRUE(r1.IsLocked());
    ASSERT_TRUE(r2.OpenReadOnly(path));
    EXPECT_TRUE(r2.IsLocked());
    // A shared lock is enough to keep a writer out, and both must be released before it succeeds.
    EXPECT_FALSE(w.OpenReadWrite(path));
    EXPECT_FALSE(LockedFile::ProbeExclusive(path));
    r1.Close();
    r2.Close();
    EXPECT_TRUE(w.OpenReadWrite(path));
}

TEST(LockedFileTest, MoveCarriesTheLock) {
    TempDir dir;
    std::string path = dir.Write("a.sec", "x");
    LockedFile a;
    ASSERT_TRUE(a.OpenReadWrite(path));
    LockedFile b(std::move(a));
    // The source gives up the file, so closing or destroying it cannot release the lock that b now
    // holds.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(b.IsOpen());
    EXPECT_EQ(b.Path(), path);
    LockedFile c;
    c = std::move(b);
    EXPECT_TRUE(c.IsOpen());
    EXPECT_FALSE(LockedFile::ProbeExclusive(path));
    // Assigning an empty handle closes the file held so far and frees its lock.
    c = LockedFile();
    EXPECT_TRUE(LockedFile::ProbeExclusive(path));
}

TEST(LockedFileTest, OnlyExistingRegularFilesOpen) {
    TempDir dir;
    LockedFile f;
    EXPECT_FALSE(f.OpenReadOnly(dir.File("missing.sec")));
    EXPECT_FALSE(f.OpenReadWrite(dir.File("missing.sec")));
    EXPECT_FALSE(f.OpenReadOnly(""));
    // A folder, and a FIFO that would block an ordinary open.
    ASSERT_EQ(mkdir(dir.File("folder.sec").c_str(), 0755), 0);
    EXPECT_FALSE(f.OpenReadOnly(dir.File("folder.sec")));
    EXPECT_FALSE(f.OpenReadWrite(dir.File("folder.sec")));
    ASSERT_EQ(mkfifo(dir.File("pipe.sec").c_str(), 0644), 0);
    EXPECT_FALSE(f.OpenReadOnly(dir.File("pipe.sec")));
    EXPECT_FALSE(f.OpenReadWrite(dir.File("pipe.sec")));
    EXPECT_FALSE(LockedFile::ProbeExclusive(dir.File("pipe.sec")));
    EXPECT_FALSE(f.IsOpen());
    // Without an open file both the size and a read give -1, which sets them apart from an empty
    // file.
    EXPECT_EQ(f.Size(), -1);
    EXPECT_EQ(f.ReadAt(0, nullptr, 0), -1);
}

TEST(LockedFileTest, AnotherProcessSeesTheLock) {
    TempDir dir;
    std::string path = dir.Write("a.sec", "x");
    LockedFile holder;
    ASSERT_TRUE(holder.OpenReadWrite(path));

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Inherited descriptors share the parent's description; a fresh open does not.
        LockedFile mine;
        // Each failed check sets its own bit, so the exit status tells which ones failed; 0 means
        // none did.
        int code = 0;
        if (LockedFile::ProbeExclusive(path)) code |= 1;
        if (mine.OpenReadWrite(path)) code |= 2;
        if (!mine.OpenReadOnly(path) || mine.IsLocked()) code |= 4;
        // Ends the child at once, without running the remaining tests or the exit handlers and
        // without writing out buffered output inherited from the parent.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
