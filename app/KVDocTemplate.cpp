/*
 * Decides which document kind opens a file, and opens it. CKVDocManager asks each template for its
 * confidence through MatchDocType and picks one in SelectTemplate; the template then creates the
 * document, loads it and records the file and its folder. A path that is already open leads to the
 * existing document instead of a second one. Each template takes its names and extensions from the
 * document string of its resource id.
 */
#include "app/KVDocTemplate.h"

#include <wx/filehistory.h>

#include "app/KVDocumentAdapter.h"
#include "app/KVEditorApp.h"
#include "app/WxText.h"
#include "resources/StringTable.h"
#include "shell/DocumentKinds.h"
#include "shell/StartupHelpers.h"
#include "view/ui/KVEditorWxView.h"

namespace {

constexpr std::size_t kFolderPathMax = 259;

// The wx file-dialog pattern of an extension list: ".sec;.prn" becomes "*.sec;*.prn".
wxString PatternOf(const std::string& extensions) {
    wxString pattern;
    std::size_t start = 0;
    while (start < extensions.size()) {
        std::size_t end = extensions.find(';', start);
        if (end == std::string::npos) end = extensions.size();
        // Empty entries are skipped: ".sec;;.prn" gives two patterns, not three.
        if (end > start) {
            if (!pattern.empty()) pattern += ";";
            pattern += "*" + wxString::FromUTF8(extensions.substr(start, end - start));
        }
        start = end + 1;
    }
    return pattern;
}

wxString DefaultExtension(const std::string& extensions) {
    // ".sec;.prn" is cut at the first ";" to ".sec" and then loses its dot, giving "sec". Without
    // a ";" the whole list is taken as one extension.
    std::string first = extensions.substr(0, extensions.find(';'));
    if (!first.empty() && first.front() == '.') first.erase(0, 1);
    return wxString::FromUTF8(first);
}

std::string Field(const std::string& docString, int index) { return DocStringField(docString, index); }

} // namespace

// The base class is built before m_docString exists, so each of its arguments loads the string
// again. The two null class infos are possible because DoCreateDocument and DoCreateView create
// the objects.
CKVMultiDocTemplate::CKVMultiDocTemplate(wxDocManager* manager, int resourceId)
    : wxDocTemplate(manager, wxString::FromUTF8(Field(LoadStringOr(resourceId), kDocFilterName)),
                    PatternOf(Field(LoadStringOr(resourceId), kDocFilterExt)), wxString(),
                    DefaultExtension(Field(LoadStringOr(resourceId), kDocFilterExt)),
                    wxString::FromUTF8(Field(LoadStringOr(resourceId), kDocRegFileTypeId)),
                    wxString::FromUTF8(Field(LoadStringOr(resourceId), kDocRegFileTypeName)), nullptr, nullptr,
                    wxTEMPLATE_VISIBLE),
      m_resourceId(resourceId),
      m_docString(LoadStringOr(resourceId)) {
    // The stored form, without the "*" that GetDocString puts in.
    std::string starred = Field(m_docString, kDocFilterExt);
    // ".sec;*.prn" becomes ".sec;.prn", the form handed to each new document.
    for (char c : starred)
        if (c != '*') m_extensions += c;
}

wxString CKVMultiDocTemplate::GetDocString(int index) const {
    return wxString::FromUTF8(DocStringField(m_docString, index));
}

CKVMultiDocTemplate::Confidence CKVMultiDocTemplate::MatchDocType(const wxString& path, wxDocument*& document) {
    document = nullptr;
    // An empty path, like an empty extension list below, still counts as foreign, so some template
    // remains available for it.
    if (path.empty()) return yesAttemptForeign;
    for (wxDocument* doc : GetDocumentManager()->GetDocumentsVector()) {
        // The document must belong to this template, and its file name must equal the path as a
        // string.
        if (doc->GetDocumentTemplate() == this && doc->GetFilename() == path) {
            document = doc;
            return yesAlreadyOpen;
        }
    }
    const std::string extensions = ToDocumentText(GetDocString(kDocFilterExt));
    if (extensions.empty()) return yesAttemptForeign;
    // Every extension of the list counts, however many there are.
    return MatchesExtensionList(ToFileName(path), extensions) ? yesAttemptNative : yesAttemptForeign;
}

bool CKVMultiDocTemplate::FileMatchesTemplate(const wxString& path) {
    wxDocument* open = nullptr;
    // A foreign claim does not count as a match here, though SelectTemplate accepts one as a last
    // resort.
    return MatchDocType(path, open) != yesAttemptForeign;
}

wxDocument* CKVMultiDocTemplate::DoCreateDocument() { return new KVDocumentAdapter(m_extensions); }

wxView* CKVMultiDocTemplate::DoCreateView() { return new KVEditorWxView(); }

wxDocument* CKVMultiDocTemplate::OpenDocumentFile(const wxString& path) {
    wxDocument* doc = CreateDocument(path, wxDOC_SILENT);
    if (!doc) return nullptr;
    doc->SetDocumentName(GetDocumentName());
    if (!doc->OnOpenDocument(path)) {
        // Without views the document deletes itself.
        doc->DeleteAllViews();
        return nullptr;
    }
    // Reached only after a successful load, so a file that failed to open enters neither the
    // history nor the last folder.
    GetDocumentManager()->AddFileToHistory(path);

    // "/docs/a.sec" gives the folder "/docs". For "/a.sec" nothing is left before the slash, and
    // the last folder stays as it was. The path is cut to kFolderPathMax before the search for the
    // slash.
    std::string folder = ToFileName(path).substr(0, kFolderPathMax);
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos) {
        folder.erase(slash);
        if (!folder.empty()) theApp.m_strLastFolder = folder;
    }
    doc->Activate();
    return doc;
}

CKVDocManager::CKVDocManager() : wxDocManager(0, false) {
    // The base constructor is told not to initialize. Called from there, the virtual
    // OnCreateFileHistory would not reach this class's override; called here it does.
    Initialize();
    // Bound handlers come before the manager's own event table.
    Bind(wxEVT_MENU, [](wxCommandEvent&) { theApp.OnFileOpen(); }, wxID_OPEN);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) {
            wxFileHistory* history = GetFileHistory();
            // The menu ids run in step with the history, so wxID_FILE1 + 2 is entry 2. The count
            // is checked before the entry is read.
            const size_t n = static_cast<size_t>(event.GetId() - wxID_FILE1);
            if (history && n < history->GetCount()) theApp.OpenDocumentFile(history->GetHistoryFile(n));
        },
        wxID_FILE1, wxID_FILE9);
    Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(!theApp.Switches().runFromExplorer); },
         wxID_NEW);
}

CKVMultiDocTemplate* CKVDocManager::SelectTemplate(const wxString& path, wxDocument** alreadyOpen) {
    if (alreadyOpen) *alreadyOpen = nullptr;
    CKVMultiDocTemplate* native = nullptr;
    CKVMultiDocTemplate* foreign = nullptr;
    // The loop goes on after a native match because a later template may already have the file
    // open, and that one wins at once. Otherwise, with claims of foreign, native, native in that
    // order, the second template is chosen. The result is null only when there is no template of
    // this class.
    for (wxDocTemplate* t : GetTemplatesVector()) {
        auto* kv = dynamic_cast<CKVMultiDocTemplate*>(t);
        if (!kv) continue;
        wxDocument* open = nullptr;
        switch (kv->MatchDocType(path, open)) {
        case CKVMultiDocTemplate::yesAlreadyOpen:
            if (alreadyOpen) *alreadyOpen = open;
            return kv;
        case CKVMultiDocTemplate::yesAttemptNative:
            if (!native) native = kv;
            break;
        case CKVMultiDocTemplate::yesAttemptForeign:
            if (!foreign) foreign = kv;
            break;
        default:
            break;
        }
    }
    return native ? native : foreign;
}

wxDocument* CKVDocManager::OpenDocumentFile(const wxString& path) {
    wxDocument* open = nullptr;
    CKVMultiDocTemplate* tmpl = SelectTemplate(path, &open);
    if (open) {
        open->Activate();
        return open;
    }
    return tmpl ? tmpl->OpenDocumentFile(path) : nullptr;
}

bool CKVDocManager::SaveAllModified() {
    // The flag is 1 while the documents are asked. It stays 1 when all agree and returns to 0 when
    // one refuses, which also ends the loop, so later documents are not asked.
    theApp.m_bSavingAll = 1;
    bool ok = true;
    for (wxDocument* doc : GetDocumentsVector()) {
        if (!doc->OnSaveModified()) {
            ok = false;
            break;
        }
    }
    theApp.m_bSavingAll = ok ? 1 : 0;
    return ok;
}

wxDocTemplate* CKVDocManager::FindTemplateForPath(const wxString& path) { return SelectTemplate(path, nullptr); }

wxFileHistory* CKVDocManager::OnCreateFileHistory() { return new wxFileHistory(kRecentFileCount); }
