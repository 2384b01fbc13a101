/*
 * Draws the tags bar from m_layout, the one record of button order, visibility and separators. The
 * public methods change that record and then call Rebuild, which empties the toolbar and adds
 * everything again. A change to m_layout shows on screen after the next Rebuild.
 */
#include "app/CCustTool.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>

#include "resources/CommandIds.h"

namespace {

// A button face with the tag's short name.
wxBitmap LabelBitmap(const char* label) {
    wxBitmap bitmap(26, 16);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(wxFont(wxFontInfo(7).Bold()));
    dc.SetTextForeground(*wxBLACK);
    // Centres the text: a label 18 pixels wide starts at (26 - 18) / 2 = 4.
    const wxSize extent = dc.GetTextExtent(label);
    dc.DrawText(label, (26 - extent.x) / 2, (16 - extent.y) / 2);
    // The bitmap must be released from the DC before it is used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

} // namespace

CCustTool::CCustTool(wxWindow* parent)
    : wxToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER),
      m_layout(DefaultTagsBarLayout()) {
    Rebuild();
}

void CCustTool::SetButtonLayout(std::vector<TagButtonState> layout) {
    // A layout of the wrong length is ignored whole, and the current one stays.
    if (layout.size() != static_cast<std::size_t>(kTagButtonCount)) return;
    if (!layout.empty()) layout.front().separatorBefore = false;
    m_layout = std::move(layout);
    Rebuild();
}

// The pointer leads into m_layout, so it must not be kept once SetButtonLayout has replaced the
// vector.
TagButtonState* CCustTool::Find(int id) {
    for (TagButtonState& s : m_layout)
        if (s.id == id) return &s;
    return nullptr;
}

void CCustTool::ToggleSeparatorBefore(int id, bool removalAllowed) {
    TagButtonState* s = Find(id);
    if (!s || s == &m_layout.front()) return;
    if (!s->separatorBefore) s->separatorBefore = true;
    else if (removalAllowed) s->separatorBefore = false;
    else return;
    Rebuild();
}

void CCustTool::ToggleButton(int id) {
    if (TagButtonState* s = Find(id)) {
        s->shown = !s->shown;
        Rebuild();
    }
}

void CCustTool::Rebuild() {
    ClearTools();
    for (const TagButtonState& s : m_layout) {
        // An id below kFirstTagButton wraps to a huge unsigned index, so the single test below
        // rejects ids on both sides of the table.
        const std::size_t index = static_cast<std::size_t>(s.id - kFirstTagButton);
        if (index >= kTagButtons.size()) continue;
        // The separator goes in before the visibility test, so it stays when its button is hidden.
        if (s.separatorBefore) AddSeparator();
        if (!s.shown) continue;
        const TagButtonText& text = kTagButtons[index];
        const wxString tip = wxString::FromUTF8(text.tooltip);
        AddTool(UiId(s.id), tip, LabelBitmap(text.label), tip, wxITEM_NORMAL);
        SetToolLongHelp(UiId(s.id), "Inserts " + tip + " tags");
    }
    AddSeparator();
    wxBitmap customize = wxArtProvider::GetBitmap(wxART_EXECUTABLE_FILE, wxART_TOOLBAR, wxSize(16, 16));
    if (!customize.IsOk()) customize = LabelBitmap("...");
    AddTool(UiId(kCustomizeTagsButton), kCustomizeTagsBarText, customize, kCustomizeTagsBarText);
    Realize();
}
