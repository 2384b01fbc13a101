#pragma once
// The program's six run-time modules, each loaded by file name from one folder (the
// program's own) in a fixed order, and released in the reverse order. A module that
// cannot be loaded is noted with the message that tells the user; its binding then
// answers every call with the failure value.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/FetchLibrary.h"
#include "shell/HelpLibrary.h"
#include "shell/PubrunLibrary.h"
#include "shell/SettingsLibrary.h"
#include "shell/SpellEngine.h"
#include "shell/TextLibrary.h"

struct ModuleLoadFailure {
    std::string file;      // the module's file name
    std::string reason;    // what the loader said
    std::string message;   // the text shown to the user
};

class RuntimeModules {
public:
    static constexpr const char* kSettingsFile = "pathkit.so";
    static constexpr const char* kTextFile = "tagops.so";
    static constexpr const char* kPubrunFile = "pubrun.so";
    static constexpr const char* kFetchFile = "KvFetch.so";
    static constexpr const char* kSpellFile = "spellengine.so";
    static constexpr const char* kHelpFile = "KvGuide.so";
    static constexpr const char* kUnavailableTitle = "File Unavailable";

    // Loads every module from the folder (with or without a trailing '/').
    explicit RuntimeModules(std::string_view folder);
    ~RuntimeModules();
    RuntimeModules(const RuntimeModules&) = delete;
    RuntimeModules& operator=(const RuntimeModules&) = delete;

    // The folder of the running program (from /proc/self/exe) with a trailing '/';
    // empty when it cannot be read.
    static std::string ProgramFolder();
    // The message for a module that could not be loaded.
    static std::string UnavailableMessage(std::string_view file);

    // In load order.
    const std::vector<ModuleLoadFailure>& Failures() const { return m_failures; }

    // Releases the modules in the reverse order of loading (also done on destruction).
    void ReleaseAll();

private:
    std::unique_ptr<SymbolSource> Load(std::string_view file);

    std::string m_folder;
    std::vector<ModuleLoadFailure> m_failures;

public:
    // Declared in load order: construction loads them in this order.
    SettingsLibrary settings;
    TextLibrary text;
    PubrunLibrary pubrun;
    FetchLibrary fetch;
    SpellEngine spell;
    HelpLibrary help;
};
