// Line layout of a generated 20 MB section with the fixed-metric device: the whole
// document at once (as on opening), and the relayout that one keystroke in the middle
// costs (the shift of the line table plus the lines down to the window's bottom).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "GenerateSection.h"
#include "document/CKVEditorDoc.h"
#include "platform/FixedMetricDevice.h"
#include "platform/Prompt.h"
#include "shell/Services.h"
#include "view/CKVEditorView.h"

namespace {

constexpr std::size_t kMB = 1u << 20;

class FixedHost : public ViewHost {
public:
    std::unique_ptr<kv::TextDevice> CreateDevice(int zoomedResolution) override {
        return std::make_unique<kv::FixedMetricDevice>(60, 96, zoomedResolution / 96.0);
    }
};

// Paragraphs end in a hard line break, as the editor writes them.
std::string SectionWithBreaks() {
    std::string markup = kvbench::GenerateSectionMarkup(20 * kMB);
    std::string out;
    out.reserve(markup.size() + markup.size() / 40);
    std::size_t start = 0, at;
    while ((at = markup.find("</TXT>", start)) != std::string::npos) {
        out.append(markup, start, at - start);
        out += '\x14';
        out += "</TXT>";
        start = at + 6;
    }
    out.append(markup, start, std::string::npos);
    return out;
}

struct LayoutFixture {
    LayoutFixture() : view(&host) {
        CoreServices s;
        s.prompt = &prompt;
        services = std::make_unique<ScopedServices>(s);
        if (!folder.LoadDefinitions(doc)) return;
        kvbench::LoadMarkup(doc, SectionWithBreaks());
        doc.m_dwAccess = CKVEditorDoc::Access::ReadWrite;
        ready = view.OnInitialUpdate(doc);
        view.m_linesInWindow = 40;
        view.m_fewLines = false;
    }
    kv::SilentPrompt prompt;
    std::unique_ptr<ScopedServices> services;
    kvbench::BenchIniFolder folder;
    CKVEditorDoc doc;
    FixedHost host;
    CKVEditorView view;
    bool ready = false;
};

LayoutFixture& Fixture() {
    static LayoutFixture fixture;
    return fixture;
}

void BM_LayoutWholeSection(benchmark::State& state) {
    LayoutFixture& f = Fixture();
    if (!f.ready) {
        state.SkipWithError("section not loaded");
        return;
    }
    for (auto _ : state) {
        f.view.MarkLayoutPending(0);
        if (!f.view.LayoutLines(0, CKVEditorView::kAllLines)) state.SkipWithError("layout failed");
    }
    state.counters["lines"] = static_cast<double>(f.view.Lines().LaidOutLines());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.doc.Length());
}
BENCHMARK(BM_LayoutWholeSection)->Unit(benchmark::kMillisecond);

// One character typed in the middle of the section: the table's offsets shift, the
// caret's line is laid out again to the bottom of the window. The character is taken
// out again outside the timing.
void BM_KeystrokeInTheMiddle(benchmark::State& state) {
    LayoutFixture& f = Fixture();
    if (!f.ready) {
        state.SkipWithError("section not loaded");
        return;
    }
    CKVEditorView& view = f.view;
    view.MarkLayoutPending(0);
    view.LayoutLines(0, CKVEditorView::kAllLines);
    const long middle = view.Lines().Count() / 2;
    // A position inside the text of the middle line.
    long position = view.Lines()[middle].endOffset - 1;
    while (position > 0 && (f.doc.IsMarkerAt(position) || f.doc.IsInsideMarker(position))) --position;
    for (auto _ : state) {
        f.doc.PutChar(position, 'x', true);
        const long line = view.LineFromPosition(position);
        view.LayoutLines(line > 0 ? line - 1 : 0, line + view.m_linesInWindow);
        state.PauseTiming();
        f.doc.RemoveCharAt(position, true);
        view.LayoutLines(line > 0 ? line - 1 : 0, line + view.m_linesInWindow);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeInTheMiddle)->Unit(benchmark::kMicrosecond);

} // namespace
