#pragma once
// The services a document test runs under: a temporary user home, an INI folder of its
// own (the tag table writes SECTION.INI there), fixed fonts, a recording prompt, and
// program settings and switches that the test may change.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "TestSupport.h"
#include "platform/FontCatalog.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"

class SettingsLibrary;

class DocumentTestEnv {
public:
    explicit DocumentTestEnv(SettingsLibrary* settings = nullptr)
        : ini(settings), fonts(kv::FixedFontCatalog::Standard()) {
        ini.SetIniFolder(iniDir.Path());
        CoreServices s;
        s.settings = settings;
        s.ini = &ini;
        s.fonts = fonts.get();
        s.prompt = &prompt;
        s.program = &program;
        s.switches = &switches;
        scope = std::make_unique<ScopedServices>(s);
    }

    // A fixture file of tests/fixtures/documents copied into the work folder.
    std::string CopyFixture(std::string_view name, std::string_view as = {}) const {
        return work.Write(as.empty() ? name : as, ReadFixture(name));
    }
    static std::string ReadFixture(std::string_view name) {
        std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/fixtures/documents/" + std::string(name),
                         std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    ScopedUserHome home;
    TempDir iniDir;
    TempDir work;
    AppIni ini;
    std::unique_ptr<kv::FixedFontCatalog> fonts;
    kv::RecordingPrompt prompt;
    ProgramSettings program;
    SwitchFlags switches;

private:
    std::unique_ptr<ScopedServices> scope;
};
