#pragma once
// Runs the built editor as its own process under the virtual X server, with its own
// home and settings folder, and reads what it reports of itself (KV_TEST_REPORT): the
// windows it showed, its main window's title and the messages it showed. A run that
// does not end within the time limit (a dialog waiting in a hidden run) is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace gui {

constexpr auto kRunLimit = std::chrono::seconds(90);

struct EditorReport {
    std::vector<std::string> shown;                                // top-level windows shown
    std::vector<std::string> titles;                               // main-window titles
    std::vector<std::pair<std::string, std::string>> messages;     // title, text
    std::vector<std::string> asserts;
};

inline EditorReport ReadEditorReport(const std::string& path) {
    EditorReport r;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) fields.push_back(field);
        if (fields.empty()) continue;
        const std::string second = fields.size() > 1 ? fields[1] : "";
        if (fields[0] == "shown") r.shown.push_back(second);
        else if (fields[0] == "title" && fields.size() >= 2) r.titles.push_back(second);
        else if (fields[0] == "message" && fields.size() >= 3) r.messages.emplace_back(fields[1], fields[2]);
        else if (fields[0] == "assert") r.asserts.push_back(line);
    }
    return r;
}

class EditorRun {
public:
    // HOME becomes the folder given, XDG_CONFIG_HOME its "config" folder.
    EditorRun(const TempDir& home, std::string reportName, std::string program = KV_APP_PATH)
        : m_home(home), m_report(home.File(reportName)), m_program(std::move(program)) {}

    void Start(const std::vector<std::string>& args, const std::string& holdFile = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            if (var.rfind("HOME=", 0) == 0 || var.rfind("XDG_CONFIG_HOME=", 0) == 0 || var.rfind("KV_TEST_", 0) == 0)
                continue;
            env.push_back(var);
        }
        env.push_back("HOME=" + m_home.Path());
        env.push_back("XDG_CONFIG_HOME=" + m_home.File("config"));
        env.push_back("KV_TEST_REPORT=" + m_report);
        if (!holdFile.empty()) env.push_back("KV_TEST_HOLD=" + holdFile);

        std::vector<std::string> argv{m_program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv, cenv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, m_program.c_str(), nullptr, nullptr, cargv.data(), cenv.data()), 0);
    }

    // The exit status; -1 when it did not end in time (it is killed) or died.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        int status = 0;
        while (true) {
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int Run(const std::vector<std::string>& args) {
        Start(args);
        return Wait();
    }

    // Waits until the running editor has reported its main window's title.
    bool WaitForTitle() {
        return WaitUntil([](const EditorReport& r) { return !r.titles.empty(); });
    }
    // Waits until the running editor has shown a window or reported a title.
    bool WaitForWindow() {
        return WaitUntil([](const EditorReport& r) { return !r.shown.empty() || !r.titles.empty(); });
    }

    EditorReport Result() const { return ReadEditorReport(m_report); }

private:
    template <class Ready>
    bool WaitUntil(Ready ready) const {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready(ReadEditorReport(m_report))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    const TempDir& m_home;
    std::string m_report;
    std::string m_program;
    pid_t m_pid = -1;
};

} // namespace gui
