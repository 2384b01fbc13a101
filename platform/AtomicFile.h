#pragma once
// Replacing a file safely: write a temporary file beside it, fsync it, keep the old
// file's mode, and rename it over the old file (through a symbolic link to its target,
// so the link survives). A failure leaves the old file untouched.
#include <string>
#include <string_view>

namespace kv {

struct WriteResult {
    bool ok = false;
    std::string error;   // a readable reason when !ok
};

WriteResult ReplaceFileContents(const std::string& path, std::string_view bytes);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);

} // namespace kv
