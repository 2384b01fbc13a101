#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/Paths.h"

namespace kv {

namespace {

// An exclusive lock on the store's lock file for as long as the object lives. It is an
// open-file-description lock, so threads of one process exclude each other as well.
class StoreLock {
public:
    explicit StoreLock(const std::string& lockPath) {
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0) return;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0;   // the whole file
        int rc;
        do rc = ::fcntl(m_fd, F_OFD_SETLKW, &fl);
        while (rc != 0 && errno == EINTR);
        m_locked = rc == 0;
    }
    ~StoreLock() {
        if (m_fd >= 0) ::close(m_fd);   // closing the description releases the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Locked() const { return m_locked; }
private:
    int m_fd = -1;
    bool m_locked = false;
};

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// The INI reader drops surrounding blanks and one pair of quotes; a stored value must
// come back exactly as it was written, so such values go in double quotes.
std::string Protect(std::string_view value) {
    bool needs = !value.empty() && (IsBlankChar(value.front()) || IsBlankChar(value.back()));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        needs = true;
    if (!needs) return std::string(value);
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    out += value;
    out += '"';
    return out;
}

// Runs one change of the store under the lock, on what is on disk now.
template <class Change>
bool Locked(const std::string& path, bool createFolder, Change change) {
    std::string folder = FolderOf(path);
    if (!folder.empty() && !FolderExists(folder)) {
        if (!createFolder) return true;   // nothing stored, nothing to delete
        if (!MakeFolders(folder)) return false;
    }
    StoreLock lock(path + ".lock");
    if (!lock.Locked()) return false;
    // Another process may have replaced the store since we last looked.
    IniFile::ForgetCached(path);
    return change();
}

} // namespace

SettingsStore::SettingsStore() : m_path(DefaultPath()) {}

SettingsStore::SettingsStore(std::string path) : m_path(std::move(path)) {}

std::string SettingsStore::DefaultPath() { return ConfigHome() + "/korvane/registry.ini"; }

std::optional<std::string> SettingsStore::Read(std::string_view keyPath, std::string_view name) const {
    return IniFile::GetString(m_path, keyPath, name);
}

IniPairs SettingsStore::Values(std::string_view keyPath) const {
    return IniFile::GetSection(m_path, keyPath).value_or(IniPairs{});
}

bool SettingsStore::Write(std::string_view keyPath, std::string_view name, std::string_view value) {
    std::string stored = Protect(value);
    return Locked(m_path, true, [&] { return IniFile::WriteString(m_path, keyPath, name, stored); });
}

bool SettingsStore::WriteNumber(std::string_view keyPath, std::string_view name, std::uint32_t value) {
    std::string digits(10, '\0');   // the longest 32-bit number in decimal
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc()) return false;
    digits.resize(static_cast<std::size_t>(end - digits.data()));
    return Write(keyPath, name, digits);
}

bool SettingsStore::Delete(std::string_view keyPath, std::string_view name) {
    return Locked(m_path, false, [&] { return IniFile::WriteString(m_path, keyPath, name, std::nullopt); });
}

bool SettingsStore::DeleteKey(std::string_view keyPath) {
    return Locked(m_path, false, [&] { return IniFile::WriteSection(m_path, keyPath, std::nullopt); });
}

} // namespace kv
