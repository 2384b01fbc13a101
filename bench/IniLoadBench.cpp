// Loading a tag-definition INI file into a table: cold (the INI cache empty, so the file
// is read and parsed) and warm (parsed file cached, only a stat per read), plus the
// first load that writes the file from the built-in set.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "document/TSGMLArray.h"
#include "platform/FontCatalog.h"
#include "platform/IniFile.h"
#include "shell/AppIni.h"

namespace {

struct IniFolder {
    IniFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path = tmpl;
        setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        ini.SetIniFolder(path);
    }
    ~IniFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
    AppIni ini{nullptr};
};

void LoadSectionIniCold(benchmark::State& state) {
    IniFolder folder;
    auto fonts = kv::FixedFontCatalog::Standard();
    {
        TSGMLArray first;
        first.LoadFromIni(folder.ini, "SECTION.INI", *fonts);
    }
    for (auto _ : state) {
        kv::IniFile::ClearCache();
        TSGMLArray table;
        benchmark::DoNotOptimize(table.LoadFromIni(folder.ini, "SECTION.INI", *fonts));
    }
}
BENCHMARK(LoadSectionIniCold)->Unit(benchmark::kMicrosecond);

void LoadSectionIniWarm(benchmark::State& state) {
    IniFolder folder;
    auto fonts = kv::FixedFontCatalog::Standard();
    {
        TSGMLArray first;
        first.LoadFromIni(folder.ini, "SECTION.INI", *fonts);
    }
    for (auto _ : state) {
        TSGMLArray table;
        benchmark::DoNotOptimize(table.LoadFromIni(folder.ini, "SECTION.INI", *fonts));
    }
}
BENCHMARK(LoadSectionIniWarm)->Unit(benchmark::kMicrosecond);

void WriteSectionIniFromBuiltInSet(benchmark::State& state) {
    IniFolder folder;
    auto fonts = kv::FixedFontCatalog::Standard();
    for (auto _ : state) {
        std::filesystem::remove(folder.path + "/SECTION.INI");
        kv::IniFile::ClearCache();
        TSGMLArray table;
        benchmark::DoNotOptimize(table.LoadFromIni(folder.ini, "SECTION.INI", *fonts));
    }
}
BENCHMARK(WriteSectionIniFromBuiltInSet)->Unit(benchmark::kMicrosecond);

} // namespace
