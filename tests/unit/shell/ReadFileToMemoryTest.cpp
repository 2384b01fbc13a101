/*
 * Checks a file reader that gives back a block of bytes, or an empty result when the path can't be
 * read as a file. Each test makes its files in a TempDir, reads them and compares the content, the
 * size and the zero bytes kept behind the content.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "TestSupport.h"
#include "shell/ReadFileToMemory.h"

namespace {

TEST(ReadFileToMemory, GivesTheBytesFollowedByZeroedSlack) {
    TempDir dir;
    // The explicit length keeps the zero byte in the middle; built from the pointer alone, the
    // string would end after A.
    const std::string bytes("A\0B\r\n\xff", 6);
    auto block = ReadFileToMemory(dir.Write("f.bin", bytes));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->View(), bytes);
    for (std::size_t i = 0; i < FileBlock::kSlack; ++i) ASSERT_EQ(block->Data()[bytes.size() + i], '\0') << i;

    const std::string big(200000, 'x');
    block = ReadFileToMemory(dir.Write("big", big));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->Size(), big.size());
    EXPECT_EQ(block->Data()[big.size()], '\0');
}

TEST(ReadFileToMemory, EmptyFileIsReadAndOthersAreRefused) {
    TempDir dir;
    auto empty = ReadFileToMemory(dir.Write("empty", ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->Empty());
    EXPECT_EQ(empty->Data()[0], '\0');

    EXPECT_FALSE(ReadFileToMemory(dir.File("absent")));
    EXPECT_FALSE(ReadFileToMemory(""));
    EXPECT_FALSE(ReadFileToMemory(dir.Path()));   // a folder
    // A plain open of a FIFO for reading blocks until a writer appears, and none does here, so the
    // test would hang.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(ReadFileToMemory(dir.File("fifo")));   // refused, not waited on
}

TEST(ReadFileToMemory, LinkIsFollowedUnlessRefused) {
    TempDir dir;
    std::string target = dir.Write("target", "content");
    std::filesystem::create_symlink(target, dir.File("link"));
    auto followed = ReadFileToMemory(dir.File("link"));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->View(), "content");
    ReadFileOptions options;
    options.noFollow = true;
    EXPECT_FALSE(ReadFileToMemory(dir.File("link"), options));
    EXPECT_TRUE(ReadFileToMemory(target, options));
}

} // namespace
