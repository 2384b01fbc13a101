// Opening a generated 20 MB section from disk in each file form: lock, header, body
// read into entries and markers, relink and finish. Beside it, in the same run, the
// time xmllint takes just to check the XML form (when xmllint is installed).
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
#include "platform/FontCatalog.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"

// Passed to posix_spawn below, so that xmllint inherits this process's environment. POSIX leaves
// the declaration to the program.
extern char** environ;

namespace {

constexpr std::size_t kMB = 1u << 20;

// Builds the result in one pass instead of shifting the tail at each match, which matters at 20
// MB. Replaced text is not scanned again, so the replacement may contain the searched text, as
// "</TXT>" does below. The searched text must not be empty, or the loop would never advance.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size() + text.size() / 50);
    std::size_t start = 0, at;
    while ((at = text.find(from, start)) != std::string::npos) {
        out.append(text, start, at - start);
        out += to;
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// Two files of the same section, one per form, in a folder of their own that also
// serves as the INI folder and the configuration home.
class OpenFixture {
public:
    OpenFixture() : m_ini(nullptr), m_fonts(kv::FixedFontCatalog::Standard()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench-open-XXXXXX").string();
        // An early return leaves m_folder empty, and Ready then reports false.
        if (!mkdtemp(tmpl.data())) return;
        m_folder = tmpl;
        setenv("HOME", m_folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), 1);
        m_ini.SetIniFolder(m_folder);

        // Lines as the writer ends them, an escape now and then.
        std::string body = kvbench::GenerateSectionMarkup(20 * kMB);
        ReplaceAll(body, "</TXT>", "</TXT>\r\n");
        // Gives each title an escape for the reader to decode.
        ReplaceAll(body, "</TTL>", " &amp; more</TTL>\r\n");
        const std::string rest = body.substr(5);   // after "<SEC>"

        Write(doctypePath = m_folder + "/doctype.sec", "<!DOCTYPE SEC SYSTEM \"SECTION.INI\"><SEC>" + rest);
        std::string xmlRest = rest;
        // END is the one tag the generator leaves without an end tag, so the XML form needs it
        // self-closed to be well-formed. The doctype file above keeps it as it was.
        ReplaceAll(xmlRest, "<END>", "<END/>");
        Write(xmlPath = m_folder + "/xmlform.sec",
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
              "<SEC xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation=\"https://www.example.com/kvdownloads/xml/korvaneSEC.xsd\">" +
                  xmlRest);
    }
    ~OpenFixture() {
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }

    bool Ready() const { return !m_folder.empty(); }

    // The result points into this fixture, which must therefore outlive its use. The static one in
    // Fixture does.
    CoreServices Services() {
        CoreServices s;
        s.ini = &m_ini;
        s.fonts = m_fonts.get();
        s.prompt = &m_prompt;
        s.program = &m_program;
        s.switches = &m_switches;
        return s;
    }

    std::string doctypePath, xmlPath;

private:
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string m_folder;
    AppIni m_ini;
    std::unique_ptr<kv::FixedFontCatalog> m_fonts;
    kv::SilentPrompt m_prompt;
    ProgramSettings m_program;
    SwitchFlags m_switches;
};

// Built on the first call, which the benchmarks make before their loops, so generating and writing
// the files is not timed.
OpenFixture& Fixture() {
    static OpenFixture fixture;
    return fixture;
}

void OpenForm(benchmark::State& state, bool xml) {
    OpenFixture& f = Fixture();
    if (!f.Ready()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Declared before the documents, so it is destroyed after them.
    ScopedServices scope(f.Services());
    const std::string& path = xml ? f.xmlPath : f.doctypePath;
    {
        // The first open writes SECTION.INI from the built-in set; that is not timed.
        CKVEditorDoc warm;
        warm.OnNewDocument();
    }
    long length = 0, entries = 0;
    for (auto _ : state) {
        // Creating the document is timed along with the open. Destroying it is not.
        auto doc = std::make_unique<CKVEditorDoc>();
        if (!doc->OnOpenDocument(path)) {
            state.SkipWithError("the section did not open");
            break;
        }
        // Read while the document still exists, for the counters set after the loop.
        length = doc->Length();
        entries = static_cast<long>(doc->EntryTableSize());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["text_MB"] = static_cast<double>(length) / kMB;
    state.counters["entries"] = static_cast<double>(entries);
    // The rate is based on the size of the file on disk, not on the length of the loaded text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_OpenSectionDoctype(benchmark::State& state) { OpenForm(state, false); }
void BM_OpenSectionXml(benchmark::State& state) { OpenForm(state, true); }

// Tries fixed places in order rather than the PATH, and takes the first that may be executed. The
// path is left unchanged when none is found.
bool FindXmllint(std::string& path) {
    for (const char* candidate : {"/usr/bin/xmllint", "/usr/local/bin/xmllint", "/bin/xmllint"}) {
        if (access(candidate, X_OK) == 0) {
            path = candidate;
            return true;
        }
    }
    return false;
}

// The reference: a well-formedness check alone of the same XML file.
void BM_XmllintNooutXml(benchmark::State& state) {
    OpenFixture& f = Fixture();
    std::string tool;
    if (!f.Ready() || !FindXmllint(tool)) {
        state.SkipWithError("xmllint is not installed (package libxml2-utils)");
        return;
    }
    for (auto _ : state) {
        // argv holds pointers into these strings, so they must live, unchanged, until the spawn.
        // The list has to end with a null pointer.
        std::vector<std::string> args = {tool, "--noout", f.xmlPath};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns an error number rather than -1, so any value but 0 is a failure.
        if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("xmllint could not be started");
            break;
        }
        int status = 0;
        // Waiting here puts the whole run of the child inside the timed iteration, and reaps it.
        waitpid(pid, &status, 0);
        // A child ended by a signal has no exit status, so that case is tested first.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("xmllint rejected the generated XML form");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(f.xmlPath)));
}

} // namespace

// Real time is used because waiting for the disk, and the work of the xmllint child, would not
// show in this process's CPU time.
BENCHMARK(BM_OpenSectionDoctype)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSectionXml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmllintNooutXml)->Unit(benchmark::kMillisecond)->UseRealTime();
