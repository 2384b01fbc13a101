/*
 * Loads the program's modules from one folder while the object is being constructed, and keeps a
 * note of each that fails. Every binding receives its module object even after a failure, so
 * callers need no separate check.
 */
#include "shell/RuntimeModules.h"

#include <unistd.h>

#include <vector>

namespace {

std::string WithSlash(std::string_view folder) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

} // namespace

// Load uses m_folder and m_failures, so both must stay declared ahead of the bindings: members are
// initialised in declaration order, whatever the order of this list.
RuntimeModules::RuntimeModules(std::string_view folder)
    : m_folder(WithSlash(folder)),
      settings(Load(kSettingsFile)),
      text(Load(kTextFile)),
      pubrun(Load(kPubrunFile)),
      fetch(Load(kFetchFile)),
      spell(Load(kSpellFile)),
      help(Load(kHelpFile)) {}

RuntimeModules::~RuntimeModules() { ReleaseAll(); }

void RuntimeModules::ReleaseAll() {
    help.Release();
    spell.Release();
    fetch.Release();
    pubrun.Release();
    text.Release();
    settings.Release();
}

std::unique_ptr<SymbolSource> RuntimeModules::Load(std::string_view file) {
    // Without a folder of its own the program loads nothing: a bare name would make
    // the loader search the system's library path.
    std::unique_ptr<DlModule> module = std::make_unique<DlModule>(m_folder.empty() ? std::string() : m_folder + std::string(file));
    if (!module->IsLoaded())
        m_failures.push_back({std::string(file), module->Error(), UnavailableMessage(file)});
    // A module that failed to load is still handed over; its Lookup returns null.
    return module;
}

std::string RuntimeModules::UnavailableMessage(std::string_view file) {
    if (file == kHelpFile)
        return "Unable to load Korvane file " + std::string(file) + ".  Editor help will not be available.";
    return "Unable to load Korvane file " + std::string(file) + ".  Please contact Korvane support.";
}

std::string RuntimeModules::ProgramFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink adds no NUL and cuts a long path without an error. A completely filled buffer
        // may therefore hold a cut path, and the read is repeated with twice the room, from 4096
        // bytes up to 1 MiB.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            const std::size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        }
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}
