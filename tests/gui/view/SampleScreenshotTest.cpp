// Runs the built editor on the bundled sample section under the X server and checks
// pixels of its first paint against the layout it reports beside the picture
// (KV_TEST_SCREENSHOT): tag colours inside the lines that hold their text, and a blank
// window up to a margin's indent.
#include <gtest/gtest.h>

#include <wx/image.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace {

struct ShotLine {
    int top = 0, height = 0, indent = 0;
    std::string text;
};

// The exit status of the program, -1 when it had to be killed.
int RunEditor(const TempDir& home, const std::string& shot) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("HOME=", 0) == 0 || kv.rfind("XDG_CONFIG_HOME=", 0) == 0 || kv.rfind("KV_TEST_", 0) == 0)
            continue;
        env.push_back(kv);
    }
    env.push_back("HOME=" + home.Path());
    env.push_back("XDG_CONFIG_HOME=" + home.File("config"));
    env.push_back("KV_TEST_REPORT=" + home.File("report.txt"));
    env.push_back("KV_TEST_SCREENSHOT=" + shot);
    std::vector<std::string> argv{KV_APP_PATH, std::string(KV_SOURCE_DIR) + "/samples/sample.sec"};
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, KV_APP_PATH, nullptr, nullptr, cargv.data(), cenv.data()) != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(SampleScreenshot, TagColoursLieInTheirLinesAndMarginsStayBlank) {
    TempDir home;
    const std::string shot = home.File("shot.png");
    ASSERT_EQ(RunEditor(home, shot), 0);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    ASSERT_TRUE(image.LoadFile(shot, wxBITMAP_TYPE_PNG)) << shot;

    std::ifstream in(shot + ".lines");
    double scale = 0;
    std::vector<ShotLine> lines;
    std::string word;
    while (in >> word) {
        if (word == "scale") {
            in >> scale;
        } else if (word == "line") {
            ShotLine l;
            in >> l.top >> l.height >> l.indent;
            std::getline(in, l.text);
            lines.push_back(l);
        }
    }
    ASSERT_GT(scale, 0);
    ASSERT_GE(lines.size(), 3u);
    auto lineWith = [&](const std::string& text) -> const ShotLine* {
        for (const ShotLine& l : lines)
            if (l.text.find(text) != std::string::npos) return &l;
        return nullptr;
    };
    // Counts pixels of a band of a line from x (layout units) that satisfy the test.
    auto count = [&](const ShotLine& l, int fromX, int toX, auto test) {
        int n = 0;
        const int y0 = static_cast<int>(l.top * scale), y1 = std::min(image.GetHeight(), int((l.top + l.height) * scale));
        const int x0 = static_cast<int>(fromX * scale), x1 = std::min(image.GetWidth(), int(toX * scale));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (test(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y))) ++n;
        return n;
    };
    const int right = static_cast<int>(image.GetWidth() / scale);

    // The reference identifier is drawn in its tag's magenta, within its line.
    const ShotLine* rid = lineWith("ASTM D4258");
    ASSERT_NE(rid, nullptr);
    auto magenta = [](int r, int g, int b) { return r > 150 && b > 150 && g < 120; };
    EXPECT_GT(count(*rid, 10 + rid->indent, right, magenta), 10);
    // ... and nowhere else on the screen's first lines.
    for (const ShotLine& l : lines)
        if (&l != rid) {
            EXPECT_EQ(count(l, 0, right, magenta), 0) << l.text;
        }
    // English units in blue.
    const ShotLine* eng = lineWith("1 gallon");
    ASSERT_NE(eng, nullptr);
    EXPECT_GT(count(*eng, 10 + eng->indent, right, [](int r, int g, int b) { return b > 150 && r < 90 && g < 90; }),
              10);
    // A line at a wide margin is blank from the left margin strip up to its indent, and
    // holds text after it.
    const ShotLine* wide = nullptr;
    for (const ShotLine& l : lines)
        if (l.indent > 100 && (!wide || l.indent > wide->indent)) wide = &l;
    ASSERT_NE(wide, nullptr);
    auto white = [](int r, int g, int b) { return r == 255 && g == 255 && b == 255; };
    const int band = count(*wide, 13, 10 + wide->indent - 1, [](int, int, int) { return true; });
    EXPECT_GT(band, 0);
    EXPECT_EQ(count(*wide, 13, 10 + wide->indent - 1, white), band);
    EXPECT_GT(count(*wide, 10 + wide->indent, right, [](int r, int g, int b) { return r < 100 && g < 100 && b < 100; }),
              10);
}
