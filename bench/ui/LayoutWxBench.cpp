// Line layout of a generated 20 MB section measured with the wx text device (run
// under xvfb-run): the whole document, and one keystroke in the middle. The same
// cases with the fixed-metric device are in LayoutBench.cpp.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <memory>
#include <string>

#include "../GenerateSection.h"
#include "document/CKVEditorDoc.h"
#include "platform/Prompt.h"
#include "shell/Services.h"
#include "view/CKVEditorView.h"
#include "view/ui/WxTextDevice.h"

namespace {

// The main function starts wx, runs the benchmarks under an active event loop and then shuts the
// toolkit down. Both cases share one static fixture that loads the section, with a break byte
// added at each paragraph's end, and times its first layout. The whole-section case marks
// everything pending and lays it out again, while the keystroke case inserts a character, relays
// the lines around it and takes it out untimed. The fixture creates wx objects, so it must first
// be used after wxEntryStart.
constexpr std::size_t kMB = 1u << 20;

// A memory DC needs a bitmap selected before it can be used, even for measuring. The bitmap
// belongs to the host, which the fixture declares before the view so that it is destroyed after
// it.
class MemoryHost : public ViewHost {
public:
    std::unique_ptr<kv::TextDevice> CreateDevice(int zoomedResolution) override {
        auto dc = std::make_unique<wxMemoryDC>();
        dc->SelectObject(bitmap);
        return std::make_unique<WxTextDevice>(std::move(dc), zoomedResolution);
    }
    wxBitmap bitmap{400, 300};
};

struct WxLayoutFixture {
    WxLayoutFixture() : view(&host) {
        CoreServices s;
        s.prompt = &prompt;
        services = std::make_unique<ScopedServices>(s);
        if (!folder.LoadDefinitions(doc)) return;
        std::string markup = kvbench::GenerateSectionMarkup(20 * kMB);
        std::string withBreaks;
        // Room for one extra byte per paragraph, enough while paragraphs average 40 bytes or more;
        // otherwise the string just grows.
        withBreaks.reserve(markup.size() + markup.size() / 40);
        std::size_t start = 0, at;
        while ((at = markup.find("</TXT>", start)) != std::string::npos) {
            withBreaks.append(markup, start, at - start);
            // The escape ends at '<', which is no hex digit, so "abc</TXT>" becomes abc, the byte
            // 0x14 and the tag. The 6 below is the length of the tag.
            withBreaks += "\x14</TXT>";
            start = at + 6;
        }
        // The rest after the last tag, or the whole markup when there was none.
        withBreaks.append(markup, start, std::string::npos);
        kvbench::LoadMarkup(doc, withBreaks);
        doc.m_dwAccess = CKVEditorDoc::Access::ReadWrite;
        // The first layout measures every distinct word once; later ones reuse widths.
        const auto t0 = std::chrono::steady_clock::now();
        ready = view.OnInitialUpdate(doc);
        firstLayoutMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // Set by hand, as there is no window to take it from; the keystroke case uses it as the
        // depth of its relayout.
        view.m_linesInWindow = 40;
        view.m_fewLines = false;
    }
    kv::SilentPrompt prompt;
    std::unique_ptr<ScopedServices> services;
    kvbench::BenchIniFolder folder;
    CKVEditorDoc doc;
    MemoryHost host;
    CKVEditorView view;
    bool ready = false;
    double firstLayoutMs = 0;
};

WxLayoutFixture& Fixture() {
    static WxLayoutFixture fixture;
    return fixture;
}

void BM_WxLayoutWholeSection(benchmark::State& state) {
    WxLayoutFixture& f = Fixture();
    if (!f.ready) {
        state.SkipWithError("section not loaded");
        return;
    }
    for (auto _ : state) {
        // The fixture has laid the section out already, so it must be marked pending again to be
        // measured.
        f.view.MarkLayoutPending(0);
        f.view.LayoutLines(0, CKVEditorView::kAllLines);
    }
    state.counters["lines"] = static_cast<double>(f.view.Lines().LaidOutLines());
    state.counters["first_layout_ms"] = f.firstLayoutMs;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.doc.Length());
}
BENCHMARK(BM_WxLayoutWholeSection)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WxKeystrokeInTheMiddle(benchmark::State& state) {
    WxLayoutFixture& f = Fixture();
    if (!f.ready) {
        state.SkipWithError("section not loaded");
        return;
    }
    CKVEditorView& view = f.view;
    if (!view.IsLayoutComplete()) view.LayoutLines(0, CKVEditorView::kAllLines);
    const long middle = view.Lines().Count() / 2;
    // Start at the middle line's last position and step back until it is neither on a marker nor
    // inside one, so that the character does not split a tag.
    long position = view.Lines()[middle].endOffset - 1;
    while (position > 0 && (f.doc.IsMarkerAt(position) || f.doc.IsInsideMarker(position))) --position;
    for (auto _ : state) {
        f.doc.PutChar(position, 'x', true);
        const long line = view.LineFromPosition(position);
        view.LayoutLines(line > 0 ? line - 1 : 0, line + view.m_linesInWindow);
        state.PauseTiming();
        // Taken out and laid out again while the clock is stopped, so each iteration starts from
        // the same text.
        f.doc.RemoveCharAt(position, true);
        view.LayoutLines(line > 0 ? line - 1 : 0, line + view.m_linesInWindow);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WxKeystrokeInTheMiddle)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The application object has to be set before wxEntryStart; wxEntryCleanup deletes it.
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) return 2;
    {
        // The peer's idle work is driven through an active loop.
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    WxTextDevice::ClearMeasureCache();   // its fonts go before the toolkit does
    wxEntryCleanup();
    return 0;
}
