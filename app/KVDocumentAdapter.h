#pragma once
// The framework's document for one open file: it owns the core document, which holds
// the file, the text and all its logic, and creates its view only once the file is
// loaded, so a file that fails to load leaves no window behind.
#include <memory>
#include <string>

#include <wx/docview.h>

class CKVEditorDoc;

class KVDocumentAdapter : public wxDocument {
public:
    // The extension list of the template that creates it decides the kind of a new
    // document (".sec;.prn").
    explicit KVDocumentAdapter(const std::string& templateExtensions);
    ~KVDocumentAdapter() override;

    CKVEditorDoc& Core() { return *m_core; }
    const CKVEditorDoc& Core() const { return *m_core; }

    bool OnCreate(const wxString& path, long flags) override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const wxString& path) override;
    bool OnSaveDocument(const wxString& path) override;
    bool OnSaveModified() override;
    bool IsModified() const override;
    void Modify(bool modified) override;
    wxString GetUserReadableName() const override;

private:
    bool CreateFirstView();

    std::unique_ptr<CKVEditorDoc> m_core;
    long m_createFlags = 0;
};
