#pragma once
// Replacing a file safely: write a temporary file beside it, fsync it, keep the old
// file's mode, and rename it over the old file (through a symbolic link to its target,
// so the link survives). A failure leaves the old file untouched.
//
// The temporary file is named after its file with a fixed mark (".name.kvsave-XXXXXX")
// and holds an open-file-description lock while it is written, so that one left by a
// writer that died can be told from one being written and removed later.
#include <cstddef>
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

// Whether a symbolic link in the file's place is followed to its target or refused.
enum class LinkPolicy { Follow, Refuse };

WriteResult ReplaceFileContents(const std::string& path, std::string_view bytes,
                                LinkPolicy links = LinkPolicy::Follow);

// A new version of a file, written whole and synced beside it, that Commit puts in
// place; until then the old file is untouched, and a replacement dropped uncommitted
// removes its temporary file. Several can be prepared first and committed together.
class PendingReplacement {
public:
    PendingReplacement() = default;
    ~PendingReplacement();
    PendingReplacement(PendingReplacement&& other) noexcept;
    PendingReplacement& operator=(PendingReplacement&& other) noexcept;
    PendingReplacement(const PendingReplacement&) = delete;
    PendingReplacement& operator=(const PendingReplacement&) = delete;

    // Writes the bytes into a locked temporary file beside the file (the link target
    // with LinkPolicy::Follow) and syncs it. Stale temporary files of the same file go
    // first. `written` is the stamp the file will have.
    WriteResult Prepare(const std::string& path, std::string_view bytes, LinkPolicy links = LinkPolicy::Follow);
    // Renames the prepared file over the old one; afterwards nothing is pending.
    WriteResult Commit();
    // Moves the prepared file into place only while no file has the name.
    WriteResult CommitNew();
    // Removes the prepared file; the old file stays as it was.
    void Discard();
    bool IsPrepared() const { return m_fd >= 0; }
    // The file that Commit replaces (the link target when links are followed).
    const std::string& Target() const { return m_target; }

private:
    int m_fd = -1;          // held, with its lock, until the rename
    std::string m_path;     // as given, for messages
    std::string m_target;
    std::string m_temp;
    FileStamp m_written;
};

// Removes the temporary files that interrupted replacements of the file left beside it
// (with LinkPolicy::Follow, beside its link target): those whose lock nobody holds. A
// temporary file that another writer holds is never touched. The count removed.
std::size_t RemoveStaleTemporaries(const std::string& path, LinkPolicy links = LinkPolicy::Follow);

// The mark in the names of temporary files.
inline constexpr std::string_view kTemporaryMark = ".kvsave-";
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
