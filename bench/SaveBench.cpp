// Saving a generated 20 MB section in each file form (writer, temporary file, fsync,
// rename, relock), also with measured line breaks; beside it, in the same run, `cp` of
// the saved file as the reference for moving that many bytes to disk.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "GenerateSection.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"
#include "document/SaveHooks.h"
#include "platform/FixedMetricDevice.h"
#include "platform/FontCatalog.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"

// Five benchmarks share one fixture, built on first use: a temporary folder with a generated
// section, to which HOME and the configuration home are pointed. The cases that write a document
// install the fixture's services for their own scope, set both writer options in the shared
// program settings and open the source before the timed loop. SaveForm then saves to one target on
// each iteration, the memory case runs the writer into a string target, and the reference case
// starts cp on the source. The settings outlive a benchmark, so a new case that writes must set
// both options itself.
extern char** environ;

namespace {

// Binary megabytes: 20 * kMB asks the generator for 20,971,520 bytes.
constexpr std::size_t kMB = 1u << 20;

class MeasuringView : public SaveViewHooks {
public:
    MeasuringView() { settings.rightEdge = 468; }
    WriterViewSettings WriterSettings() const override { return settings; }
    // The device is a member and lives as long as the view, so ReleaseDevice has nothing to give
    // back.
    kv::TextDevice* AcquireDevice() override { return &device; }
    void ReleaseDevice() override {}
    WriterViewSettings settings;
    kv::FixedMetricDevice device;
};

// One folder for the section, the INI file and the configuration home.
class SaveFixture {
public:
    SaveFixture() : m_ini(nullptr), m_fonts(kv::FixedFontCatalog::Standard()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench-save-XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs a writable buffer. On failure m_folder
        // stays empty, which makes Ready false and leaves the destructor nothing to remove.
        if (!mkdtemp(tmpl.data())) return;
        m_folder = tmpl;
        // The 1 replaces a value that is already set, so later lookups in this process, and in the
        // cp child, find the bench folder instead of the user's own.
        setenv("HOME", m_folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), 1);
        m_ini.SetIniFolder(m_folder);
        source = m_folder + "/source.sec";
        // The stream closes when the constructor returns, so the section is flushed before a
        // benchmark can open it.
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        const std::string body = kvbench::GenerateSectionMarkup(20 * kMB);
        const std::string file = "<!DOCTYPE SEC SYSTEM \"SECTION.INI\">" + body;
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    ~SaveFixture() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }
    bool Ready() const { return !m_folder.empty(); }
    std::string File(const std::string& name) const { return m_folder + "/" + name; }

    // The pointers lead into the fixture, which must outlive each scope they are installed in; the
    // static in Fixture does.
    CoreServices Services() {
        CoreServices s;
        s.ini = &m_ini;
        s.fonts = m_fonts.get();
        s.prompt = &m_prompt;
        s.program = &program;
        s.switches = &m_switches;
        return s;
    }

    std::string source;
    ProgramSettings program;

private:
    std::string m_folder;
    AppIni m_ini;
    std::unique_ptr<kv::FixedFontCatalog> m_fonts;
    kv::SilentPrompt m_prompt;
    SwitchFlags m_switches;
};

SaveFixture& Fixture() {
    static SaveFixture fixture;
    return fixture;
}

void SaveForm(benchmark::State& state, bool xml, bool lineBreaks) {
    SaveFixture& f = Fixture();
    if (!f.Ready()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Declared ahead of the document, so the scope is destroyed after it.
    ScopedServices scope(f.Services());
    f.program.useXmlFormat = xml;
    f.program.addTextLineBreaks = lineBreaks;
    DocumentWriter::ResetRunCache();
    // Also declared ahead of the document, which keeps a pointer to it in its save hooks.
    MeasuringView view;
    CKVEditorDoc doc;
    if (!doc.OnOpenDocument(f.source)) {
        state.SkipWithError("the section did not open");
        return;
    }
    doc.m_bBackupsAllowed = false;   // the save alone, no '$' copy
    if (lineBreaks) doc.m_saveHooks.view = &view;
    // Both XML cases use the same name, so the later one saves over the file of the earlier one.
    const std::string target = f.File(xml ? "saved-xml.sec" : "saved-doctype.sec");
    for (auto _ : state) {
        if (!doc.SaveDocument(target)) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    // Throughput counts the bytes of the saved file, not those of the source.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(target)));
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(target)) / kMB;
}

void BM_SaveSectionDoctype(benchmark::State& state) { SaveForm(state, false, false); }
void BM_SaveSectionXml(benchmark::State& state) { SaveForm(state, true, false); }
void BM_SaveSectionXmlLineBreaks(benchmark::State& state) { SaveForm(state, true, true); }

// The writer alone, into memory: what the save costs before any byte reaches the disk.
void BM_WriteSectionToMemory(benchmark::State& state) {
    SaveFixture& f = Fixture();
    if (!f.Ready()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ScopedServices scope(f.Services());
    // The same options as BM_SaveSectionDoctype, so the difference between the two is the cost of
    // the save around the writer.
    f.program.useXmlFormat = false;
    f.program.addTextLineBreaks = false;
    CKVEditorDoc doc;
    if (!doc.OnOpenDocument(f.source)) {
        state.SkipWithError("the section did not open");
        return;
    }
    std::size_t written = 0;
    for (auto _ : state) {
        // A new target for each iteration, so growing and freeing its buffer is part of the time.
        StringTarget target;
        if (!doc.WriteDocument(target, 0, 0).ok) {
            state.SkipWithError("the write failed");
            break;
        }
        written = target.bytes.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
}

// The reference: cp of a file of the same size, in the same folder.
void BM_CopyWithCp(benchmark::State& state) {
    SaveFixture& f = Fixture();
    if (!f.Ready()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string from = f.source;
    const std::string to = f.File("copied.sec");
    for (auto _ : state) {
        // The strings own the text that argv points to, so they must stay unchanged until the
        // spawn. The list ends in a null pointer, as the call requires.
        std::vector<std::string> args = {"cp", from, to};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // Returns an error number instead of setting errno. Starting the process is part of the
        // measured time.
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cp could not be started");
            break;
        }
        int status = 0;
        // Waiting inside the loop puts the whole copy into the time and leaves no child running
        // beside the next iteration.
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(from)));
}

} // namespace

// Wall-clock time, because waiting for the disk or for the cp child hardly shows in this process's
// own CPU time.
BENCHMARK(BM_SaveSectionDoctype)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveSectionXml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveSectionXmlLineBreaks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSectionToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();
