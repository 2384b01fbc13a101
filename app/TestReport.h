#pragma once
// For the GUI tests only: when the environment names a report file (KV_TEST_REPORT),
// the program writes each message it shows and its main window's title there, answers
// every message as the hidden modes do instead of waiting for a click, and ends after
// its first idle pass (or, when KV_TEST_HOLD names a file, once that file exists).
#include <memory>
#include <string>
#include <string_view>

#include "platform/Prompt.h"

class TestReport {
public:
    // The report of this run, or null when none was asked for.
    static TestReport* Active();

    explicit TestReport(std::string path) : m_path(std::move(path)) {}

    void Write(std::string_view kind, std::string_view text);
    bool MayClose() const;
    void Write(std::string_view kind, std::string_view first, std::string_view second);

private:
    std::string m_path;
};

// Records each message in the report and answers without a window.
class ReportingPrompt : public kv::Prompt {
public:
    kv::PromptAnswer Show(std::string_view text, std::string_view title, kv::PromptIcon icon,
                          kv::PromptButtons buttons) override;
};
