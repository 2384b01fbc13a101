#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

namespace kv {

namespace {

constexpr int kMaxLinkHops = 40;

std::string ErrnoText(int err) { return std::strerror(err); }

// Closes a descriptor on every path out.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    // Closes now and reports what close said (a late write error shows up here).
    int Close() {
        int rc = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return rc;
    }
    void Reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    void Adopt(int fd) {
        Reset();
        m_fd = fd;
    }
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
private:
    int m_fd;
};

FileStamp StampFrom(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.mtimeNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return s;
}

// "dir/" of a path, empty for a bare name.
std::string FolderPart(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links to the file that is really written, which may not exist yet.
bool ResolveTarget(const std::string& path, std::string& target, std::string& error) {
    std::string cur = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(cur.c_str(), &st) != 0) {
            if (errno == ENOENT) { target = cur; return true; }
            error = ErrnoText(errno);
            return false;
        }
        if (!S_ISLNK(st.st_mode)) { target = cur; return true; }
        if (hops >= kMaxLinkHops) { error = ErrnoText(ELOOP); return false; }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 64) + 1, '\0');
        for (;;) {
            ssize_t n = ::readlink(cur.c_str(), link.data(), link.size());
            if (n < 0) { error = ErrnoText(errno); return false; }
            if (static_cast<std::size_t>(n) < link.size()) { link.resize(static_cast<std::size_t>(n)); break; }
            link.resize(link.size() * 2);
        }
        if (link.empty()) { error = ErrnoText(ENOENT); return false; }
        cur = link.front() == '/' ? link : FolderPart(cur) + link;
    }
}

mode_t CurrentUmask() {
    // umask() can only be read by setting it, which races with other threads; the
    // kernel reports it here instead.
    std::string status;
    if (ReadWholeFile("/proc/self/status", status)) {
        std::size_t at = status.find("Umask:");
        if (at != std::string::npos) {
            const char* p = status.data() + at + 6;
            const char* end = status.data() + status.size();
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            unsigned value = 0;
            auto [next, ec] = std::from_chars(p, end, value, 8);
            if (ec == std::errc() && next != p) return static_cast<mode_t>(value & 0777);
        }
    }
    return 022;
}

bool WriteAll(int fd, std::string_view bytes, int& err) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) { err = EIO; return false; }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A lock over the whole file on the descriptor's own open file description; false when
// another description holds a conflicting one.
bool TryLockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "dir/.name.kvsave-": what every temporary file of the target begins with; empty when
// the target has no file name.
std::string TemporaryPrefix(const std::string& target) {
    std::string folder = FolderPart(target);
    std::string base = target.substr(folder.size());
    if (base.empty()) return {};
    if (base.size() > 200) base.resize(200);   // room for the mark within NAME_MAX
    return folder + "." + base + std::string(kTemporaryMark);
}

constexpr std::size_t kUniqueLength = 6;   // the XXXXXX of mkostemp

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Removes the files of the folder named prefix + six letters or digits whose lock is
// free. A writer takes its lock before it writes and keeps it until its rename, so a
// free lock means a writer that is gone (or one that has not locked yet: it sees its
// name vanish and starts again).
std::size_t RemoveStaleIn(const std::string& folder, const std::string& prefix) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) return 0;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir.get()))
        if (IsTemporaryName(e->d_name, prefix)) names.emplace_back(e->d_name);
    const int dfd = ::dirfd(dir.get());
    std::size_t removed = 0;
    for (const std::string& name : names) {
        // A read lock is refused while the writer holds its write lock.
        Fd fd(::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.Get() < 0) continue;
        struct stat held {}, named {};
        if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        if (!TryLockWhole(fd.Get(), F_RDLCK)) continue;
        // Still the file that was locked, not one made since under the same name.
        if (::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(held, named)) continue;
        if (::unlinkat(dfd, name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

// Creates prefix + XXXXXX exclusively and locks it. A cleaner may remove the name
// between its creation and the lock; then another name is tried.
bool CreateLockedTemporary(const std::string& prefix, std::string& path, Fd& fd, std::string& error) {
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string tmpl = prefix + std::string(kUniqueLength, 'X');
        fd.Adopt(::mkostemp(tmpl.data(), O_CLOEXEC));
        if (fd.Get() < 0) {
            error = "cannot create a temporary file: " + ErrnoText(errno);
            return false;
        }
        // A refusal means a cleaner holds it and removes it: its name is no longer ours.
        // A file system without locks refuses otherwise; there the file goes unlocked
        // (and no cleaner can lock, so none removes it).
        if (!TryLockWhole(fd.Get(), F_WRLCK) && (errno == EAGAIN || errno == EACCES)) {
            fd.Reset();
            continue;
        }
        struct stat held {}, named {};
        if (::fstat(fd.Get(), &held) == 0 && ::lstat(tmpl.c_str(), &named) == 0 && SameInode(held, named)) {
            path = std::move(tmpl);
            return true;
        }
        fd.Reset();   // removed by a cleaner before the lock
    }
    error = "cannot create a temporary file: " + ErrnoText(EEXIST);
    return false;
}

// Clears the stale temporary files of the target and creates a new, locked one.
bool StartTemporary(const std::string& target, std::string& path, Fd& fd, std::string& error) {
    const std::string prefix = TemporaryPrefix(target);
    if (prefix.empty()) {
        error = "not a file name";
        return false;
    }
    const std::string folder = FolderPart(target);
    RemoveStaleIn(folder, prefix.substr(folder.size()));
    return CreateLockedTemporary(prefix, path, fd, error);
}

} // namespace

WriteResult ReplaceFileContents(const std::string& path, std::string_view bytes, LinkPolicy links) {
    PendingReplacement pending;
    WriteResult prepared = pending.Prepare(path, bytes, links);
    if (!prepared.ok) return prepared;
    return pending.Commit();
}

PendingReplacement::~PendingReplacement() { Discard(); }

PendingReplacement::PendingReplacement(PendingReplacement&& other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_target(std::move(other.m_target)),
      m_temp(std::move(other.m_temp)), m_written(other.m_written) {
    other.m_fd = -1;
}

PendingReplacement& PendingReplacement::operator=(PendingReplacement&& other) noexcept {
    if (this != &other) {
        Discard();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_target = std::move(other.m_target);
        m_temp = std::move(other.m_temp);
        m_written = other.m_written;
        other.m_fd = -1;
    }
    return *this;
}

void PendingReplacement::Discard() {
    if (m_fd < 0) return;
    // Unlinked while still locked, so no cleaner can take the name in between.
    ::unlink(m_temp.c_str());
    ::close(m_fd);
    m_fd = -1;
}

WriteResult PendingReplacement::Prepare(const std::string& path, std::string_view bytes, LinkPolicy links) {
    Discard();
    WriteResult result;
    auto fail = [&](const std::string& why) {
        result.ok = false;
        result.error = "Cannot write " + path + ": " + why;
        return result;
    };
    if (path.empty()) return fail("no file name");

    std::string target, why;
    struct stat old {};
    bool hadOld = false;
    if (links == LinkPolicy::Follow) {
        if (!ResolveTarget(path, target, why)) return fail(why);
        hadOld = ::stat(target.c_str(), &old) == 0;
    } else {
        target = path;
        hadOld = ::lstat(target.c_str(), &old) == 0;
        if (hadOld && S_ISLNK(old.st_mode)) return fail("a symbolic link");
    }
    if (hadOld && !S_ISREG(old.st_mode)) return fail("not a regular file");

    std::string tmp;
    Fd fd;
    if (!StartTemporary(target, tmp, fd, why)) return fail(why);
    auto failTmp = [&](const std::string& reason) {
        ::unlink(tmp.c_str());
        fd.Reset();
        return fail(reason);
    };

    int err = 0;
    if (!WriteAll(fd.Get(), bytes, err)) return failTmp(ErrnoText(err));
    if (hadOld) {
        // Best effort: only a privileged writer can give the file back to its owner.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) { /* keep ours */ }
        if (::fchmod(fd.Get(), old.st_mode & 07777) != 0) return failTmp(ErrnoText(errno));
    } else {
        if (::fchmod(fd.Get(), 0644 & ~CurrentUmask()) != 0) return failTmp(ErrnoText(errno));
    }
    if (::fsync(fd.Get()) != 0) return failTmp(ErrnoText(errno));
    struct stat written {};
    if (::fstat(fd.Get(), &written) != 0) return failTmp(ErrnoText(errno));

    m_fd = fd.Release();
    m_path = path;
    m_target = target;
    m_temp = tmp;
    m_written = StampFrom(written);
    result.ok = true;
    result.written = m_written;
    return result;
}

WriteResult PendingReplacement::Commit() {
    WriteResult result;
    if (m_fd < 0) {
        result.error = "Cannot write " + m_path + ": nothing prepared";
        return result;
    }
    // Renamed while the lock is held: the name is never free for a cleaner to take.
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        result.error = "Cannot write " + m_path + ": " + ErrnoText(errno);
        Discard();
        return result;
    }
    ::close(m_fd);   // synced before: a late close error cannot lose the bytes
    m_fd = -1;
    // Make the rename itself durable; the new content is in place either way.
    const std::string folder = FolderPart(m_target);
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
    result.ok = true;
    result.written = m_written;
    return result;
}

std::size_t RemoveStaleTemporaries(const std::string& path, LinkPolicy links) {
    std::string target = path, why;
    if (path.empty()) return 0;
    if (links == LinkPolicy::Follow && !ResolveTarget(path, target, why)) return 0;
    const std::string prefix = TemporaryPrefix(target);
    if (prefix.empty()) return 0;
    const std::string folder = FolderPart(target);
    return RemoveStaleIn(folder, prefix.substr(folder.size()));
}

WriteResult CreateFileExclusive(const std::string& path, std::string_view bytes) {
    WriteResult result;
    struct stat existing {};
    if (!path.empty() && ::lstat(path.c_str(), &existing) == 0) {
        result.error = "Cannot create " + path + ": " + ErrnoText(EEXIST);
        return result;
    }
    PendingReplacement pending;
    const WriteResult prepared = pending.Prepare(path, bytes, LinkPolicy::Refuse);
    if (!prepared.ok) return prepared;
    return pending.CommitNew();
}

WriteResult PendingReplacement::CommitNew() {
    WriteResult result;
    if (m_fd < 0) {
        result.error = "Cannot create " + m_path + ": nothing prepared";
        return result;
    }
    // Into place only while the name is free, the lock still held so that no cleaner
    // takes the temporary file first; a file system without the no-replace rename gets
    // a hard link, which refuses a taken name just the same.
    int e = 0;
    if (::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) != 0) {
        e = errno;
        if (e == EINVAL || e == ENOSYS) e = ::link(m_temp.c_str(), m_target.c_str()) == 0 ? 0 : errno;
        if (e != 0) {
            result.error = "Cannot create " + m_path + ": " + ErrnoText(e);
            Discard();
            return result;
        }
        ::unlink(m_temp.c_str());
    }
    ::close(m_fd);   // synced before: a late close error cannot lose the bytes
    m_fd = -1;
    const std::string folder = FolderPart(m_target);
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
    result.ok = true;
    result.written = m_written;
    return result;
}

bool ReadWholeFile(const std::string& path, std::string& out, FileStamp& stamp) {
    out.clear();
    // O_NONBLOCK so that a FIFO put in a file's place cannot hang the open.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        ssize_t n = ::read(fd.Get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return false;
        }
        if (n == 0) break;
        out.append(chunk.data(), static_cast<std::size_t>(n));
    }
    stamp = StampFrom(st);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    FileStamp ignored;
    return ReadWholeFile(path, out, ignored);
}

bool StampOf(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    stamp = StampFrom(st);
    return true;
}

} // namespace kv
