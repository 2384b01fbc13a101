/*
 * Appends tab-separated entries to a report file when a test asks for one through the environment,
 * and lets prompts be recorded there instead of shown.
 */
#include "app/TestReport.h"

#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace {

// One report line per entry: tabs and line ends inside a text are written escaped.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

} // namespace

TestReport* TestReport::Active() {
    // The variable is read once, at the first call; unset or empty means no report for the whole
    // run.
    static const std::unique_ptr<TestReport> report = []() -> std::unique_ptr<TestReport> {
        const char* path = std::getenv("KV_TEST_REPORT");
        if (!path || !*path) return nullptr;
        return std::make_unique<TestReport>(path);
    }();
    return report.get();
}

void TestReport::Write(std::string_view kind, std::string_view text) {
    // Opened and closed for each entry, so a waiting test can read it at once.
    std::ofstream out(m_path, std::ios::binary | std::ios::app);
    out << kind << '\t' << Escaped(text) << '\n';
}

void TestReport::Write(std::string_view kind, std::string_view first, std::string_view second) {
    std::ofstream out(m_path, std::ios::binary | std::ios::app);
    out << kind << '\t' << Escaped(first) << '\t' << Escaped(second) << '\n';
}

bool TestReport::MayClose() const {
    const char* hold = std::getenv("KV_TEST_HOLD");
    // Checked anew on each call: closing is held back only while the named file does not exist.
    return !hold || !*hold || ::access(hold, F_OK) == 0;
}

kv::PromptAnswer ReportingPrompt::Show(std::string_view text, std::string_view title, kv::PromptIcon icon,
                                       kv::PromptButtons buttons) {
    if (TestReport* report = TestReport::Active()) report->Write("message", title, text);
    // The silent prompt supplies the answer, so no window waits for a click.
    return kv::SilentPrompt().Show(text, title, icon, buttons);
}
