/*
 * Joins CKVEditorView to the wx document/view classes. OnCreate gets the core document and the
 * frame from the installed factories, puts a canvas into the frame and makes it the core's host,
 * so SetFactories has to run first. Painting goes from the canvas's OnPaint through the view's
 * OnDraw to the core, with pixels turned into layout units on the way. The core's calls to its
 * host come back as refreshes, scroll extents and measuring devices. The canvas tests m_view
 * before each use because it can outlast the view.
 */
#include "view/ui/KVEditorWxView.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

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


} // namespace

void KVEditorWxView::SetFactories(FrameFactory frames, CoreAccess cores, std::function<bool()> showFrame) {
    TheFactories() = {std::move(frames), std::move(cores), std::move(showFrame)};
}

KVEditorWxView::KVEditorWxView() : m_core(std::make_unique<CKVEditorView>()) {
    static bool cursorHandlerSet = false;
    if (!cursorHandlerSet) {
        // The count reports off even when it was already zero, and wxEndBusyCursor needs a
        // matching begin, hence the wxIsBusy test.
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
        // The frame factory may have succeeded without a core document; its window must not stay
        // behind.
        if (frame) frame->Destroy();
        return false;
    }
    m_canvas = new KVEditorCanvas(frame, *this);
    // The host is set before OnInitialUpdate so that the core can already reach the canvas, for
    // example for a measuring device.
    m_core->SetHost(m_canvas);
    SetFrame(frame);
    if (!m_core->OnInitialUpdate(*core)) {
        m_core->SetHost(nullptr);
        // The canvas is a child of the frame and is destroyed with it, so the pointer is dropped
        // here.
        m_canvas = nullptr;
        SetFrame(nullptr);
        frame->Destroy();
        return false;
    }
    // Without a showFrame function the frame is shown; when it returns false the view stays hidden
    // but is still fully created.
    if (!f.showFrame || f.showFrame()) {
        frame->Show(true);
        Activate(true);
    }
    return true;
}

void KVEditorWxView::OnDraw(wxDC* dc) {
    if (!dc || !m_canvas) return;
    const double scale = m_core->m_zoomedResolution / 72.0;
    // The scrolled window moves the context's origin: areas are in unscrolled units.
    wxRect box = m_canvas->GetUpdateRegion().GetBox();
    const wxSize client = m_canvas->GetClientSize();
    // With no update region, the whole client area is drawn.
    if (box.IsEmpty()) box = wxRect(wxPoint(0, 0), client);
    const wxPoint a = m_canvas->CalcUnscrolledPosition(box.GetTopLeft());
    const wxPoint b = m_canvas->CalcUnscrolledPosition(box.GetBottomRight());
    const wxPoint w0 = m_canvas->CalcUnscrolledPosition(wxPoint(0, 0));
    auto down = [scale](int px) { return static_cast<int>(std::floor(px / scale)); };
    auto up = [scale](int px) { return static_cast<int>(std::ceil(px / scale)); };
    // Edges round outward so that partly covered units are redrawn. GetBottomRight is the last
    // pixel inside the box, hence the + 1: at scale 2, pixels 5 to 14 give 2 to 8.
    const kv::DeviceRect area{down(a.x), down(a.y), up(b.x + 1), up(b.y + 1)};
    const kv::DeviceRect window{down(w0.x), down(w0.y), up(w0.x + client.x), up(w0.y + client.y)};
    WxTextDevice device(*dc, m_core->m_zoomedResolution);
    m_core->OnDraw(&device, area, window);
    // Lines found changed are laid out by the next paint.
    if (m_core->m_firstChangedLine >= 0) m_canvas->CallAfter([canvas = m_canvas] { canvas->Refresh(false); });
}

void KVEditorWxView::OnUpdate(wxView* /*sender*/, wxObject* /*hint*/) {
    if (m_canvas) m_canvas->Refresh();
}

bool KVEditorWxView::OnClose(bool deleteWindow) {
    // The base class closes the document, which can refuse; the view then stays active.
    if (!wxView::OnClose(deleteWindow)) return false;
    Activate(false);
    return true;
}

// --- Canvas ------------------------------------------------------------------------------------

KVEditorCanvas::KVEditorCanvas(wxWindow* parent, KVEditorWxView& view)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL), m_view(&view) {
    SetBackgroundColour(*wxWHITE);
    SetScrollRate(12, 12);
    // The view paints whole areas itself; the window never moves pixels on a scroll.
    EnableScrolling(false, false);
    Bind(wxEVT_PAINT, &KVEditorCanvas::OnPaint, this);
    Bind(wxEVT_SIZE, &KVEditorCanvas::OnSize, this);
}

std::unique_ptr<kv::TextDevice> KVEditorCanvas::CreateDevice(int zoomedResolution) {
    // Measuring needs no window on screen, so a hidden batch view measures too.
    return std::make_unique<WxTextDevice>(std::make_unique<wxClientDC>(this), zoomedResolution);
}

// The maximum is ignored: the scroll range follows from the virtual size, computed afresh from the
// laid-out lines.
void KVEditorCanvas::SetVerticalScrollRange(int /*max*/) { UpdateVirtualSize(); }

void KVEditorCanvas::InvalidateView(bool erase) { Refresh(erase); }

// Once the view is detached, 96 pixels per inch is assumed.
double KVEditorCanvas::Scale() const { return m_view ? m_view->Core().m_zoomedResolution / 72.0 : 96.0 / 72.0; }

void KVEditorCanvas::InvalidateRect(const kv::DeviceRect& rect, bool erase) {
    const double scale = Scale();
    // Rounded outward like the paint area: at scale 1.5, left 5 becomes 7 and right 11 becomes 17.
    const wxPoint a = CalcScrolledPosition(wxPoint(static_cast<int>(std::floor(rect.left * scale)),
                                                   static_cast<int>(std::floor(rect.top * scale))));
    const wxPoint b = CalcScrolledPosition(wxPoint(static_cast<int>(std::ceil(rect.right * scale)),
                                                   static_cast<int>(std::ceil(rect.bottom * scale))));
    const wxRect r(a, b);
    if (r.width > 0 && r.height > 0) RefreshRect(r, erase);
}

// GTK draws only inside a paint event: an immediate repaint is an invalidation that is
// painted now.
void KVEditorCanvas::UpdateNow() { Update(); }

void KVEditorCanvas::AfterFirstPaint() {
    // Runs from the event loop after the current paint has returned; the view may be gone by then,
    // so m_view is tested inside.
    CallAfter([this] {
        if (!m_view) return;
        m_view->Core().ShowFirstPaintNotices();
        WriteTestScreenshot();
    });
}

void KVEditorCanvas::WriteTestScreenshot() {
    const char* path = std::getenv("KV_TEST_SCREENSHOT");
    if (!path || !*path || !m_view) return;
    // The pixels are copied from the screen, so pending repaints have to be finished first.
    Update();
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return;
    wxBitmap bitmap(size);
    {
        // The inner scope ends the memory context, which releases the bitmap before it is
        // converted.
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        const wxPoint origin = ClientToScreen(wxPoint(0, 0));
        memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
    }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    // Beside it: the scale and, per laid-out line, its top, height, indent and text.
    const CKVEditorView& core = m_view->Core();
    const CKVEditorDoc* doc = core.Document();
    std::ofstream out(std::string(path) + ".lines");
    out << "scale " << Scale() << "\n";
    const LayoutLineTable& lines = core.Lines();
    long start = 0;
    int top = 0;
    for (long i = 0; doc && i < lines.LaidOutLines(); ++i) {
        std::string text;
        for (long p = start; p < lines[i].endOffset && p < doc->Length(); ++p) {
            // Skips a whole marker: the loop's own ++p steps over its last byte. The unsigned cast
            // below keeps bytes from 128 up, which a signed char would make negative.
            if (doc->IsMarkerAt(p)) p += static_cast<long>(kMarkerSize) - 1;
            else if (static_cast<unsigned char>(doc->At(p)) >= 32) text += doc->At(p);
        }
        out << "line " << top << ' ' << lines[i].height << ' ' << lines[i].indent << ' ' << text << "\n";
        top += lines[i].height;
        start = lines[i].endOffset;
    }
}

void KVEditorCanvas::UpdateVirtualSize() {
    if (!m_view) return;
    const CKVEditorView& core = m_view->Core();
    const LayoutLineTable& lines = core.Lines();
    long height = 0;
    for (long i = 0; i < lines.LaidOutLines(); ++i) height += lines[i].height;
    const double scale = core.m_zoomedResolution / 72.0;
    // The 40 is in layout units and scales with the zoom, the 20 is in pixels and does not: at 96
    // per inch a height of 1000 gives 1333 + 20 = 1353.
    SetVirtualSize(static_cast<int>((core.m_rightEdge + 40) * scale), static_cast<int>(height * scale) + 20);
}

void KVEditorCanvas::OnPaint(wxPaintEvent&) {
    // The paint context is made even without a view, since a paint event must create one to
    // validate the window. DoPrepareDC then shifts the origin by the scroll position, which OnDraw
    // relies on.
    wxPaintDC dc(this);
    DoPrepareDC(dc);
    if (m_view) m_view->OnDraw(&dc);
}

void KVEditorCanvas::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    if (m_view) m_view->Core().OnSize(size.x, size.y);
    // Lets wx's own size handling run as well.
    event.Skip();
}
