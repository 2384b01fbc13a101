#include "view/ui/KVEditorWxView.h"

#include <wx/dcclient.h>

#include <algorithm>
#include <string>

#include "document/CKVEditorDoc.h"
#include "document/TagMarker.h"
#include "view/WaitCursor.h"
#include "view/ui/WxTextDevice.h"

namespace {

struct Factories {
    KVEditorWxView::FrameFactory frames;
    KVEditorWxView::CoreAccess cores;
    std::function<bool()> showFrame;
};

Factories& TheFactories() {
    static Factories f;
    return f;
}

// The screen draws the left text edge this many layout units right of the window's edge.
constexpr int kLeftEdge = 10;

} // namespace

void KVEditorWxView::SetFactories(FrameFactory frames, CoreAccess cores, std::function<bool()> showFrame) {
    TheFactories() = {std::move(frames), std::move(cores), std::move(showFrame)};
}

KVEditorWxView::KVEditorWxView() : m_core(std::make_unique<CKVEditorView>()) {
    static bool cursorHandlerSet = false;
    if (!cursorHandlerSet) {
        SetWaitCursorHandler([](bool on) {
            if (on) wxBeginBusyCursor();
            else if (wxIsBusy()) wxEndBusyCursor();
        });
        cursorHandlerSet = true;
    }
}

KVEditorWxView::~KVEditorWxView() {
    // The logic saves its settings and unhooks itself from the document while the
    // document still exists; the canvas may outlive this object briefly.
    if (m_canvas) m_canvas->Detach();
    m_core->SetHost(nullptr);
    m_core.reset();
}

bool KVEditorWxView::OnCreate(wxDocument* doc, long /*flags*/) {
    Factories& f = TheFactories();
    CKVEditorDoc* core = f.cores ? f.cores(doc) : nullptr;
    wxWindow* frame = f.frames ? f.frames(doc, this) : nullptr;
    if (!core || !frame) {
        if (frame) frame->Destroy();
        return false;
    }
    m_canvas = new KVEditorCanvas(frame, *this);
    m_core->SetHost(m_canvas);
    SetFrame(frame);
    if (!m_core->OnInitialUpdate(*core)) {
        m_core->SetHost(nullptr);
        m_canvas = nullptr;
        SetFrame(nullptr);
        frame->Destroy();
        return false;
    }
    if (!f.showFrame || f.showFrame()) {
        frame->Show(true);
        Activate(true);
    }
    return true;
}

// Until painting of the formatted text comes: each laid-out line's text at its indent
// in the stock font, so that the line table can be seen.
void KVEditorWxView::OnDraw(wxDC* dc) {
    CKVEditorDoc* doc = m_core->Document();
    if (!dc || !doc || !m_core->IsBound()) return;
    WxTextDevice device(*dc, m_core->m_zoomedResolution);
    const LayoutLineTable& lines = m_core->Lines();
    const long count = lines.LaidOutLines();
    int y = 0;
    long start = 0;
    for (long i = 0; i < count; ++i) {
        const LayoutLine& line = lines[i];
        std::string text;
        for (long p = start; p < line.endOffset && p < doc->Length(); ++p) {
            const char c = doc->At(p);
            if (doc->IsMarkerAt(p)) p += static_cast<long>(kMarkerSize) - 1;
            else if (c == kTabByte) text.append(static_cast<std::size_t>(m_core->m_tabWidth), ' ');
            else if (static_cast<unsigned char>(c) >= 32) text += c;
        }
        device.DrawText({kLeftEdge + line.indent, y}, text);
        y += line.height;
        start = line.endOffset;
    }
}

void KVEditorWxView::OnUpdate(wxView* /*sender*/, wxObject* /*hint*/) {
    if (m_canvas) m_canvas->Refresh();
}

bool KVEditorWxView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow)) return false;
    Activate(false);
    return true;
}

// --- Canvas ------------------------------------------------------------------------------------

KVEditorCanvas::KVEditorCanvas(wxWindow* parent, KVEditorWxView& view)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL), m_view(&view) {
    SetBackgroundColour(*wxWHITE);
    SetScrollRate(12, 12);
    Bind(wxEVT_PAINT, &KVEditorCanvas::OnPaint, this);
    Bind(wxEVT_SIZE, &KVEditorCanvas::OnSize, this);
}

std::unique_ptr<kv::TextDevice> KVEditorCanvas::CreateDevice(int zoomedResolution) {
    // Measuring needs no window on screen, so a hidden batch view measures too.
    return std::make_unique<WxTextDevice>(std::make_unique<wxClientDC>(this), zoomedResolution);
}

void KVEditorCanvas::SetVerticalScrollRange(int /*max*/) { UpdateVirtualSize(); }

void KVEditorCanvas::InvalidateView(bool erase) { Refresh(erase); }

void KVEditorCanvas::UpdateVirtualSize() {
    if (!m_view) return;
    const CKVEditorView& core = m_view->Core();
    const LayoutLineTable& lines = core.Lines();
    long height = 0;
    for (long i = 0; i < lines.LaidOutLines(); ++i) height += lines[i].height;
    const double scale = core.m_zoomedResolution / 72.0;
    SetVirtualSize(static_cast<int>((core.m_rightEdge + 40) * scale), static_cast<int>(height * scale) + 20);
}

void KVEditorCanvas::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    DoPrepareDC(dc);
    if (m_view) m_view->OnDraw(&dc);
}

void KVEditorCanvas::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    if (m_view) m_view->Core().OnSize(size.x, size.y);
    event.Skip();
}
