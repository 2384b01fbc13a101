#pragma once
// The document templates of the three document kinds and the document manager that
// chooses among them. A template's kind is given by its resource id: its document
// string names its extensions, its icon and its new-file name.
#include <string>

#include <wx/docview.h>

class CKVMultiDocTemplate : public wxDocTemplate {
public:
    // The confidence with which a template claims a file, weakest first.
    enum Confidence { noAttempt, maybeAttemptForeign, maybeAttemptNative, yesAttemptForeign, yesAttemptNative,
                      yesAlreadyOpen };

    CKVMultiDocTemplate(wxDocManager* manager, int resourceId);

    int ResourceId() const { return m_resourceId; }
    // A field of the document string; the filter extensions with "*" after each ";".
    wxString GetDocString(int index) const;
    // The extension list as stored (".sec;.prn").
    const std::string& Extensions() const { return m_extensions; }

    Confidence MatchDocType(const wxString& path, wxDocument*& document);
    // Creates the document and opens the file into it; remembers the file's folder.
    wxDocument* OpenDocumentFile(const wxString& path);

    bool FileMatchesTemplate(const wxString& path) override;

protected:
    wxDocument* DoCreateDocument() override;
    wxView* DoCreateView() override;

private:
    int m_resourceId;
    std::string m_docString;
    std::string m_extensions;
};

class CKVDocManager : public wxDocManager {
public:
    CKVDocManager();

    // The template for a path: one that has it open, else the first that claims it
    // natively, else the first that takes it as foreign. alreadyOpen gets the open
    // document, if any.
    CKVMultiDocTemplate* SelectTemplate(const wxString& path, wxDocument** alreadyOpen);
    wxDocument* OpenDocumentFile(const wxString& path);
    // Offers to save every modified document; the save-all flag is set around it.
    bool SaveAllModified();

    wxDocTemplate* FindTemplateForPath(const wxString& path) override;
    wxFileHistory* OnCreateFileHistory() override;
};
