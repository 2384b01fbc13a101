/*
 * Spawns programs and measures them, writes generated input files in two forms, and gathers
 * figures that are printed as the process exits. The X server, the input folder and the closing
 * tables are function-local statics, so each is built on first use and stopped, deleted or printed
 * by its destructor. Timings handed to PeerTimes become medians on a benchmark's counters, while
 * those handed to NoteRatio or stored through Figures end up in the closing tables. Times are kept
 * in seconds throughout and turned into milliseconds only where they are shown.
 */
#include "PeerRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <memory>

#include "GenerateSection.h"
#include "document/CKVEditorDoc.h"
#include "platform/FontCatalog.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"

extern char** environ;

namespace kvbench {

namespace {

constexpr std::size_t kMB = 1u << 20;

// The result points into the given strings, so they must outlive it and stay unchanged while it is
// in use. The closing null ends the array for the spawn calls.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The Xvfb this process started; stopped when the program ends.
class XServer {
public:
    // Every early return leaves the display empty, and the process number is non-zero only when a
    // server was started, which is how the destructor knows whether to stop one.
    XServer() {
        const char* xvfb = "/usr/bin/Xvfb";
        if (!IsExecutable(xvfb)) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child keeps only the writing end, whose number it is given after -displayfd;
        // descriptors made by pipe stay open across exec.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {xvfb, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                         "-screen", "0", "1280x1024x24"};
        std::vector<char*> argv = Pointers(args);
        const bool started = posix_spawn(&m_pid, xvfb, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its own writing end, or the read loop below would wait for
        // ever if the server died before writing a number.
        close(fds[1]);
        if (!started) {
            // A failed spawn leaves the process number unspecified, and the destructor would
            // signal whatever it held.
            m_pid = 0;
            close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        // Reading ends at the newline, at end of file or on an error: "99" and a newline give
        // ":99", and no digits leave the display empty.
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

} // namespace

// A child that cannot be spawned or waited for yields the default record: status -1 and zero
// figures.
ChildRun RunChild(const std::vector<std::string>& argvIn, const std::vector<std::string>& extraEnv) {
    ChildRun run;
    if (argvIn.empty()) return run;
    std::vector<std::string> args = argvIn;
    // The kernel keeps the peak of the process that spawns across exec, so wait4 would
    // give at least this program's own size; GNU time forks from a small process and
    // reports the child alone.
    static const bool haveTime = IsExecutable("/usr/bin/time");
    // The name depends only on the process number, so successive calls reuse it and two calls must
    // not overlap.
    const std::string memoryFile = std::filesystem::temp_directory_path() / ("kvbench-peak-" + std::to_string(getpid()));
    // The double dash keeps time from taking the child's options as its own. The spawn below then
    // starts time, which looks the child up on PATH itself.
    if (haveTime) args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", memoryFile, "--"});
    std::vector<char*> argv = Pointers(args);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Comparing up to and including the equals sign matches whole names: "DISPLAY=:99"
        // replaces an inherited DISPLAY, but leaves DISPLAY2 alone. The old entry must go, since a
        // lookup would find it before the added one.
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) {
            return x.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The figure from GNU time replaces the one from wait4. It is in kilobytes, so "20480" gives
    // 20 MB; a missing or empty file gives 0.
    if (haveTime) {
        std::ifstream in(memoryFile);
        std::string last, line;
        while (std::getline(in, line))
            if (!line.empty()) last = line;   // after any "Command exited with non-zero status"
        run.peakMB = std::strtod(last.c_str(), nullptr) / 1024.0;
        std::remove(memoryFile.c_str());
    }
    return run;
}

// Falls back to the current directory when the link cannot be read.
std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The start is tried once; if it fails, later calls return the same empty string without another
// attempt.
std::string PrivateDisplay() {
    static XServer server;
    return server.Display();
}

// Sorts its own copy, so the caller's timings keep their order. An even count averages the middle
// two: 4, 1, 3, 2 gives 2.5. No values give 0.
double PeerTimes::Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A ratio of 0 means there was no peer time to divide by; 30 ms against 20 ms gives 1.5.
void PeerTimes::Report(benchmark::State& state, const std::string& peerName) const {
    const double ours = OursMedian(), peer = PeerMedian();
    state.counters["ours_ms"] = ours * 1000;
    state.counters[peerName + "_ms"] = peer * 1000;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

// These names become file names, so they must differ from one another, and the cases must stay in
// step with InputMarkup.
const char* InputName(int input) {
    switch (input) {
    case 0: return "generated-1MB";
    case 1: return "generated-20MB";
    default: return "measured-like-20MB";
    }
}

std::string InputMarkup(int input) {
    switch (input) {
    case 0: return GenerateSectionMarkupOnDisk(kMB);
    case 1: return GenerateSectionMarkupOnDisk(20 * kMB);
    default: return GenerateMeasuredLikeSection(20 * kMB);
    }
}

InputFiles& InputFiles::Get() {
    static InputFiles files;
    return files;
}

std::string InputFiles::Path(int input, bool xml) const {
    return m_folder + "/" + InputName(input) + (xml ? "-xml.sec" : ".sec");
}

// The result holds pointers into this object, so later changes to the public settings are seen
// through it.
CoreServices InputFiles::Services() {
    CoreServices s;
    s.ini = &m_ini;
    s.fonts = m_fonts.get();
    s.prompt = &m_prompt;
    s.program = &program;
    s.switches = &m_switches;
    return s;
}

// Without a temporary folder the constructor stops here, and Ready stays false.
InputFiles::InputFiles() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench-inputs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    m_folder = tmpl;
    // RunChild reads the environment on each call, so children started after this inherit the new
    // home as well.
    setenv("HOME", m_folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), 1);
    m_ini.SetIniFolder(m_folder);
    // The scope lasts to the end of the constructor and so covers each document opened and saved
    // in the loop.
    ScopedServices scope(Services());
    program.useXmlFormat = true;
    program.convertHex14ForXml = true;
    program.addTextLineBreaks = false;
    m_ready = true;
    for (int input = 0; input < kInputCount; ++input) {
        WriteFile(Path(input, false), "<!DOCTYPE SEC SYSTEM \"SECTION.INI\">\r\n" + InputMarkup(input));
        // The XML form as the editor itself writes it.
        CKVEditorDoc doc;
        doc.m_bBackupsAllowed = false;
        // A failed open skips the save. One failure is enough to clear the flag, though the
        // remaining inputs are still written.
        if (!doc.OnOpenDocument(Path(input, false)) || !doc.SaveDocument(Path(input, true))) m_ready = false;
    }
}

InputFiles::~InputFiles() {
    std::error_code ec;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
}

namespace {

struct RatioRow {
    std::string name;
    double ours = 0, peer = 0;
    std::string target;
};

// Printed once the benchmarks have run: the ratios against their peers, then growth.
struct ClosingTable {
    std::vector<RatioRow> rows;
    std::vector<std::string> lines;
    std::map<std::string, double> figures;
    // Runs during static destruction, after main has returned, which is why nothing has to call
    // it. Empty parts print nothing, not even a heading.
    ~ClosingTable() {
        if (!rows.empty()) {
            std::printf("\n%-64s %12s %12s %8s  %s\n", "measure", "ours ms", "peer ms", "ratio", "target");
            for (const RatioRow& r : rows)
                std::printf("%-64s %12.1f %12.1f %8.2f  %s\n", r.name.c_str(), r.ours * 1000, r.peer * 1000,
                            r.peer > 0 ? r.ours / r.peer : 0.0, r.target.c_str());
        }
        if (!lines.empty()) std::printf("\n");
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        bool header = false;
        // Pairs entries by the text after the size: "1MB open" at 0.01 and "20MB open" at 0.2 make
        // one row with growth 20.0. An entry without a partner, or a small figure of zero or less,
        // is left out.
        for (const auto& [name, value] : figures) {
            const std::string prefix = "1MB ";
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string what = name.substr(prefix.size());
            auto big = figures.find("20MB " + what);
            if (big == figures.end() || value <= 0) continue;
            if (!header) std::printf("\n%-40s %12s %12s %8s  %s\n", "growth", "1 MB ms", "20 MB ms", "x", "target");
            header = true;
            std::printf("%-40s %12.3f %12.3f %8.1f  <= 25\n", what.c_str(), value * 1000, big->second * 1000,
                        big->second / value);
        }
        std::fflush(stdout);
    }
};

ClosingTable& Closing() {
    static ClosingTable table;
    return table;
}

} // namespace

void NoteRatio(const std::string& name, double oursSeconds, double peerSeconds, const std::string& target) {
    Closing().rows.push_back({name, oursSeconds, peerSeconds, target});
}

void NoteLine(const std::string& line) { Closing().lines.push_back(line); }

std::string Fixed(double value, int decimals) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

// Callers write through this reference. Values must be in seconds, and names need the prefix "1MB
// " or "20MB " to reach the growth table.
std::map<std::string, double>& Figures() { return Closing().figures; }

} // namespace kvbench
