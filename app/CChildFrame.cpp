/*
 * Creates the MDI child window that shows one document. The constructor follows document to
 * template to resource id to the icon number set in theApp, and turns that number into stock art.
 * It also counts the open frames in theApp, and the destructor takes its own frame off that count.
 */
#include "app/CChildFrame.h"

#include <wx/artprov.h>

#include "app/KVDocTemplate.h"
#include "app/KVEditorApp.h"
#include "resources/CommandIds.h"

namespace {

wxSize ChildSize(wxMDIParentFrame* parent) {
    // Without a parent the size comes from 750 by 520: 637 wide (637.5 cut down) and 390 high.
    const wxSize client = parent ? parent->GetClientSize() : wxSize(750, 520);
    return wxSize(static_cast<int>(client.x * 0.85), static_cast<int>(client.y * 0.75));
}

// The icon ids 186 to 192 of the suite's colour settings, as stock art.
wxArtID ArtForIcon(int iconId) {
    switch (iconId) {
    case 186: return wxART_NORMAL_FILE;
    case 187: return wxART_EXECUTABLE_FILE;
    case 188: return wxART_HELP_PAGE;
    case 189: return wxART_REPORT_VIEW;
    case 190: return wxART_LIST_VIEW;
    case 191: return wxART_HELP_BOOK;
    case 192: return wxART_FOLDER;
    default: return wxART_NORMAL_FILE;
    }
}

int IconIdForTemplate(wxDocument* doc) {
    auto* tmpl = doc ? dynamic_cast<CKVMultiDocTemplate*>(doc->GetDocumentTemplate()) : nullptr;
    // A null document or another template class gives 0, which ArtForIcon turns into the plain
    // file icon.
    switch (tmpl ? tmpl->ResourceId() : 0) {
    case IDR_SECTION_TYPE: return theApp.m_nSectionIcon;
    case IDR_DOCUMENT_TYPE: return theApp.m_nTableContentsIcon;
    case IDR_OTHER_TYPE: return theApp.m_nOtherDocsIcon;
    default: return 0;
    }
}

} // namespace

CChildFrame::CChildFrame(wxDocument* doc, wxView* view, wxMDIParentFrame* parent)
    : wxDocMDIChildFrame(doc, view, parent, wxID_ANY, doc ? doc->GetUserReadableName() : wxString(),
                         wxDefaultPosition, ChildSize(parent), wxDEFAULT_FRAME_STYLE | wxMAXIMIZE) {
    ++theApp.m_nChildFrames;
    const wxIcon icon = wxArtProvider::GetIcon(ArtForIcon(IconIdForTemplate(doc)), wxART_FRAME_ICON);
    if (icon.IsOk()) SetIcon(icon);
}

CChildFrame::~CChildFrame() {
    // The test keeps the count from dropping below zero.
    if (theApp.m_nChildFrames > 0) --theApp.m_nChildFrames;
}
