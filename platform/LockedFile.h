#pragma once
// A file held open while a document is open, with the share-mode behaviour the formats
// expect, built on open-file-description locks (fcntl F_OFD_SETLK) that belong to the
// descriptor and so to this holder alone:
// - a holder with read and write access keeps an exclusive lock: no other editor can
//   take the file for writing, so another editor opens it read-only;
// - a read-only holder keeps a shared lock when it can have one.
#include <string>

namespace kv {

class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile();
    LockedFile(LockedFile&& other) noexcept;
    LockedFile& operator=(LockedFile&& other) noexcept;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // True when nobody else holds the file: an exclusive lock could be taken (it is
    // released at once).
    static bool ProbeExclusive(const std::string& path);

    // Opens an existing file for reading and writing under an exclusive lock; false
    // when it cannot be opened or another holder has it.
    bool OpenReadWrite(const std::string& path);
    // Opens an existing file for reading; takes a shared lock when it can. Only regular
    // files open (a folder or a FIFO is refused).
    bool OpenReadOnly(const std::string& path);
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    bool IsWritable() const { return m_writable; }
    // Whether the lock of the open mode is held (a read-only holder may have none).
    bool IsLocked() const { return m_locked; }
    const std::string& Path() const { return m_path; }
    // Reads at most count bytes from offset; the bytes read.
    long ReadAt(long offset, char* buffer, long count) const;
    long Size() const;   // -1 on failure

private:
    int m_fd = -1;
    bool m_writable = false;
    bool m_locked = false;
    std::string m_path;
};

} // namespace kv
