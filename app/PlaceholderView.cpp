/*
 * Shows a document's text as plain lines in a fixed-width font. OnCreate makes the frame and
 * canvas, then BuildLines fills m_lines from the core text and sizes the scroll area to match.
 * Each paint of the canvas comes back to OnDraw, which reads m_lines and never the document, so a
 * changed text appears only after OnUpdate has rebuilt the lines.
 */
#include "app/PlaceholderView.h"

#include <wx/dcclient.h>

#include <algorithm>

#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/KVDocumentAdapter.h"
#include "app/KVEditorApp.h"
#include "app/WxText.h"
#include "document/CKVEditorDoc.h"
#include "document/StackEntry.h"
#include "document/TagMarker.h"

namespace {

// Long runs of text are broken at a blank near this column.
constexpr std::size_t kWrapColumn = 100;

class DocumentCanvas : public wxScrolledWindow {
public:
    DocumentCanvas(wxWindow* parent, wxView* view) : wxScrolledWindow(parent), m_view(view) {
        SetBackgroundColour(*wxWHITE);
        SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
        Bind(wxEVT_PAINT, &DocumentCanvas::OnPaint, this);
    }

private:
    void OnPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        // Shifts the origin by the scroll position, so OnDraw can work in coordinates of the whole
        // text.
        DoPrepareDC(dc);
        if (m_view) m_view->OnDraw(&dc);
    }
    wxView* m_view;
};

// The display lines of the text: hard breaks end lines, markers show their tag.
std::vector<std::string> DisplayLines(const CKVEditorDoc& doc) {
    // Starting with one empty line keeps lines.back() valid, also for an empty text.
    std::vector<std::string> lines(1);
    const char* text = doc.Text();
    const long length = doc.Length();
    auto wrap = [&]() {
        std::string& line = lines.back();
        if (line.size() < kWrapColumn) return;
        // With 100 characters and the last blank at index 95, the line keeps 95 characters, the
        // blank is dropped and the remaining 4 start the next line. Without a usable blank the cut
        // falls at column 100.
        std::size_t cut = line.rfind(' ', kWrapColumn);
        if (cut == std::string::npos || cut == 0) cut = kWrapColumn;
        std::string rest = line.substr(cut + (line[cut] == ' ' ? 1 : 0));
        line.erase(cut);
        lines.push_back(std::move(rest));
    };
    for (long i = 0; text && i < length; ++i) {
        const char c = text[i];
        if (c == kHardBreak) {
            lines.emplace_back();
            continue;
        }
        // A marker cut off by the end of the text is not decoded, which keeps the read inside the
        // buffer.
        if (IsMarkerByte(c) && i + static_cast<long>(kMarkerSize) <= length) {
            const StackEntry* entry = doc.DecodeTagMarkerText(text + i);
            lines.back() += entry ? entry->Format(true, false) : std::string("[?]");
            // The loop's own ++i steps over the marker's last byte.
            i += static_cast<long>(kMarkerSize) - 1;
        } else if (c == kTabByte || c == '\t') {
            lines.back() += "    ";
        } else if (static_cast<unsigned char>(c) >= 32) {
            lines.back() += c;
        }
        wrap();
    }
    return lines;
}

} // namespace

bool CKVPlaceholderView::OnCreate(wxDocument* doc, long /*flags*/) {
    if (!g_pMainFrame) return false;
    auto* frame = new CChildFrame(doc, this, g_pMainFrame);
    m_canvas = new DocumentCanvas(frame, this);
    SetFrame(frame);
    BuildLines();
    // Hidden runs still build the lines but show no window.
    if (!theApp.Switches().hidden) {
        frame->Show(true);
        Activate(true);
    }
    return true;
}

void CKVPlaceholderView::BuildLines() {
    m_lines.clear();
    auto* adapter = dynamic_cast<KVDocumentAdapter*>(GetDocument());
    if (!adapter) return;
    for (const std::string& line : DisplayLines(adapter->Core())) m_lines.push_back(FromDocumentText(line));
    if (!m_canvas) return;
    wxClientDC dc(m_canvas);
    // Measured in the font OnDraw uses, so the scroll area fits the drawn lines.
    dc.SetFont(m_canvas->GetFont());
    const int lineHeight = dc.GetCharHeight();
    const int charWidth = dc.GetCharWidth();
    std::size_t widest = 0;
    for (const wxString& line : m_lines) widest = std::max(widest, line.length());
    m_canvas->SetScrollRate(charWidth, lineHeight);
    m_canvas->SetVirtualSize(static_cast<int>(widest + 2) * charWidth,
                             static_cast<int>(m_lines.size() + 1) * lineHeight);
}

void CKVPlaceholderView::OnDraw(wxDC* dc) {
    if (!dc || !m_canvas) return;
    dc->SetFont(m_canvas->GetFont());
    const int lineHeight = std::max(1, dc->GetCharHeight());
    // Only the lines in the area to paint.
    wxCoord cx = 0, cy = 0, cw = 0, ch = 0;
    dc->GetClippingBox(&cx, &cy, &cw, &ch);
    std::size_t first = 0, last = m_lines.size();
    if (ch > 0) {
        first = static_cast<std::size_t>(std::max(0, cy / lineHeight));
        last = std::min(last, static_cast<std::size_t>((cy + ch) / lineHeight + 1));
    }
    for (std::size_t i = first; i < last; ++i) dc->DrawText(m_lines[i], 10, static_cast<int>(i) * lineHeight);
}

void CKVPlaceholderView::OnUpdate(wxView* /*sender*/, wxObject* /*hint*/) {
    BuildLines();
    if (m_canvas) m_canvas->Refresh();
}

bool CKVPlaceholderView::OnClose(bool deleteWindow) {
    // If the document refuses to close, the view stays active.
    if (!wxView::OnClose(deleteWindow)) return false;
    Activate(false);
    return true;
}
