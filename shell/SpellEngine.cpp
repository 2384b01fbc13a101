/*
 * Passes spelling calls on to a module reached at run time. A call asks its EntryPoint for the
 * function behind m_source, gives up with a fixed result when there is none, and otherwise hands
 * over NUL-ended strings. Text coming back passes through a zero-filled buffer of fixed size and
 * is read up to its terminator. Release drops the entries and the module together.
 */
#include "shell/SpellEngine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "libs/spellengine/spellengine_api.h"

namespace {

constexpr int kPathRoom = 261;

template <class Fn>
Fn Resolve(EntryPoint& entry, const SymbolSource* source) {
    return reinterpret_cast<Fn>(entry.Get(source));
}

// The module takes C strings, which end at the first NUL, so a text with one inside is refused
// rather than silently shortened.
bool Passable(std::string_view text) { return text.find('\0') == std::string_view::npos; }

// The text a module left in a buffer, up to its terminator or the buffer's end.
std::string TextIn(const std::vector<char>& buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

} // namespace

SpellEngine::SpellEngine(std::unique_ptr<SymbolSource> source) : m_source(std::move(source)) {}

void SpellEngine::Release() {
    // The entries go first, because an address taken from the module is no longer valid once the
    // module is unloaded.
    for (EntryPoint* e : {&m_setRegTreeName, &m_getSid, &m_getMainLexPath, &m_setMainLexPath, &m_setHelpFile,
                          &m_checkWord, &m_setDialogOrigin, &m_checkBlockDlg, &m_optionsDlg})
        e->Reset();
    if (m_source) m_source->Release();
}

int SpellEngine::SetRegTreeName(std::string_view treeName) {
    auto fn = Resolve<PFN_SSCE_SetRegTreeName>(m_setRegTreeName, m_source.get());
    if (!fn || !Passable(treeName)) return kUnavailable;
    return fn(std::string(treeName).c_str());
}

int SpellEngine::GetSid() {
    auto fn = Resolve<PFN_SSCE_GetSid>(m_getSid, m_source.get());
    return fn ? fn() : kUnavailable;
}

std::string SpellEngine::GetMainLexPath() {
    auto fn = Resolve<PFN_SSCE_GetMainLexPath>(m_getMainLexPath, m_source.get());
    if (!fn) return {};
    std::vector<char> buffer(kPathRoom, '\0');
    fn(buffer.data(), kPathRoom);
    return TextIn(buffer);
}

int SpellEngine::SetMainLexPath(std::string_view folder) {
    auto fn = Resolve<PFN_SSCE_SetMainLexPath>(m_setMainLexPath, m_source.get());
    if (!fn || !Passable(folder)) return kUnavailable;
    return fn(std::string(folder).c_str());
}

int SpellEngine::SetHelpFile(std::string_view helpFile) {
    auto fn = Resolve<PFN_SSCE_SetHelpFile>(m_setHelpFile, m_source.get());
    if (!fn || !Passable(helpFile)) return kUnavailable;
    return fn(std::string(helpFile).c_str());
}

// The replacement is emptied before any test, so it is empty when the module is not called; word
// must therefore not view the same string.
int SpellEngine::CheckWord(int sid, std::string_view word, std::string& replacement) {
    replacement.clear();
    auto fn = Resolve<PFN_SSCE_CheckWord>(m_checkWord, m_source.get());
    if (!fn || !Passable(word)) return kUnavailable;
    std::vector<char> buffer(kWordRoom, '\0');
    const int result = fn(static_cast<short>(sid), std::string(word).c_str(), buffer.data(), kWordRoom);
    replacement = TextIn(buffer);
    return result;
}

void SpellEngine::SetDialogOrigin(int x, int y) {
    if (auto fn = Resolve<PFN_SSCE_SetDialogOrigin>(m_setDialogOrigin, m_source.get())) fn(x, y);
}

// At most 210 characters fit, since one of the 211 bytes stays zero as the terminator. A negative
// result leaves the caller's text as it was.
long SpellEngine::CheckBlockDlg(void* owner, std::string& text) {
    auto fn = Resolve<PFN_SSCE_CheckBlockDlg>(m_checkBlockDlg, m_source.get());
    if (!fn || !Passable(text)) return kUnavailable;
    std::vector<char> buffer(kWordRoom, '\0');
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kWordRoom - 1));
    std::memcpy(buffer.data(), text.data(), n);
    const long result = fn(owner, buffer.data(), static_cast<long>(n), kWordRoom, 0);
    if (result >= 0) text = TextIn(buffer);
    return result;
}

int SpellEngine::OptionsDlg(void* owner) {
    auto fn = Resolve<PFN_SSCE_OptionsDlg>(m_optionsDlg, m_source.get());
    return fn ? fn(owner) : kOptionsUnavailable;
}
