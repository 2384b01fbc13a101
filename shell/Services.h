#pragma once
// The services that the core reaches from anywhere, as the application object provides
// them: the run-time module bindings, the INI helpers, the message boxes and the font
// catalogue. The application (or a test) installs them; a missing one is treated as
// not available.
namespace kv { class Prompt; class FontCatalog; }
class SettingsLibrary;
class TextLibrary;
class AppIni;
struct ProgramSettings;
struct SwitchFlags;

struct CoreServices {
    SettingsLibrary* settings = nullptr;
    TextLibrary* text = nullptr;
    AppIni* ini = nullptr;
    kv::Prompt* prompt = nullptr;
    const kv::FontCatalog* fonts = nullptr;
    ProgramSettings* program = nullptr;
    SwitchFlags* switches = nullptr;
};

// The installed services; every member may be null.
CoreServices& Services();
// The installed prompt, or a silent one when none is installed.
kv::Prompt& Messages();
// The installed settings and switch flags, or the start values when none are installed.
ProgramSettings& Program();
SwitchFlags& Switches();

// Installs services for a scope and puts the previous ones back afterwards.
class ScopedServices {
public:
    explicit ScopedServices(const CoreServices& services);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;
private:
    CoreServices m_saved;
};
