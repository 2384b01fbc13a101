#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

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

} // namespace

WriteResult ReplaceFileContents(const std::string& path, std::string_view bytes) {
    WriteResult result;
    auto fail = [&](const std::string& why) {
        result.ok = false;
        result.error = "Cannot write " + path + ": " + why;
        return result;
    };
    if (path.empty()) return fail("no file name");

    std::string target, why;
    if (!ResolveTarget(path, target, why)) return fail(why);

    struct stat old {};
    bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) return fail("not a regular file");

    std::string folder = FolderPart(target);
    std::string base = target.substr(folder.size());
    if (base.empty()) return fail("not a file name");
    if (base.size() > 200) base.resize(200);   // room for the suffix within NAME_MAX
    std::string tmpl = folder + "." + base + ".XXXXXX";

    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.Get() < 0) return fail("cannot create a temporary file: " + ErrnoText(errno));
    const std::string& tmp = tmpl;
    auto failTmp = [&](const std::string& reason) {
        fd.Reset();
        ::unlink(tmp.c_str());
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
    if (fd.Close() != 0) return failTmp(ErrnoText(errno));

    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(ErrnoText(e));
    }
    // Make the rename itself durable; the new content is in place either way.
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());

    result.ok = true;
    result.written = StampFrom(written);
    return result;
}

WriteResult CreateFileExclusive(const std::string& path, std::string_view bytes) {
    WriteResult result;
    auto fail = [&](const std::string& why) {
        result.ok = false;
        result.error = "Cannot create " + path + ": " + why;
        return result;
    };
    if (path.empty()) return fail("no file name");
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) return fail(ErrnoText(EEXIST));

    const std::string folder = FolderPart(path);
    std::string base = path.substr(folder.size());
    if (base.empty()) return fail("not a file name");
    if (base.size() > 200) base.resize(200);   // room for the suffix within NAME_MAX
    std::string tmpl = folder + "." + base + ".XXXXXX";

    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.Get() < 0) return fail("cannot create a temporary file: " + ErrnoText(errno));
    const std::string& tmp = tmpl;
    auto failTmp = [&](const std::string& reason) {
        fd.Reset();
        ::unlink(tmp.c_str());
        return fail(reason);
    };
    int err = 0;
    if (!WriteAll(fd.Get(), bytes, err)) return failTmp(ErrnoText(err));
    if (::fchmod(fd.Get(), 0644 & ~CurrentUmask()) != 0) return failTmp(ErrnoText(errno));
    if (::fsync(fd.Get()) != 0) return failTmp(ErrnoText(errno));
    struct stat written {};
    if (::fstat(fd.Get(), &written) != 0) return failTmp(ErrnoText(errno));
    if (fd.Close() != 0) return failTmp(ErrnoText(errno));

    // Into place only while the name is free; a file system without the no-replace
    // rename gets a hard link, which refuses a taken name just the same.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        if (e == EINVAL || e == ENOSYS) {
            e = ::link(tmp.c_str(), path.c_str()) == 0 ? 0 : errno;
            ::unlink(tmp.c_str());
        } else {
            ::unlink(tmp.c_str());
        }
        if (e != 0) return fail(ErrnoText(e));
    }
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());

    result.ok = true;
    result.written = StampFrom(written);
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
