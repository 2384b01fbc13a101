#pragma once
// A plain view of a document until the formatted editor view takes its place: the
// text as lines, tags in their bracket form ([TXT] ... [/TXT]), read only.
#include <vector>

#include <wx/docview.h>
#include <wx/scrolwin.h>

class CKVEditorDoc;

class CKVPlaceholderView : public wxView {
public:
    bool OnCreate(wxDocument* doc, long flags) override;
    void OnDraw(wxDC* dc) override;
    void OnUpdate(wxView* sender, wxObject* hint) override;
    bool OnClose(bool deleteWindow) override;

    const std::vector<wxString>& Lines() const { return m_lines; }

private:
    void BuildLines();

    wxScrolledWindow* m_canvas = nullptr;
    std::vector<wxString> m_lines;
};
