/*
 * Passes help requests on to the help module, finding its entry point on first use and forgetting
 * it before the module goes.
 */
#include "shell/HelpLibrary.h"

#include <string>

#include "libs/KvGuide/KvGuide_api.h"

HelpLibrary::HelpLibrary(std::unique_ptr<SymbolSource> source) : m_source(std::move(source)) {}

void HelpLibrary::Release() {
    m_callHelp.Reset();
    if (m_source) m_source->Release();
}

bool HelpLibrary::KvCallRoboHelp(void* owner, std::string_view helpFile, int command, int topicId, int options) {
    auto fn = reinterpret_cast<PFN_KvCallRoboHelp>(m_callHelp.Get(m_source.get()));
    // A NUL inside the name would cut it short at c_str().
    if (!fn || helpFile.find('\0') != std::string_view::npos) return false;
    return fn(owner, std::string(helpFile).c_str(), command, topicId, options) != 0;
}
