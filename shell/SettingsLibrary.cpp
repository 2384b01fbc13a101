/*
 * Wraps the settings module's C functions in calls that take and return C++ strings. Each call
 * resolves its entry point through a cache slot, refuses texts with a NUL inside, lets the module
 * fill a local buffer or return a block, and turns the outcome into an optional, a bool, a number
 * or a string. A missing module or function gives the same failure value as a call that fails, so
 * callers cannot tell the two apart.
 */
#include "shell/SettingsLibrary.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "libs/pathkit/pathkit_api.h"

namespace {

// The paths the library hands back are at most this long, terminator included.
constexpr int kPathSize = 261;
constexpr std::size_t kMasterNameSize = 261;

// The cast is unchecked: the function type named by the caller must match the module's real
// signature for that entry point.
template <class Fn>
Fn Resolve(EntryPoint& entry, const SymbolSource* source) {
    return reinterpret_cast<Fn>(entry.Get(source));
}

// The module sees NUL-ended texts: a text holding a NUL would reach it cut short.
bool Passable(std::string_view text) { return text.find('\0') == std::string_view::npos; }

template <class... T>
bool AllPassable(const T&... texts) {
    return (Passable(texts) && ...);
}

// The module takes sizes as int. A larger size is capped at INT_MAX, which understates the buffer
// and so cannot lead to a write past its end.
int AsSize(std::size_t size) { return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size); }

// A buffer the module fills; the text ends at the first NUL within it.
std::string TextIn(const std::string& buffer) { return std::string(buffer.c_str()); }

} // namespace

SettingsLibrary::SettingsLibrary(std::unique_ptr<SymbolSource> source) : m_source(std::move(source)) {}

// An entry point added to the class must join this list, or its old pointer would still be called
// after the module is unloaded. After a release, a module from dlopen resolves nothing more, while
// a StaticModule still counts as loaded and its functions are looked up again.
void SettingsLibrary::Release() {
    // The cached pointers point into the module: forget them before it goes.
    for (EntryPoint* e : {&m_readRegistryString, &m_writeRegistryString, &m_writeRegistryValue, &m_regFolder,
                          &m_getUserSettings, &m_getIniPath, &m_getKdaxPath, &m_getSupRefPath, &m_genSuppNoMstr,
                          &m_makePath, &m_isValid2004, &m_jobDefaultMaster, &m_setSameFileTime, &m_readPrntCnfg})
        e->Reset();
    if (m_source) m_source->Release();
}

std::optional<std::string> SettingsLibrary::ReadRegistryString(std::string_view area, std::string_view key,
                                                               std::string_view name, std::size_t size) {
    auto fn = Resolve<PFN_ReadRegistryString>(m_readRegistryString, m_source.get());
    // A size of 0 is refused because it leaves no room even for a terminator.
    if (!fn || size == 0 || !AllPassable(area, key, name)) return std::nullopt;
    std::string buffer(size, '\0');
    // The temporary strings live until the whole call expression ends, so their c_str() pointers
    // stay valid while the module runs.
    if (!fn(std::string(area).c_str(), std::string(key).c_str(), std::string(name).c_str(), buffer.data(),
            AsSize(size)))
        return std::nullopt;
    // A std::string keeps a NUL after its last character, so the text ends within bounds even if
    // the module fills the whole buffer. An empty text is a success and differs from nullopt.
    return TextIn(buffer);
}

bool SettingsLibrary::WriteRegistryString(std::string_view area, std::string_view key, std::string_view name,
                                          std::string_view text) {
    auto fn = Resolve<PFN_WriteRegistryString>(m_writeRegistryString, m_source.get());
    if (!fn || !AllPassable(area, key, name, text)) return false;
    return fn(std::string(area).c_str(), std::string(key).c_str(), std::string(name).c_str(),
              std::string(text).c_str()) != 0;
}

bool SettingsLibrary::WriteRegistryValue(std::string_view area, std::string_view key, std::string_view name,
                                         std::uint32_t value) {
    auto fn = Resolve<PFN_WriteRegistryValue>(m_writeRegistryValue, m_source.get());
    if (!fn || !AllPassable(area, key, name)) return false;
    // The value goes by address with its size, 4 bytes, and in the byte order of the machine.
    return fn(std::string(area).c_str(), std::string(key).c_str(), std::string(name).c_str(), &value,
              static_cast<int>(sizeof value), 0) != 0;
}

std::optional<std::string> SettingsLibrary::KVRegFolder(std::string_view area, std::string_view key) {
    auto fn = Resolve<PFN_KVRegFolder>(m_regFolder, m_source.get());
    if (!fn || !AllPassable(area, key)) return std::nullopt;
    std::string buffer(kPathSize, '\0');
    // The size is passed by address, so it needs a variable of its own. What the module leaves in
    // it is not used; the text ends at the first NUL.
    int size = kPathSize;
    if (!fn(std::string(area).c_str(), std::string(key).c_str(), buffer.data(), &size)) return std::nullopt;
    return TextIn(buffer);
}

std::optional<std::string> SettingsLibrary::KVGetUserSettings(std::string_view area, std::string_view key) {
    auto fn = Resolve<PFN_KVGetUserSettings>(m_getUserSettings, m_source.get());
    if (!fn || !AllPassable(area, key)) return std::nullopt;
    // The returned block belongs to this side and is released with free, so it must come from
    // malloc or its relatives. The unique_ptr frees it even if copying the text throws, and the
    // text has no fixed length limit here.
    std::unique_ptr<char, decltype(&std::free)> block(fn(std::string(area).c_str(), std::string(key).c_str()),
                                                      &std::free);
    if (!block) return std::nullopt;
    return std::string(block.get());
}

std::optional<std::string> SettingsLibrary::GetIniPath(std::string_view iniName) {
    auto fn = Resolve<PFN_GetIniPath>(m_getIniPath, m_source.get());
    if (!fn || !Passable(iniName)) return std::nullopt;
    std::string buffer(kPathSize, '\0');
    if (!fn(std::string(iniName).c_str(), buffer.data(), kPathSize)) return std::nullopt;
    return TextIn(buffer);
}

// Gives -1 for a missing function and for every negative result, so -5 also comes back as -1. Zero
// and positive results pass through unchanged, and callers rely on the difference between them.
// The path is cleared first, so a failure never leaves an old path behind.
int SettingsLibrary::GetKDAXPath(std::string& path) {
    path.clear();
    auto fn = Resolve<PFN_GetKDAXPath>(m_getKdaxPath, m_source.get());
    if (!fn) return -1;
    std::string buffer(kPathSize, '\0');
    int result = fn(buffer.data(), kPathSize);
    if (result >= 0) path = TextIn(buffer);
    return result < 0 ? -1 : result;
}

// Keeps the same contract as GetKDAXPath, which lets the reference list code use either one and
// test the result in one way.
int SettingsLibrary::GetSupRefPath(std::string& path) {
    path.clear();
    auto fn = Resolve<PFN_GetSupRefPath>(m_getSupRefPath, m_source.get());
    if (!fn) return -1;
    std::string buffer(kPathSize, '\0');
    int result = fn(buffer.data(), kPathSize);
    if (result >= 0) path = TextIn(buffer);
    return result < 0 ? -1 : result;
}

bool SettingsLibrary::GenSuppNoMstr(std::string_view path) {
    auto fn = Resolve<PFN_GenSuppNoMstr>(m_genSuppNoMstr, m_source.get());
    if (!fn || !Passable(path)) return false;
    return fn(0, std::string(path).c_str(), 0) != 0;
}

bool SettingsLibrary::KVMakePath(std::string_view folder) {
    auto fn = Resolve<PFN_KVMakePath>(m_makePath, m_source.get());
    if (!fn || !Passable(folder)) return false;
    return fn(std::string(folder).c_str()) != 0;
}

// False can also mean that the module could not be asked, so it does not prove that the name is
// invalid.
bool SettingsLibrary::IsValid2004SectionName(std::string_view name) {
    auto fn = Resolve<PFN_IsValid2004SectionName>(m_isValid2004, m_source.get());
    if (!fn || !Passable(name)) return false;
    return fn(std::string(name).c_str()) != 0;
}

// An empty string stands for failure as well as for an empty answer. The module takes the output
// buffer ahead of the folder here.
std::string SettingsLibrary::KVJobDefaultMaster(std::string_view jobFolder) {
    auto fn = Resolve<PFN_KVJobDefaultMaster>(m_jobDefaultMaster, m_source.get());
    if (!fn || !Passable(jobFolder)) return {};
    std::string buffer(kMasterNameSize, '\0');
    if (!fn(buffer.data(), static_cast<int>(buffer.size()), std::string(jobFolder).c_str())) return {};
    return TextIn(buffer);
}

bool SettingsLibrary::KVSetSameFileTime(std::string_view destination, std::string_view source) {
    auto fn = Resolve<PFN_KVSetSameFileTime>(m_setSameFileTime, m_source.get());
    if (!fn || !AllPassable(destination, source)) return false;
    return fn(std::string(destination).c_str(), std::string(source).c_str()) != 0;
}

bool SettingsLibrary::ReadPrntCnfg(bool isJob, std::string_view folderName, std::string_view folderPath,
                                   std::array<unsigned char, 1024>& record,
                                   std::array<unsigned char, 790>& record2, std::string_view configName) {
    auto fn = Resolve<PFN_ReadPrntCnfg>(m_readPrntCnfg, m_source.get());
    if (!fn || !AllPassable(folderName, folderPath, configName)) return false;
    // The module fills copies, so that a failure leaves the caller's records as given.
    auto first = record;
    // The copies have the records' full sizes, 1024 and 790 bytes, and start with the caller's
    // contents, so bytes the module does not touch come back unchanged.
    auto second = record2;
    const std::string path(folderPath);
    if (!fn(isJob ? 1 : 0, 1, std::string(folderName).c_str(), path.c_str(), path.c_str(), first.data(),
            second.data(), 0, std::string(configName).c_str(), 0))
        return false;
    // Both records are replaced together, after the call has succeeded, so the caller never sees
    // one new record beside one old one.
    record = first;
    record2 = second;
    return true;
}
