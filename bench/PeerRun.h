#pragma once
// Helpers for the benchmarks that time our work beside a peer tool in the same run:
// running a program with its elapsed time and peak memory, a private X server for the
// editor's hidden runs, the generated inputs in files, and the ratio counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FontCatalog.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"

namespace kvbench {

// One finished child: its exit status (-1 when it did not start or was killed),
// elapsed wall time and peak resident memory.
struct ChildRun {
    int status = -1;
    double seconds = 0;
    double peakMB = 0;
};

// Runs argv[0] (searched on PATH when it has no slash) with the extra environment
// entries ("NAME=value") added to this process's environment, output discarded.
ChildRun RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

// The folder of the running benchmark program (where kveditor is built beside it).
std::string ProgramFolder();
bool IsExecutable(const std::string& path);

// An Xvfb of this process, started on first use and stopped at exit. Empty when there
// is no Xvfb; otherwise a DISPLAY value.
std::string PrivateDisplay();

// Timings of ours and the peer, iteration by iteration; the counters are medians.
class PeerTimes {
public:
    void Ours(double seconds) { m_ours.push_back(seconds); }
    void Peer(double seconds) { m_peer.push_back(seconds); }
    // ours_ms, <peerName>_ms and ratio (ours over peer).
    void Report(benchmark::State& state, const std::string& peerName) const;
    static double Median(std::vector<double> values);
    double OursMedian() const { return Median(m_ours); }
    double PeerMedian() const { return Median(m_peer); }

private:
    std::vector<double> m_ours, m_peer;
};

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The generated inputs by number: 0 GenerateSection at 1 MB on disk, 1 at 20 MB on
// disk, 2 like the measured section at 20 MB.
constexpr int kInputCount = 3;
const char* InputName(int input);
std::string InputMarkup(int input);

// A folder of its own with each input in both forms, the XML form as our writer saves
// it; the folder is also the INI folder and configuration home of this process.
class InputFiles {
public:
    static InputFiles& Get();
    bool Ready() const { return m_ready; }
    const std::string& Folder() const { return m_folder; }
    std::string Path(int input, bool xml) const;
    std::string File(const std::string& name) const { return m_folder + "/" + name; }
    // The services a benchmark opens and saves these files under.
    CoreServices Services();
    ~InputFiles();

    ProgramSettings program;

private:
    InputFiles();
    std::string m_folder;
    bool m_ready = false;
    AppIni m_ini{nullptr};
    std::unique_ptr<kv::FixedFontCatalog> m_fonts = kv::FixedFontCatalog::Standard();
    kv::SilentPrompt m_prompt;
    SwitchFlags m_switches;
};

// A row of the table printed when the program ends: our figure beside the peer's.
void NoteRatio(const std::string& name, double oursSeconds, double peerSeconds, const std::string& target);
// A line printed below that table.
void NoteLine(const std::string& line);
std::string Fixed(double value, int decimals);

// Figures kept across benchmarks of one run (for growth: 20 MB against 1 MB).
std::map<std::string, double>& Figures();

} // namespace kvbench
