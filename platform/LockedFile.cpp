#include "platform/LockedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// A lock over the whole file, whatever its length now or later.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;   // required to be 0 for open-file-description locks
    return lock;
}

bool SetLock(int fd, short type) {
    struct flock lock = WholeFile(type);
    while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Opens an existing regular file. O_NONBLOCK keeps a FIFO from blocking the open; it
// is cleared again because it means nothing for regular files.
int OpenRegular(const std::string& path, int flags) {
    if (path.empty()) return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

} // namespace

LockedFile::~LockedFile() { Close(); }

LockedFile::LockedFile(LockedFile&& other) noexcept
    : m_fd(other.m_fd), m_writable(other.m_writable), m_locked(other.m_locked), m_path(std::move(other.m_path)) {
    other.m_fd = -1;
    other.m_writable = false;
    other.m_locked = false;
    other.m_path.clear();
}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_writable = other.m_writable;
        m_locked = other.m_locked;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
        other.m_writable = false;
        other.m_locked = false;
        other.m_path.clear();
    }
    return *this;
}

bool LockedFile::ProbeExclusive(const std::string& path) {
    // A read-only descriptor cannot take a write lock, but it can ask whether one
    // would conflict with a lock held through any other open file description.
    int fd = OpenRegular(path, O_RDONLY);
    if (fd < 0) return false;
    struct flock lock = WholeFile(F_WRLCK);
    int rc;
    do {
        rc = fcntl(fd, F_OFD_GETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    return rc == 0 && lock.l_type == F_UNLCK;
}

bool LockedFile::OpenReadWrite(const std::string& path) {
    Close();
    int fd = OpenRegular(path, O_RDWR);
    if (fd < 0) return false;
    if (!SetLock(fd, F_WRLCK)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_writable = true;
    m_locked = true;
    m_path = path;
    return true;
}

bool LockedFile::OpenReadOnly(const std::string& path) {
    Close();
    int fd = OpenRegular(path, O_RDONLY);
    if (fd < 0) return false;
    m_fd = fd;
    m_writable = false;
    // Another holder's exclusive lock refuses the shared one; the file is still read.
    m_locked = SetLock(fd, F_RDLCK);
    m_path = path;
    return true;
}

void LockedFile::Close() {
    if (m_fd >= 0) ::close(m_fd);   // closing the description releases its lock
    m_fd = -1;
    m_writable = false;
    m_locked = false;
    m_path.clear();
}

long LockedFile::ReadAt(long offset, char* buffer, long count) const {
    if (m_fd < 0 || offset < 0 || count < 0 || (count > 0 && !buffer)) return -1;
    long total = 0;
    while (total < count) {
        ssize_t n = ::pread(m_fd, buffer + total, static_cast<size_t>(count - total), offset + total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return total > 0 ? total : -1;
        }
        if (n == 0) break;
        total += static_cast<long>(n);
    }
    return total;
}

long LockedFile::Size() const {
    if (m_fd < 0) return -1;
    struct stat st {};
    if (fstat(m_fd, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

} // namespace kv
