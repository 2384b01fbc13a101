#pragma once
// Binding of the help module. KvCallRoboHelp gives false when the module or the entry
// point is missing, or when the module finds no help to show.
#include <memory>
#include <string_view>

#include "shell/ModuleBinding.h"

class HelpLibrary {
public:
    // The command for a topic, and for the contents.
    static constexpr int kTopicCommand = 15;
    static constexpr int kContentsCommand = 1;

    explicit HelpLibrary(std::unique_ptr<SymbolSource> source = nullptr);

    bool IsLoaded() const { return m_source && m_source->IsLoaded(); }
    void Release();

    // owner is the native window the help belongs to (may be null).
    bool KvCallRoboHelp(void* owner, std::string_view helpFile, int command, int topicId, int options);

private:
    std::unique_ptr<SymbolSource> m_source;
    EntryPoint m_callHelp{"KvCallRoboHelp"};
};
