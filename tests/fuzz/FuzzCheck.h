#pragma once
// What the fuzz targets share: a broken property stops the run like a crash, so that
// libFuzzer keeps the input that broke it.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

inline void FuzzRequire(bool holds, std::string_view property, std::string_view detail = {}) {
    if (holds) return;
    std::fprintf(stderr, "\nproperty broken: %.*s\n", static_cast<int>(property.size()), property.data());
    if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Temporary files go to a folder of this run, in memory where the machine has /dev/shm
// (a save syncs every file it writes), removed at exit. An input that stops the run
// leaves it behind.
inline void UsePrivateTempFolder() {
    static std::string folder;
    if (!folder.empty()) return;
    const char* base = std::getenv("TMPDIR");
    struct stat st {};
    std::string parent = base && *base ? base : (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp");
    std::string pattern = parent + "/kvfuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    folder = pattern;
    ::setenv("TMPDIR", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
}
