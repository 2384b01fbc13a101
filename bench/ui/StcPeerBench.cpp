// Our full layout with the wx text device, and our relayout after one typed character,
// beside wxStyledTextCtrl doing the like in a shown window (run under xvfb-run): the
// document's plain text loaded and word-wrapped at the same width (it wraps on idle, so
// the event loop is driven until no idle work is left), and one character inserted in
// the middle with a repaint.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/stc/stc.h>
#include <wx/strconv.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../GenerateSection.h"
#include "../PeerRun.h"
#include "document/CKVEditorDoc.h"
#include "document/TagMarker.h"
#include "platform/FixedMetricDevice.h"
#include "platform/Prompt.h"
#include "shell/Services.h"
#include "view/CKVEditorView.h"
#include "view/ui/WxTextDevice.h"

namespace {

using namespace kvbench;

class MemoryHost : public ViewHost {
public:
    std::unique_ptr<kv::TextDevice> CreateDevice(int zoomedResolution) override {
        auto dc = std::make_unique<wxMemoryDC>();
        dc->SelectObject(bitmap);
        return std::make_unique<WxTextDevice>(std::move(dc), zoomedResolution);
    }
    wxBitmap bitmap{400, 300};
};

// The control's idle work, stepped the way the event loop steps it.
class SteppedStc : public wxStyledTextCtrl {
public:
    explicit SteppedStc(wxWindow* parent) : wxStyledTextCtrl(parent, wxID_ANY) {}
    bool IdleStep() {
        wxIdleEvent idle;
        OnIdle(idle);
        return idle.MoreRequested();
    }
};

void DrainEvents() {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        while (loop->Pending()) loop->Dispatch();
    }
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
}

// Paragraphs end in a hard line break, as the editor writes them (the section like the
// measured one has its breaks already).
std::string WithParagraphBreaks(const std::string& markup) {
    std::string out;
    out.reserve(markup.size() + markup.size() / 40);
    std::size_t start = 0, at;
    while ((at = markup.find("</TXT>", start)) != std::string::npos) {
        out.append(markup, start, at - start);
        out += kHardBreak;
        out += "</TXT>";
        start = at + 6;
    }
    out.append(markup, start, std::string::npos);
    return out;
}

// One input laid out by us and shown in the peer, in the same process.
struct StcFixture {
    explicit StcFixture(int input) : view(&host) {
        CoreServices s;
        s.prompt = &prompt;
        services = std::make_unique<ScopedServices>(s);
        if (!folder.LoadDefinitions(doc)) return;
        LoadMarkup(doc, input < 2 ? WithParagraphBreaks(InputMarkup(input)) : InputMarkup(input));
        doc.m_dwAccess = CKVEditorDoc::Access::ReadWrite;
        if (!view.OnInitialUpdate(doc)) return;
        view.m_linesInWindow = 40;
        view.m_fewLines = false;
        // Plain text with each hard line break a new line, as the peer reads text.
        std::string plain = doc.GetPlainText(0, doc.Length());
        std::replace(plain.begin(), plain.end(), kHardBreak, '\n');
        text = wxString(plain.data(), wxCSConv(wxFONTENCODING_CP1252), plain.size());

        // The same width: our right edge in points at the screen's resolution.
        frame = new wxFrame(nullptr, wxID_ANY, "peer");
        stc = new SteppedStc(frame);
        const int ppi = 96;
        const int width = view.m_rightEdge * ppi / 72;
        const kv::FontDescription stock = kv::StockFixedFont();
        wxFont font(wxFontInfo(std::abs(stock.height)).FaceName(stock.faceName));
        stc->StyleSetFont(wxSTC_STYLE_DEFAULT, font);
        stc->StyleClearAll();
        stc->SetMarginWidth(0, 0);
        stc->SetMarginWidth(1, 0);
        stc->SetWrapMode(wxSTC_WRAP_WORD);
        // Words repeat, as our width table knows: the peer gets a cache as large.
        stc->SetPositionCacheSize(1 << 16);
        stc->SetUseHorizontalScrollBar(false);
        frame->SetClientSize(width + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), 600);
        frame->Show(true);
        frame->Update();
        DrainEvents();
        ready = true;
    }
    ~StcFixture() {
        if (frame) frame->Destroy();
        DrainEvents();
    }
    // Loads the text and drives idle work until every line is wrapped.
    void LoadAndWrap() {
        stc->SetText(text);
        stc->Update();
        while (stc->IdleStep()) DrainEvents();
    }
    long DisplayLines() {
        const int last = stc->GetLineCount() - 1;
        return stc->VisibleFromDocLine(last) + stc->WrapCount(last);
    }

    kv::SilentPrompt prompt;
    std::unique_ptr<ScopedServices> services;
    BenchIniFolder folder;
    CKVEditorDoc doc;
    MemoryHost host;
    CKVEditorView view;
    wxString text;
    wxFrame* frame = nullptr;   // owned by the toolkit once created
    SteppedStc* stc = nullptr;
    bool ready = false;
};

std::string Label(int input) { return input == 0 ? "1MB " : input == 1 ? "20MB " : ""; }

void BM_WxLayoutBesideStc(benchmark::State& state) {
    const int input = static_cast<int>(state.range(0));
    StcFixture f(input);
    if (!f.ready) {
        state.SkipWithError("the section was not laid out");
        return;
    }
    PeerTimes times;
    for (auto _ : state) {
        const double ours = Seconds([&] {
            f.view.MarkLayoutPending(0);
            f.view.LayoutLines(0, CKVEditorView::kAllLines);
        });
        times.Ours(ours);
        times.Peer(Seconds([&] { f.LoadAndWrap(); }));
        state.SetIterationTime(ours);
    }
    times.Report(state, "stc");
    state.counters["lines"] = static_cast<double>(f.view.Lines().LaidOutLines());
    state.counters["stc_display_lines"] = static_cast<double>(f.DisplayLines());
    NoteRatio(std::string("full layout ") + InputName(input) + " / wxStyledTextCtrl load + wrap", times.OursMedian(),
              times.PeerMedian(), "<= 1.5");
    if (!Label(input).empty()) Figures()[Label(input) + "layout (wx device)"] = times.OursMedian();
}
BENCHMARK(BM_WxLayoutBesideStc)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// One character typed in the middle: ours relays the caret's line to the window's
// bottom; the peer inserts it and repaints. Both are taken out again untimed.
void BM_WxKeystrokeBesideStc(benchmark::State& state) {
    const int input = static_cast<int>(state.range(0));
    StcFixture f(input);
    if (!f.ready) {
        state.SkipWithError("the section was not laid out");
        return;
    }
    CKVEditorView& view = f.view;
    if (!view.IsLayoutComplete()) view.LayoutLines(0, CKVEditorView::kAllLines);
    const long middle = view.Lines().Count() / 2;
    long position = view.Lines()[middle].endOffset - 1;
    while (position > 0 && (f.doc.IsMarkerAt(position) || f.doc.IsInsideMarker(position))) --position;
    f.LoadAndWrap();
    const int stcMiddle = f.stc->PositionFromLine(f.stc->GetLineCount() / 2);
    f.stc->GotoPos(stcMiddle);
    f.stc->Update();
    DrainEvents();
    PeerTimes times;
    for (auto _ : state) {
        const double ours = Seconds([&] {
            f.doc.PutChar(position, 'x', true);
            const long line = view.LineFromPosition(position);
            view.LayoutLines(line > 0 ? line - 1 : 0, line + view.m_linesInWindow);
        });
        times.Ours(ours);
        f.doc.RemoveCharAt(position, true);
        const long line = view.LineFromPosition(position);
        view.LayoutLines(line > 0 ? line - 1 : 0, line + view.m_linesInWindow);

        times.Peer(Seconds([&] {
            f.stc->InsertText(stcMiddle, "x");
            f.stc->Refresh(false);
            f.stc->Update();
            while (f.stc->IdleStep()) DrainEvents();
        }));
        f.stc->DeleteRange(stcMiddle, 1);
        f.stc->Update();
        while (f.stc->IdleStep()) DrainEvents();
        state.SetIterationTime(ours);
    }
    times.Report(state, "stc");
    NoteRatio(std::string("typed character ") + InputName(input) + " / wxStyledTextCtrl insert + repaint",
              times.OursMedian(), times.PeerMedian(), "<= 2");
    if (!Label(input).empty()) Figures()[Label(input) + "typed character (wx device)"] = times.OursMedian();
}
BENCHMARK(BM_WxKeystrokeBesideStc)->DenseRange(0, 2)->Iterations(50)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
