// Our figures beside the peers the targets name, timed in the same iterations: opening
// beside `xmllint --noout` of the XML form, saving beside `cp` and `sync -f` of the
// same bytes, and the whole hidden `kveditor FILE /s` run, with its peak memory, beside
// xmllint and beside the same run on a tiny file. Inputs: 0 generated 1 MB, 1 generated
// 20 MB, 2 like the measured section (20 MB); the XML form as our writer saves it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PeerRun.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"

namespace {

using namespace kvbench;

// A double, so that the divisions below keep their fractions.
constexpr double kMB = 1u << 20;

// True only when xmllint exits with status 0. The time and, if asked for, the peak memory are
// filled in either way.
bool Xmllint(const std::string& path, double& seconds, double* peakMB = nullptr) {
    const ChildRun run = RunChild({"xmllint", "--noout", path});
    seconds = run.seconds;
    if (peakMB) *peakMB = run.peakMB;
    return run.status == 0;
}

// Doubles as the start of the keys in Figures, such as "20MB open". Input 2 has no label, and
// callers then record no figure for it.
std::string SizeLabel(int input) { return input == 0 ? "1MB " : input == 1 ? "20MB " : ""; }

void BM_OpenBesideXmllint(benchmark::State& state) {
    const int input = static_cast<int>(state.range(0));
    InputFiles& files = InputFiles::Get();
    if (!files.Ready()) {
        state.SkipWithError("the inputs could not be made");
        return;
    }
    ScopedServices scope(files.Services());
    const std::string path = files.Path(input, true);
    PeerTimes times;
    for (auto _ : state) {
        // Unlike in OpenBench, creating the document is outside the timed call. Only
        // OnOpenDocument is measured.
        auto doc = std::make_unique<CKVEditorDoc>();
        bool opened = false;
        const double ours = Seconds([&] { opened = doc->OnOpenDocument(path); });
        times.Ours(ours);
        // The document is released before xmllint starts, so its memory is not held while the peer
        // is timed.
        doc.reset();
        double peer = 0;
        // When the open failed, xmllint is not run at all, and the message tells the two failures
        // apart.
        if (!opened || !Xmllint(path, peer)) {
            state.SkipWithError(opened ? "xmllint failed (package libxml2-utils)" : "the section did not open");
            return;
        }
        times.Peer(peer);
        // Only our own time counts as the iteration's time. The peer runs in the same iteration
        // but appears just in the counters and the ratio.
        state.SetIterationTime(ours);
    }
    times.Report(state, "xmllint");
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / kMB;
    NoteRatio(std::string("open ") + InputName(input) + " / xmllint --noout", times.OursMedian(),
              times.PeerMedian(), "<= 0.6");
    if (!SizeLabel(input).empty()) Figures()[SizeLabel(input) + "open"] = times.OursMedian();
}
BENCHMARK(BM_OpenBesideXmllint)->DenseRange(0, 2)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The save (writer, temporary file, fsync, rename) in the given form; beside it, cp of
// the saved bytes to another file of the folder followed by sync -f of that file.
void BM_SaveBesideCpSync(benchmark::State& state) {
    const int input = static_cast<int>(state.range(0));
    const bool xml = state.range(1) != 0;
    InputFiles& files = InputFiles::Get();
    if (!files.Ready()) {
        state.SkipWithError("the inputs could not be made");
        return;
    }
    ScopedServices scope(files.Services());
    // The inputs object is shared between the benchmarks, so both settings are given afresh here
    // instead of relying on what an earlier one left.
    files.program.useXmlFormat = xml;
    files.program.addTextLineBreaks = false;
    DocumentWriter::ResetRunCache();
    CKVEditorDoc doc;
    // Opens the same form that is to be saved, so an XML save starts from the XML file.
    if (!doc.OnOpenDocument(files.Path(input, xml))) {
        state.SkipWithError("the section did not open");
        return;
    }
    doc.m_bBackupsAllowed = false;   // the save alone, no '$' copy
    const std::string saved = files.File("saved.sec");
    const std::string copied = files.File("copied.sec");
    PeerTimes times;
    for (auto _ : state) {
        bool ok = false;
        // The iterations save to one path, so from the second on the save replaces an existing
        // file.
        const double ours = Seconds([&] { ok = doc.SaveDocument(saved); });
        times.Ours(ours);
        if (!ok) {
            state.SkipWithError("the save failed");
            return;
        }
        // cp reads the file just saved, so both sides handle the same bytes. This has to follow
        // the save, and sync has to follow cp.
        const ChildRun cp = RunChild({"cp", saved, copied});
        const ChildRun sync = RunChild({"sync", "-f", copied});
        if (cp.status != 0 || sync.status != 0) {
            state.SkipWithError("cp or sync failed");
            return;
        }
        // The peer's time is the sum of both commands, since the save also includes forcing its
        // bytes to disk.
        times.Peer(cp.seconds + sync.seconds);
        state.SetIterationTime(ours);
    }
    times.Report(state, "cp_sync");
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(saved)) / kMB;
    NoteRatio(std::string("save ") + InputName(input) + (xml ? " xml" : " doctype") + " / cp + sync -f",
              times.OursMedian(), times.PeerMedian(), "<= 3");
    // Only the XML saves of the two labelled sizes are kept, for example as "1MB save (xml)".
    if (!SizeLabel(input).empty() && xml) Figures()[SizeLabel(input) + "save (xml)"] = times.OursMedian();
}
BENCHMARK(BM_SaveBesideCpSync)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A user's home for the editor's hidden runs, with ADDTEXTLINEBREAKS as asked.
class RunHome {
public:
    RunHome(const std::string& folder, bool lineBreaks) : m_folder(folder) {
        // An ofstream does not create folders, so they must exist before the INI file is opened.
        std::filesystem::create_directories(m_folder + "/config/korvane");
        std::ofstream ini(m_folder + "/config/korvane/kvsgml.ini", std::ios::binary | std::ios::trunc);
        ini << "[KVEditor]\r\nADDTEXTLINEBREAKS=" << (lineBreaks ? 1 : 0) << "\r\n";
    }
    // Points both the home and the configuration folder at this object's folder, so the run finds
    // the INI file written above and not the user's own.
    std::vector<std::string> Environment(const std::string& display) const {
        return {"HOME=" + m_folder, "XDG_CONFIG_HOME=" + m_folder + "/config", "DISPLAY=" + display};
    }

private:
    std::string m_folder;
};

// kveditor FILE /s on a fresh copy of the doctype form; beside it xmllint of the XML
// form. The tiny run's peak is the toolkit's share, which the memory ratio leaves out.
void BM_HiddenSaveRun(benchmark::State& state) {
    const int input = static_cast<int>(state.range(0));
    const bool lineBreaks = state.range(1) != 0;
    InputFiles& files = InputFiles::Get();
    // The editor is expected in the same folder as the benchmark program.
    const std::string editor = ProgramFolder() + "/kveditor";
    if (!files.Ready() || !IsExecutable(editor)) {
        state.SkipWithError("no inputs or no kveditor beside the benchmarks");
        return;
    }
    const std::string display = PrivateDisplay();
    if (display.empty()) {
        state.SkipWithError("Xvfb could not be started (package xvfb)");
        return;
    }
    // One folder per line break setting. The three inputs share it, which works because the files
    // are rewritten in each iteration.
    const std::string folder = files.File(std::string("run-") + (lineBreaks ? "breaks" : "plain"));
    RunHome home(folder, lineBreaks);
    const std::vector<std::string> env = home.Environment(display);
    const std::string target = folder + "/section.sec";
    const std::string tiny = folder + "/tiny.sec";
    // Restores a file to its starting bytes. Without this, a later iteration would open what the
    // run before it had saved.
    auto fresh = [&](const std::string& to, const std::string& bytes) {
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    std::string source;
    {
        // Reads the doctype form once, ahead of the loop, so the copies are made from memory. The
        // block closes the stream.
        std::ifstream in(files.Path(input, false), std::ios::binary);
        source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string tinyBytes = "<!DOCTYPE SEC SYSTEM \"SECTION.INI\">\r\n<SEC><TXT>Tiny.</TXT><END></SEC>";

    PeerTimes times, tinyTimes;
    double peak = 0, tinyPeak = 0, xmllintPeak = 0;
    for (auto _ : state) {
        fresh(target, source);
        fresh(tiny, tinyBytes);
        const ChildRun run = RunChild({editor, target, "/s"}, env);
        const ChildRun small = RunChild({editor, tiny, "/s"}, env);
        double peer = 0;
        double peerPeak = 0;
        // The tests run left to right, so xmllint starts only after both editor runs have
        // succeeded.
        if (run.status != 0 || small.status != 0 || !Xmllint(files.Path(input, true), peer, &peerPeak)) {
            state.SkipWithError(run.status != 0 || small.status != 0 ? "the hidden run failed" : "xmllint failed");
            return;
        }
        times.Ours(run.seconds);
        times.Peer(peer);
        tinyTimes.Ours(small.seconds);
        // Peaks keep the largest value over the iterations, whereas the times are reported as
        // medians.
        peak = std::max(peak, run.peakMB);
        tinyPeak = std::max(tinyPeak, small.peakMB);
        xmllintPeak = std::max(xmllintPeak, peerPeak);
        state.SetIterationTime(run.seconds);
    }
    times.Report(state, "xmllint");
    const double fileMB = static_cast<double>(source.size()) / kMB;
    state.counters["tiny_run_ms"] = tinyTimes.OursMedian() * 1000;
    state.counters["peak_MB"] = peak;
    state.counters["tiny_peak_MB"] = tinyPeak;
    state.counters["xmllint_peak_MB"] = xmllintPeak;
    state.counters["file_MB"] = fileMB;
    // Memory above the tiny run, per MB of file: a peak of 130 MB against 50 MB for the tiny run,
    // on a 20 MB file, gives 4. An empty source would divide by zero, so it yields 0.
    state.counters["memory_ratio"] = fileMB > 0 ? (peak - tinyPeak) / fileMB : 0;
    const std::string name = std::string("hidden /s run ") + InputName(input) + (lineBreaks ? " breaks on" : " breaks off");
    // Only the runs without line breaks are held to a target. With them on, the ratio is just
    // reported.
    NoteRatio(name + " / xmllint --noout", times.OursMedian(), times.PeerMedian(), lineBreaks ? "(reported)" : "<= 2.5");
    NoteLine(name + ": peak " + Fixed(peak, 0) + " MB, tiny run " + Fixed(tinyPeak, 0) + " MB, xmllint " +
             Fixed(xmllintPeak, 0) + " MB; above the tiny run " + Fixed(fileMB > 0 ? (peak - tinyPeak) / fileMB : 0, 1) +
             " x the file's " + Fixed(fileMB, 1) + " MB (target <= 4)");
}
// Three inputs with the line breaks off and on make six cases. Each iteration starts three
// processes, two editors and one xmllint.
BENCHMARK(BM_HiddenSaveRun)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
