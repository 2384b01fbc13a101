#pragma once
// Replacing a file safely: write a temporary file beside it, fsync it, keep the old
// file's mode, and rename it over the old file (through a symbolic link to its target,
// so the link survives). A failure leaves the old file untouched.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// What identifies one version of a file on disk (as stat reports it).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;

    bool operator==(const FileStamp&) const = default;
};

struct WriteResult {
    bool ok = false;
    std::string error;   // a readable reason when !ok
    FileStamp written;   // the stamp of the new file when ok
};

WriteResult ReplaceFileContents(const std::string& path, std::string_view bytes);
// Creates a file that must not exist yet (not even as a link) with the whole content in
// one step: a temporary file beside it, fsync'd, then moved into place only when the
// name is still free. A failure (a full disk, a name taken meanwhile) leaves no file.
WriteResult CreateFileExclusive(const std::string& path, std::string_view bytes);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);
// The same, also giving the stamp of the version that was read.
bool ReadWholeFile(const std::string& path, std::string& out, FileStamp& stamp);
// The stamp of a file (links followed); false when it cannot be had.
bool StampOf(const std::string& path, FileStamp& stamp);

} // namespace kv
