#pragma once
// The frame of one document inside the main window: as large as the main window's
// client area allows, hidden in the batch modes, with the icon of its document kind.
#include <wx/docmdi.h>

class CChildFrame : public wxDocMDIChildFrame {
public:
    CChildFrame(wxDocument* doc, wxView* view, wxMDIParentFrame* parent);
    ~CChildFrame() override;
};
