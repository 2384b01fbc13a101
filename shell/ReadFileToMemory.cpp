#include "shell/ReadFileToMemory.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor however the read ends.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { if (m_fd >= 0) ::close(m_fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
private:
    int m_fd;
};

} // namespace

std::optional<FileBlock> ReadFileToMemory(const std::string& path, ReadFileOptions options) {
    if (path.empty()) return std::nullopt;
    // Non-blocking open so that a FIFO in place of the file cannot hang the reader; it is
    // refused right after as not a regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (options.noFollow) flags |= O_NOFOLLOW;
    Fd fd(::open(path.c_str(), flags));
    if (fd.Get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    try {
        // The size from fstat is only a first guess: the file may grow or shrink while it
        // is read, so the block grows as needed and the content ends where reading ends.
        std::size_t guess = 0;
        if (st.st_size > 0 &&
            static_cast<unsigned long long>(st.st_size) < std::numeric_limits<std::size_t>::max() / 2)
            guess = static_cast<std::size_t>(st.st_size);
        // One byte beyond the guess lets the read that meets the end need no growth.
        std::vector<char> bytes(guess + FileBlock::kSlack + 1, '\0');
        std::size_t size = 0;
        for (;;) {
            if (bytes.size() - size < FileBlock::kSlack + 1) {
                std::size_t grow = bytes.size() / 2 + 4096;
                if (grow > bytes.max_size() - bytes.size()) return std::nullopt;
                bytes.resize(bytes.size() + grow, '\0');
            }
            std::size_t room = bytes.size() - size - FileBlock::kSlack;
            ssize_t got = ::read(fd.Get(), bytes.data() + size, room);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (got == 0) break;
            size += static_cast<std::size_t>(got);
        }
        // Everything after the content is still zero, so the NUL and the slack are there.
        return FileBlock(std::move(bytes), size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
