// Opening sections whose tagging needs repair throughout: many start tags that are never
// closed, many end tags that close nothing, and many pairs of crossing elements, at a
// distance or around revision marks. The whole open is timed (read, relink, repair and
// its log), as a user waits for it; the time should grow in step with the count (100,000
// unclosed tags well under 2 s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "document/CKVEditorDoc.h"
#include "platform/FontCatalog.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"

namespace {

enum Pattern : int { kUnclosedStarts, kStrayEnds, kCrossingNeighbours, kCrossingAtDistance, kCrossingAdditions };

std::string Repeat(std::string_view piece, long count) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) out += piece;
    return out;
}

std::string Body(Pattern pattern, long count) {
    switch (pattern) {
    case kUnclosedStarts: return Repeat("<TXT>word ", count);
    case kStrayEnds: return Repeat("word </TXT>", count);
    case kCrossingNeighbours: return Repeat("<TXT>a<LST>b</TXT>c</LST>\r\n", count);
    case kCrossingAtDistance: return Repeat("<TXT>a<LST>b</TXT><NTE>n</NTE>c</LST>\r\n", count);
    case kCrossingAdditions: return Repeat("<TXT>a<ADD>b</TXT>c</ADD>\r\n", count);
    }
    return {};
}

// A folder of its own that also serves as the INI folder and the configuration home.
class RepairFixture {
public:
    RepairFixture() : m_ini(nullptr), m_fonts(kv::FixedFontCatalog::Standard()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench-repair-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        m_folder = tmpl;
        setenv("HOME", m_folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), 1);
        m_ini.SetIniFolder(m_folder);
    }
    ~RepairFixture() {
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }
    bool Ready() const { return !m_folder.empty(); }

    CoreServices Services() {
        CoreServices s;
        s.ini = &m_ini;
        s.fonts = m_fonts.get();
        s.prompt = &m_prompt;
        s.program = &m_program;
        s.switches = &m_switches;
        return s;
    }

    std::string Write(Pattern pattern, long count) {
        const std::string path = m_folder + "/repair.sec";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string bytes = "<!DOCTYPE SEC SYSTEM \"SECTION.INI\"><SEC>" + Body(pattern, count) + "</SEC>";
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string LogPath() const { return m_folder + "/tagfix.log"; }

private:
    std::string m_folder;
    AppIni m_ini;
    std::unique_ptr<kv::FixedFontCatalog> m_fonts;
    kv::SilentPrompt m_prompt;
    ProgramSettings m_program;
    SwitchFlags m_switches;
};

RepairFixture& Fixture() {
    static RepairFixture fixture;
    return fixture;
}

void OpenRepaired(benchmark::State& state, Pattern pattern) {
    RepairFixture& f = Fixture();
    if (!f.Ready()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ScopedServices scope(f.Services());
    {
        // The first open writes SECTION.INI from the built-in set; that is not timed.
        CKVEditorDoc warm;
        warm.OnNewDocument();
    }
    const long count = state.range(0);
    const std::string path = f.Write(pattern, count);
    long entries = 0;
    for (auto _ : state) {
        auto doc = std::make_unique<CKVEditorDoc>();
        if (!doc->OnOpenDocument(path)) {
            state.SkipWithError("the section did not open");
            break;
        }
        entries = static_cast<long>(doc->EntryTableSize());
        state.PauseTiming();
        doc.reset();
        std::filesystem::remove(f.LogPath());
        state.ResumeTiming();
    }
    state.counters["count"] = static_cast<double>(count);
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["tags_per_s"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RepairUnclosedStarts(benchmark::State& state) { OpenRepaired(state, kUnclosedStarts); }
void BM_RepairStrayEnds(benchmark::State& state) { OpenRepaired(state, kStrayEnds); }
void BM_RepairCrossingNeighbours(benchmark::State& state) { OpenRepaired(state, kCrossingNeighbours); }
void BM_RepairCrossingAtDistance(benchmark::State& state) { OpenRepaired(state, kCrossingAtDistance); }
void BM_RepairCrossingAdditions(benchmark::State& state) { OpenRepaired(state, kCrossingAdditions); }

} // namespace

BENCHMARK(BM_RepairUnclosedStarts)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
// The reader still pairs each end tag by walking back over the list: this one grows
// with the square of the count.
BENCHMARK(BM_RepairStrayEnds)->Arg(12500)->Arg(25000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepairCrossingNeighbours)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepairCrossingAtDistance)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepairCrossingAdditions)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
