#pragma once
// Reading a whole file into one block of memory, for the readers that scan a file as a
// single NUL-ended text (reference lists, foreign-file conversion).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A zero-filled block holding a file's bytes followed by at least one NUL; the slack
// after the content lets scanners look a few bytes ahead without a bounds check.
class FileBlock {
public:
    static constexpr std::size_t kSlack = 101;

    FileBlock() = default;
    explicit FileBlock(std::vector<char> bytes, std::size_t size) : m_bytes(std::move(bytes)), m_size(size) {}

    const char* Data() const { return m_bytes.data(); }
    char* Data() { return m_bytes.data(); }
    std::size_t Size() const { return m_size; }   // the file's bytes, without the slack
    bool Empty() const { return m_size == 0; }
    std::string_view View() const { return {m_bytes.data(), m_size}; }

private:
    std::vector<char> m_bytes;
    std::size_t m_size = 0;
};

struct ReadFileOptions {
    // Refuse a symbolic link in the last component (files with fixed names in shared folders).
    bool noFollow = false;
};

// The file's bytes; nullopt when it cannot be opened, is not a regular file, cannot be
// read or the memory cannot be had. An empty file gives an empty block.
std::optional<FileBlock> ReadFileToMemory(const std::string& path, ReadFileOptions options = {});
